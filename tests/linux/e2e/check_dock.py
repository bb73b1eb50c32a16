"""Snow settles on a panel's top edge (a dock window that reserves the bottom of the
screen, as a desktop's taskbar does) and not where a minimised window was."""
import os
import signal
import time

from x_desktop import SCREEN, quiet, screenshot, wait_until

DOCK_HEIGHT = 40
BLUE = bytes([0x40, 0x50, 0x80])  # the plain window's colour, the dock's too


def settled(shots, x0, y0, x1, y1, level=150):
    """Pixels of the rectangle that are white in every screenshot: snow lying there stays
    where it is, falling flakes move on between two pictures."""
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            i = (y * shots[0][0] + x) * 3
            n += all(min(s[2][i:i + 3]) >= level for s in shots)
    return n


def check_dock(nivora, test_window, window, process, bar, settings, env, start):
    """`window` is the plain window's client area, `process` its tool (which takes
    requests on its standard input) and `bar` the top row of its frame."""
    left, top, width, height = window
    w, h = SCREEN
    start([test_window, "0", str(h - DOCK_HEIGHT), str(w), str(DOCK_HEIGHT), "dock"])

    def work_area_height():
        out = quiet(["xprop", "-root", "_NET_WORKAREA"], env).stdout.decode()
        numbers = [int(v) for v in out.split("=")[-1].replace(",", " ").split()] if "=" in out else []
        return len(numbers) >= 4 and numbers[3] == h - DOCK_HEIGHT
    wait_until("the dock reserves the bottom of the screen", work_area_height, 15)

    process.stdin.write(b"minimise\n")
    process.stdin.flush()

    def gone():
        _, _, data = screenshot(env)
        i = ((top + height // 2) * w + left + width // 2) * 3
        return data[i:i + 3] != BLUE
    wait_until("the plain window is minimised", gone, 15)

    program = start([nivora])
    wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)
    dock_edge = (20, h - DOCK_HEIGHT - 10, w - 20, h - DOCK_HEIGHT)
    window_edge = (left + 20, bar - 10, left + width - 20, bar)
    started = time.monotonic()
    while True:
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        first = screenshot(env)
        time.sleep(1)
        shots = [first, screenshot(env)]
        on_dock = settled(shots, *dock_edge)
        if time.monotonic() - started >= 10 and on_dock > 150:
            break
        if time.monotonic() - started > 60:
            raise AssertionError(f"after 60 s: {on_dock} px settled on the dock's edge")
    on_window = settled(shots, *window_edge)
    print(f"snow after {time.monotonic() - started:.0f} s: {on_dock} px settled on the dock's "
          f"edge, {on_window} px where the minimised window's edge was")
    assert on_window < 30, f"{on_window} px of snow lie where the minimised window was"
    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
