"""Fireworks on the screen and in the speakers: the real nivora.exe under Wine with a
pretend New Year a few seconds after start, judged by pixels of screenshots and by
recording what a PulseAudio null sink plays."""
import array
import math
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

import wine_harness as h

WINDOW = (200, 640, 1500, 360)  # left, top, width, height: a lit surface to see dimming
RATE = 44100


def warm_white(r, g, b):
    # The countdown digits: (1.0, 0.92, 0.75) and their bloom.
    return r >= 190 and g >= 160 and b >= 110 and r >= g >= b


def colored(r, g, b):
    # Burst stars: saturated colour, unlike white snow, the dark screen or grey.
    return max(r, g, b) >= 140 and max(r, g, b) - min(r, g, b) >= 80


def median_brightness(shot, x0, y0, x1, y1) -> float:
    w, _, px = shot
    values = []
    for y in range(y0, y1, 4):
        row = px[(y * w + x0) * 3:(y * w + x1) * 3]
        values.extend(row[i] + row[i + 1] + row[i + 2] for i in range(0, len(row), 12))
    values.sort()
    return values[len(values) // 2] / 3.0


class NullSink:
    """A private PulseAudio server with a null sink, and a recording of its monitor."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="nivora-pulse-"))
        self.socket = self.dir / "native"
        (self.dir / "pa.conf").write_text(
            "load-module module-null-sink sink_name=nivora_null rate=44100\n"
            f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n"
            "set-default-sink nivora_null\n")
        env = dict(os.environ, HOME=str(self.dir), XDG_RUNTIME_DIR=str(self.dir))
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", str(self.dir / "pa.conf"), "--daemonize=no",
             "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.address = f"unix:{self.socket}"
        h.wait_for(lambda: subprocess.run(["pactl", "--server", self.address, "info"],
                                          capture_output=True).returncode == 0,
                   15, "the PulseAudio server")
        self.recording = self.dir / "monitor.raw"
        self.recorder = None
        self.started = 0.0

    def record(self):
        self.started = time.monotonic()
        self.recorder = subprocess.Popen(
            ["parec", "--server", self.address, "-d", "nivora_null.monitor", "--raw",
             "--format=s16le", f"--rate={RATE}", "--channels=1", str(self.recording)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def loudness(self, window=0.05) -> list[tuple[float, float]]:
        """(seconds since the recording began, RMS 0..1) per window."""
        data = array.array("h")
        data.frombytes(self.recording.read_bytes()[: (self.recording.stat().st_size // 2) * 2])
        n = int(RATE * window)
        out = []
        for start in range(0, len(data) - n, n):
            chunk = data[start:start + n]
            out.append((start / RATE, math.sqrt(sum(v * v for v in chunk) / n) / 32768.0))
        return out

    def close(self):
        for p in (self.recorder, self.server):
            if p is not None and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def run_show(sound_env: dict[str, str]):
    """Starts the program with New Year 12 s away and watches the countdown and the
    show. Returns the wall-clock times at which the countdown began (10 s before its
    midnight) and at which bursts were first seen."""
    h.fresh_dev_data()
    window = h.start_test_window(WINDOW)
    proc = None
    try:
        proc = h.start(extra={"SNOW_MIDNIGHT_IN": "12", **sound_env})
        err = h.StderrLines(proc)
        h.wait_for_log("start, version", proc=proc)
        left, top, width, height = WINDOW
        h.wait_for(lambda: median_brightness(h.screenshot(), left + 20, top + 20,
                                             left + width - 20, top + height - 20) > 20,
                   30, "the test window")
        lit = median_brightness(h.screenshot(), left + 20, top + 20, left + width - 20,
                                top + height - 20)

        countdown_began = h.wait_for(lambda: err.when("[salute] on, countdown true"), 40,
                                     "the countdown to begin", proc)

        def digits():
            w, hgt, _ = shot = h.screenshot()
            n = h.count(shot, w // 2 - 250, hgt // 2 - 200, w // 2 + 250, hgt // 2 + 200,
                        warm_white, step=2)
            return n if n > 300 else None
        seen_digits = h.wait_for(digits, 30, "countdown digits in the middle", proc)

        def bursts():
            w, hgt, _ = shot = h.screenshot()
            n = h.count(shot, 0, 0, w, hgt // 2, colored, step=2)
            return (n, shot) if n > 150 else None
        burst_pixels, shot = h.wait_for(bursts, 90, "bursts in the upper half", proc)
        burst_time = time.monotonic()
        dimmed = median_brightness(shot, left + 20, top + 20, left + width - 20,
                                   top + height - 20)
        # The show darkens the screen behind it towards 28 % of its brightness.
        def dark():
            b = median_brightness(h.screenshot(), left + 20, top + 20, left + width - 20,
                                  top + height - 20)
            return b if b < 0.6 * lit else None
        dimmed = h.wait_for(dark, 20, f"the screen to dim (lit {lit:.0f}, now {dimmed:.0f})",
                            proc)
        print(f"    countdown {seen_digits} px, bursts {burst_pixels} px, "
              f"window {lit:.0f} -> {dimmed:.0f}")
        h.save_screen("fireworks.png")
        # While the show ran: no stalls, no faults.
        during = [h.message_of(l) for l in h.log_lines()]
        bad = [l for l in during if l.startswith(("#HANG", "PANIC", "CRASH"))]
        assert not bad, bad
        code = h.stop(proc)
        proc = None
        assert code == 0, code
        after = [h.message_of(l) for l in h.log_lines()]
        faults = [l for l in after if l.startswith(("PANIC", "CRASH"))]
        assert not faults, faults
        frame_errors = [l for l in err.lines() if l.startswith("[salute] frame")]
        assert not frame_errors, frame_errors
        return countdown_began, burst_time
    finally:
        if proc is not None:
            h.stop(proc)
        h.close_tool(window)


def check_midnight_countdown_then_bursts_over_a_dimmed_screen_with_sound():
    sink = NullSink()
    try:
        sink.record()
        countdown_began, burst_time = run_show({"PULSE_SERVER": sink.address})
        # The recorder writes out what it holds as it ends.
        sink.recorder.send_signal(signal.SIGTERM)
        sink.recorder.wait(10)
        loud = [(t, rms) for t, rms in sink.loudness() if rms > 0.02]
        assert loud, "the null sink heard nothing"
        first = sink.started + loud[0][0]
        peak = max(rms for _, rms in sink.loudness())
        print(f"    first sound {first - burst_time:+.1f} s from the first burst on screen, "
              f"peak RMS {peak:.3f}")
        # Bangs come with bursts: none during the ten seconds of the countdown (the
        # program's clock may only run behind the wall clock), and the first within
        # about two seconds of the first burst seen (screenshots come about once a
        # second, so a burst may be heard before it is seen).
        assert first > countdown_began + 9.5, first - countdown_began
        assert first < burst_time + 2.5, (first - burst_time)
    finally:
        sink.close()


def check_without_a_sound_server_the_show_runs_silently():
    # No server behind the address and no other audio driver: no audio endpoint.
    run_show({"PULSE_SERVER": "unix:/nonexistent/nivora-no-pulse",
              "WINEDLLOVERRIDES": "mscoree,mshtml=;winealsa.drv,wineoss.drv="})


def check_the_audio_device_is_opened_only_when_a_show_begins():
    """With fireworks sound on (the default) the program keeps no stream open on the
    sound server while no show runs, and opens one when a show begins."""
    sink = NullSink()
    proc = None
    try:
        def streams() -> int:
            out = subprocess.run(["pactl", "--server", sink.address, "list", "short",
                                  "sink-inputs"], capture_output=True, text=True)
            return len([l for l in out.stdout.splitlines() if l.strip()])

        h.fresh_dev_data()
        proc = h.start(extra={"PULSE_SERVER": sink.address})
        err = h.StderrLines(proc)
        # The computer's description is logged after the sound service has started.
        h.wait_for_log("computer: power", 40, proc=proc)
        assert streams() == 0, "a stream is open without a show"
        (h.DEV_DATA / "demo-command").write_text("salute")
        h.wait_for(lambda: err.when("[salute] on, countdown false"), 30, "the show to start",
                   proc)
        h.wait_for(lambda: streams() > 0 or None, 20, "a stream on the sound server", proc)
        code = h.stop(proc)
        proc = None
        assert code == 0, code
    finally:
        if proc is not None:
            h.stop(proc)
        sink.close()
