"""Frost on the screen: the real nivora.exe under Wine with SNOW_FROST_NOW, judged by
pixels. The glass frosts from the edges with a clearer middle, the pointer wipes a path
through it, and a key press melts it."""
import subprocess
import time

import wine_harness as h

EDGE = 70  # width of the edge strips where frost grows first
WINDOW = (760, 440, 400, 200)  # in the clear middle: something of Wine's to type into


def frosty(shot, x0, y0, x1, y1, level=175) -> float:
    """Share of the rectangle's pixels whose darkest channel is at least `level`: frost is
    white to pale blue, brighter than the bare screen (black or mid grey, whichever the
    display shows). Every fourth pixel is looked at."""
    return h.share(shot, x0, y0, x1, y1, lambda r, g, b: min(r, g, b) >= level, step=2)


def edges_and_centre(shot) -> tuple[float, float]:
    w, hgt, _ = shot
    edges = (frosty(shot, 0, 0, EDGE, hgt - 60) + frosty(shot, w - EDGE, 0, w, hgt - 60) +
             frosty(shot, EDGE, 0, w - EDGE, EDGE)) / 3
    centre = frosty(shot, w // 2 - 250, hgt // 2 - 150, w // 2 + 250, hgt // 2 + 150)
    return edges, centre


def xdotool(*args: str) -> None:
    subprocess.run(["xdotool", *args], check=True, capture_output=True)


def check_frost_now_covers_the_edges_wipes_and_melts():
    h.fresh_dev_data()
    xdotool("mousemove", "5", "5")  # out of the way of the path below
    window = h.start_test_window(WINDOW)
    proc = None
    try:
        proc = h.start(extra={"SNOW_FROST_NOW": "1"})
        h.wait_for_log("start, version", proc=proc)
        started = time.monotonic()

        # Frozen edges, a clearer middle: "Freeze now" speed grows it in 8 s; the software
        # renderer on a loaded machine draws fewer frames, so allow more.
        deadline = started + 60
        while True:
            edges, centre = edges_and_centre(h.screenshot())
            if edges > 0.15 and edges > 3 * centre:
                break
            if time.monotonic() > deadline:
                h.save_screen("frost-missing.png")
                raise AssertionError(f"no frost after 60 s: edges {edges:.3f}, centre {centre:.3f}")
            time.sleep(1)
        print(f"    frost after {time.monotonic() - started:.0f} s: "
              f"edges {edges:.2f}, centre {centre:.2f}")
        h.save_screen("frost.png")

        # Let it grow in fully, then wipe a path down the left edge with the pointer
        # alone (no button): the strip gets clearer, the frost stays.
        time.sleep(max(0.0, started + 12 - time.monotonic()))
        shot = h.screenshot()
        w, hgt, _ = shot
        path = (10, 150, 50, hgt - 250)  # x0, y0, x1, y1 of the strip the pointer covers
        before = frosty(shot, *path)
        for y in range(120, hgt - 220, 12):
            xdotool("mousemove", "30", str(y))
            time.sleep(0.03)
        xdotool("mousemove", str(w // 2), str(hgt // 2))
        time.sleep(1.5)
        shot = h.screenshot()
        after = frosty(shot, *path)
        elsewhere = frosty(shot, w - 50, 150, w - 10, hgt - 250)
        print(f"    wiped path: {before:.2f} before, {after:.2f} after, "
              f"other edge {elsewhere:.2f}")
        h.save_screen("frost-wiped.png")
        assert after < 0.5 * before, (before, after)
        assert elsewhere > 2 * after, (elsewhere, after)

        # A key press after the start-up guard (15 s) melts everything within seconds. The
        # key goes to a window of Wine's, so that Wine sees it as input.
        time.sleep(max(0.0, started + 16 - time.monotonic()))
        xdotool("search", "--name", "Nivora test window", "windowfocus", "--sync")
        xdotool("key", "shift")
        deadline = time.monotonic() + 60
        while True:
            edges_now, _ = edges_and_centre(h.screenshot())
            if edges_now < 0.2 * edges:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"frost did not melt: edges {edges_now:.3f} (was {edges:.3f})")
            time.sleep(1)
        print(f"    melted: edges {edges_now:.2f}")
    finally:
        if proc is not None:
            assert h.stop(proc) == 0
        h.close_tool(window)
