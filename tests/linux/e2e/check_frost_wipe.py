"""Frost from the start (SNOW_FROST_NOW), wiped clear along the path of a pointer dragged
across it."""
import os
import signal
import subprocess
import time

from x_desktop import SCREEN, wait_until, quiet, screenshot, bright


# Frost from the start over the whole screen, little snow to confuse it with.
FROST = """{
  "autostart": true,
  "enabled": true,
  "frost": true,
  "frost_after": 5,
  "intensity": "low",
  "over_windows": true,
  "salute_sound": true,
  "screenshots": false,
  "wallpaper": false
}"""


def frosty(shot, x0, y0, x1, y1, level=175):
    """Share of the rectangle's pixels whose darkest channel reaches `level`: frost is
    white to pale blue, far brighter than the bare screen."""
    return bright(shot, x0, y0, x1, y1, level) / ((x1 - x0) * (y1 - y0))


def check_frost_wipe(nivora, settings, env, start):
    """SNOW_FROST_NOW frosts the screen from its edges; a drag of the pointer (button
    down, moves, button up) down the left edge within the start's 15 s, in which input
    melts nothing, wipes a path: clearer than before, and than the untouched right edge."""
    w = SCREEN[0]
    # The path: down the left edge from the top corner, where the frost is thickest. The
    # strip judged lies inside the brush's reach (28 px either side of the path) and below
    # the reach of the pointer's jump to the path's start from the top edge's middle,
    # where it waits.
    path_x, y0, y1 = 30, 20, 240
    strip = (path_x - 20, 60, path_x + 20, y1 - 20)
    other = (w - path_x - 20, 60, w - path_x + 20, y1 - 20)  # the same at the right
    subprocess.run(["xdotool", "mousemove", str(w // 2), "0"], env=env, check=True)
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(FROST)
    program = start([nivora], env=dict(env, SNOW_FROST_NOW="1"))
    started = time.monotonic()

    def frosted_edges():
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        shot = screenshot(env)
        return frosty(shot, *strip) > 0.15 and frosty(shot, *other) > 0.15

    # Freezing at once covers the edges in a few seconds; the drag must end before the
    # guard of 15 s after the start ends, or its button would melt everything. The frost
    # grows until then.
    wait_until("frost on the edges", frosted_edges, 10)
    time.sleep(max(0.0, started + 10 - time.monotonic()))
    before = screenshot(env)
    subprocess.run(["xdotool", "mousemove", str(path_x), str(y0), "mousedown", "1"], env=env,
                   check=True)
    for y in range(y0, y1 + 1, 10):
        subprocess.run(["xdotool", "mousemove", str(path_x), str(y)], env=env, check=True)
        time.sleep(0.02)
    subprocess.run(["xdotool", "mouseup", "1"], env=env, check=True)
    dragged = time.monotonic() - started
    assert dragged < 14, f"the drag ended {dragged:.1f} s after the start, too late to count"
    time.sleep(1.0)
    after = screenshot(env)
    wiped, was, untouched = frosty(after, *strip), frosty(before, *strip), frosty(after, *other)
    print(f"frost wiped by a drag: path {was:.2f} before, {wiped:.2f} after; "
          f"other edge {untouched:.2f}")
    if os.environ.get("NIVORA_E2E_SHOTS"):
        quiet(["import", "-window", "root",
               os.path.join(os.environ["NIVORA_E2E_SHOTS"], "linux-frost-wiped.png")], env)
    assert wiped < 0.5 * was, (was, wiped)
    assert untouched > 2 * wiped, (untouched, wiped)

    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
