"""Snow on the screen: the real nivora.exe under Wine, judged by counting pixels."""
import time

import wine_harness as h

WINDOW = (300, 500, 900, 400)  # left, top, width, height


def bright(shot, x0, y0, x1, y1, level=150) -> int:
    """Pixels in the rectangle whose darkest channel is at least `level`: snow is white,
    the bare Xvfb screen black and the test window slate blue."""
    return h.count(shot, x0, y0, x1, y1, lambda r, g, b: min(r, g, b) >= level)


def check_snow_falls_and_settles_on_the_ground_and_a_window():
    h.fresh_dev_data()
    window = h.start_test_window(WINDOW)
    proc = None
    try:
        proc = h.start()
        h.wait_for_log("start, version", proc=proc)
        left, top, width, height = WINDOW

        def judged():
            shot = h.screenshot()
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
        h.save_screen("snow.png")
    finally:
        if proc is not None:
            assert h.stop(proc) == 0
        h.close_tool(window)
