"""Snow on the screen: the real nivora.exe under Wine, judged by counting pixels."""
import os
import subprocess
import time

import wine_harness as h

TEST_WINDOW = h.ROOT / "target" / "windows" / "tests" / "win32" / "nivora-test-window.exe"
WINDOW = (300, 500, 900, 400)  # left, top, width, height


def screenshot() -> tuple[int, int, bytes]:
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    geometry = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    dims = next(l for l in geometry.splitlines() if "dimensions:" in l).split()[1]
    w, hgt = (int(v) for v in dims.split("x"))
    assert len(out) == w * hgt * 3, (len(out), w, hgt)
    return w, hgt, out


def bright(shot, x0, y0, x1, y1, level=150) -> int:
    """Pixels in the rectangle whose darkest channel is at least `level`: snow is white,
    the bare Xvfb screen black and the test window slate blue."""
    w, _, px = shot
    count = 0
    for y in range(y0, y1):
        row = px[(y * w + x0) * 3:(y * w + x1) * 3]
        for i in range(0, len(row), 3):
            if min(row[i], row[i + 1], row[i + 2]) >= level:
                count += 1
    return count


def check_snow_falls_and_settles_on_the_ground_and_a_window():
    h.fresh_dev_data()
    window = subprocess.Popen([h.WINE64, str(TEST_WINDOW), *map(str, WINDOW)], env=h.wine_env())
    proc = None
    try:
        proc = h.start()
        h.wait_for_log("start, version", proc=proc)
        left, top, width, height = WINDOW

        def judged():
            shot = screenshot()
            w, hgt, _ = shot
            falling = bright(shot, 0, 0, w, 400)
            ground = bright(shot, 0, hgt - 12, w, hgt)
            edge = bright(shot, left + 20, top - 10, left + width - 20, top)
            return shot, falling, ground, edge

        # Snow needs some seconds to pile up; look every two seconds until it has.
        deadline = time.monotonic() + 90
        started = time.monotonic()
        while True:
            shot, falling, ground, edge = judged()
            if time.monotonic() - started >= 20 and ground > 1500 and edge > 150:
                break
            if time.monotonic() > deadline:
                raise AssertionError(
                    f"after 90 s: falling {falling}, ground {ground}, window edge {edge}")
            time.sleep(2)
        w, hgt, _ = shot
        print(f"    snow after {time.monotonic() - started:.0f} s: falling {falling} px, "
              f"ground {ground} px of {w * 12}, window edge {edge} px of {(width - 40) * 10}")
        assert falling > 100, falling
        if os.environ.get("NIVORA_E2E_SHOTS"):
            subprocess.run(["import", "-window", "root",
                            os.path.join(os.environ["NIVORA_E2E_SHOTS"], "snow.png")])
    finally:
        if proc is not None:
            assert h.stop(proc) == 0
        subprocess.run([h.WINE64, "taskkill", "/IM", "nivora-test-window.exe"],
                       env=h.wine_env(), capture_output=True)
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            window.kill()
