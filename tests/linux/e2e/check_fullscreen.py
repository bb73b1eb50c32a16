"""A full-screen window takes the snow away, and its end brings it back."""
import os
import signal
import time

from x_desktop import SCREEN, OVER_WINDOWS, wait_until, screenshot, bright


def check_fullscreen(nivora, window, settings, log, env, start):
    """The plain window made full screen hides the snow drawn over it (no white pixel
    anywhere, the log says why); back to normal, the snow returns."""
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(OVER_WINDOWS)
    program = start([nivora])

    def log_has(line):
        return os.path.exists(log) and line in open(log, encoding="utf-8", errors="replace").read()

    def snowing():
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        return bright(screenshot(env), 0, 0, SCREEN[0], 250) > 50

    wait_until("snow falls over the windows", snowing, 45)

    def request(line):
        window.stdin.write(line.encode() + b"\n")
        window.stdin.flush()

    request("activate")
    request("fullscreen")

    def covered_and_bare():
        # The window fills the screen (its blue at the corners) and nothing white shows,
        # twice in a row, so a fade caught half way does not pass.
        w, h = SCREEN
        for _ in range(2):
            shot = screenshot(env)
            data = shot[2]
            for x, y in ((2, 2), (w - 3, 2), (2, h - 3), (w - 3, h - 3)):
                if data[(y * w + x) * 3:(y * w + x) * 3 + 3] != bytes([0x40, 0x50, 0x80]):
                    return False
            if bright(shot, 0, 0, w, h) != 0:
                return False
            time.sleep(0.5)
        return True

    wait_until("the full-screen window hides the snow", covered_and_bare, 15)
    assert log_has("conditions: the active window is full screen"), open(log).read()[-2000:]
    print("full screen: no snow on the screen")

    request("normal")
    wait_until("the snow comes back after the full screen", snowing, 15)
    assert log_has("conditions: the active window is no longer full screen"), open(log).read()[-2000:]
    print("full screen ended: snow again")

    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
