"""A New Year show a few seconds after the start: bursts on the screen, and bangs heard on
a private PulseAudio server's null sink after the silent countdown."""
import array
import math
import os
import shutil
import signal
import subprocess
import time

from x_desktop import SCREEN, colored, end_processes, quiet, screenshot, wait_until


RATE = 44100


class NullSink:
    """A private PulseAudio server with a null sink as its default, and a recording of
    the sink's monitor."""

    def __init__(self, home):
        self.dir = os.path.join(home, "pulse")
        os.mkdir(self.dir, 0o700)
        self.socket = os.path.join(self.dir, "native")
        config = os.path.join(self.dir, "pa.conf")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=nivora_null rate=44100\n"
                    f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n"
                    "set-default-sink nivora_null\n")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        env.pop("PULSE_SERVER", None)
        self.procs = []
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.address = f"unix:{self.socket}"
        wait_until("the PulseAudio server answers", lambda: self.pactl("info") is not None, 15)
        self.recording = os.path.join(self.dir, "monitor.raw")

    def pactl(self, *args):
        out = subprocess.run(["pactl", "--server", self.address, *args], capture_output=True,
                             text=True)
        return out.stdout if out.returncode == 0 else None

    def streams(self):
        """Playback streams on the server now."""
        return len([l for l in (self.pactl("list", "short", "sink-inputs") or "").splitlines()
                    if l.strip()])

    def record(self):
        self.procs.append(subprocess.Popen(
            ["parec", "--server", self.address, "-d", "nivora_null.monitor", "--raw",
             "--format=s16le", f"--rate={RATE}", "--channels=1", self.recording],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return time.monotonic()

    def stop_recording(self):
        # The recorder writes out what it holds as it ends.
        recorder = self.procs.pop()
        recorder.send_signal(signal.SIGTERM)
        recorder.wait(10)

    def loudness(self, window=0.05):
        """(seconds since the recording began, RMS 0..1) per window."""
        data = array.array("h")
        raw = open(self.recording, "rb").read()
        data.frombytes(raw[:len(raw) // 2 * 2])
        n = int(RATE * window)
        out = []
        for begin in range(0, len(data) - n, n):
            chunk = data[begin:begin + n]
            out.append((begin / RATE, math.sqrt(sum(v * v for v in chunk) / n) / 32768.0))
        return out

    def close(self):
        end_processes(self.procs)
        shutil.rmtree(self.dir, ignore_errors=True)  # the recording is a few MB


def check_show_sound(nivora, env, start):
    """New Year 12 s after the start: the countdown (its ten seconds are silent), then
    bursts on the screen and bangs on the null sink, through one stream that the
    program opened for the show; then a start with no server behind the address shows
    the fireworks all the same and says once in the log why it is silent."""
    sink = NullSink(env["HOME"])
    log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")

    def log_text():
        return open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""

    def bursts(program):
        def seen():
            assert program.poll() is None, f"nivora ended early with {program.returncode}"
            w, h = SCREEN
            _, _, data = screenshot(env)
            n = 0
            for y in range(0, h // 2, 2):
                for x in range(0, w, 2):
                    i = (y * w + x) * 3
                    n += colored(data[i], data[i + 1], data[i + 2])
            return n if n > 150 else None
        return wait_until("bursts in the upper half of the screen", seen, 60)

    def stop(program):
        program.send_signal(signal.SIGTERM)
        code = program.wait(timeout=10)
        assert code == 0, f"exit code {code} after SIGTERM"

    try:
        assert sink.streams() == 0
        began = sink.record()
        env_sound = dict(env, SNOW_MIDNIGHT_IN="12", PULSE_SERVER=sink.address)
        program = subprocess.Popen([nivora], env=env_sound, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            pixels = bursts(program)
            burst_time = time.monotonic()
            # The show holds one stream open on the server while it runs.
            assert sink.streams() == 1, sink.pactl("list", "short", "sink-inputs")
            time.sleep(3)  # a few bangs more on the recording
            sink.stop_recording()
            stop(program)
        finally:
            if program.poll() is None:
                program.kill()
        text = log_text()
        assert f"audio: playing through the sound server at {sink.address}" in text, text[-2000:]
        assert "audio: no sound server" not in text, text[-2000:]
        # The start-up description names this system, not Windows.
        assert "computer: system: " in text and "computer: windows:" not in text, text[-2000:]
        loudness = sink.loudness()
        loud = [t for t, rms in loudness if rms > 0.02]
        assert loud, "the null sink heard nothing"
        first = began + loud[0]
        peak = max(rms for _, rms in loudness)
        print(f"show: bursts {pixels} px, first sound {first - burst_time:+.1f} s from the first "
              f"burst seen, peak RMS {peak:.3f}")
        # Bangs come with the bursts, not in the ten seconds of the countdown before them
        # (the program started after the recording; screenshots come about a second
        # apart, so a burst may be heard before it is seen).
        assert first > began + 9.5, f"sound {first - began:.1f} s into the recording"
        assert first < burst_time + 2.5, f"sound {first - burst_time:.1f} s after the burst"
        if os.environ.get("NIVORA_E2E_SHOTS"):
            quiet(["import", "-window", "root",
                   os.path.join(os.environ["NIVORA_E2E_SHOTS"], "linux-show.png")], env)

        # No server behind the address: the same show, silent, one line in the log.
        env_silent = dict(env, SNOW_MIDNIGHT_IN="12",
                          PULSE_SERVER="unix:" + os.path.join(env["HOME"], "no-such-socket"))
        program = subprocess.Popen([nivora], env=env_silent, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            pixels = bursts(program)
            time.sleep(3)  # more bangs that find no server either
            stop(program)
        finally:
            if program.poll() is None:
                program.kill()
        text = log_text()
        failures = text.count("audio: no sound server")
        assert failures == 1, f"{failures} lines of no sound server: {text[-2000:]}"
        print(f"no sound server: bursts {pixels} px, silent, said once in the log")
    finally:
        sink.close()
