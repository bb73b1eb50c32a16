"""Switching the live wallpaper off and on again from the menu panel, under the stand-in
shell of check_wallpaper: the village fades into the desktop behind it over the fade
time, the wallpaper thread leaves and is joined (its window leaves the layer, its
performance rows stop), settings.json has the wallpaper off, and the Live wallpaper
tile brings the village back with a new thread."""
import math
import subprocess
import time

import check_menu as menu
import check_wallpaper as wp
import wine_harness as h

FADE_SECONDS = 0.42
# The fade falls as e^(-t / 0.42); the thread reports level round(255 fade), which is
# 0 once the fade is below 1/510, and only then may the program stop it.
FADE_OUT = FADE_SECONDS * math.log(510)
# Each wallpaper frame advances the fade by at most 0.1 s, so a fade-out has at least
# this many frames however slow they are.
FADE_OUT_FRAMES = math.ceil(FADE_OUT / 0.1)
# The stand-in shell's own wallpaper: plain green.
DESKTOP = (0, 60, 0)


def grab(x: int, y: int, r: int = 4) -> tuple[float, float, float]:
    """The mean colour of the (2r + 1)-pixel square around (x, y) on the screen."""
    side = 2 * r + 1
    px = subprocess.run(["import", "-window", "root", "-crop", f"{side}x{side}+{x - r}+{y - r}",
                         "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    n = len(px) // 3
    assert n == side * side, len(px)
    return tuple(sum(px[c::3]) / n for c in range(3))


def grab_if(at, test):
    """The colour at `at` when it passes test(color), else None."""
    color = grab(*at)
    return color if test(color) else None


def off_line(c, desktop, scene) -> float:
    """How far colour c lies from the mixes of the desktop's colour with the scene's:
    desktop + t (scene - desktop) for t from 0 to a little beyond 1, as the scene seen
    may not have reached its full brightness."""
    d = [sv - dv for dv, sv in zip(desktop, scene)]
    t = sum((cv - dv) * dd for cv, dv, dd in zip(c, desktop, d)) / max(sum(dd * dd for dd in d), 1e-9)
    t = min(max(t, 0.0), 1.25)
    return math.dist(c, [dv + t * dd for dv, dd in zip(desktop, d)])


def steady(at):
    """The colour at `at` once it no longer changes between two looks 0.3 s apart."""
    seen = []

    def settled():
        seen.append((time.monotonic(), grab(*at)))
        earlier = [c for t, c in seen if seen[-1][0] - t >= 0.3]
        return seen[-1][1] if earlier and math.dist(earlier[-1], seen[-1][1]) < 2 else None
    return settled


def wallpaper_rows() -> int:
    rows = wp.PERF.read_text().splitlines()[1:]
    return sum(1 for r in rows if r.split(",")[1:2] == ["wallpaper"])


def wallpaper_commands() -> int:
    return menu.menu_lines().count("menu: Wallpaper")


def check_wallpaper_off_from_the_menu_fades_out_joins_and_comes_back():
    data = h.DEV_DATA
    wp.write_settings()
    wp.STATUS.unlink(missing_ok=True)
    wp.PERF.unlink(missing_ok=True)
    shell = subprocess.Popen([h.WINE64, str(wp.FAKE_SHELL), wp.windows_path(wp.STATUS)],
                             env=h.wine_env())
    proc = None
    try:
        h.wait_for(lambda: wp.shell_children() == 0, 30, "the stand-in shell")
        proc = h.start(extra={"SNOW_LANG": "en", "SNOW_PERF": wp.windows_path(wp.PERF)})
        errors = h.StderrLines(proc)
        h.wait_for(lambda: wp.shell_children() == 1, 60, "the wallpaper window in the layer", proc)
        w, hgt, _ = h.screenshot()
        moon = wp.photo_to_screen(w, hgt, 2260, 182)
        h.wait_for(lambda: grab_if(moon, lambda c: wp.luma(c) > 190), 60, "the moon of the village", proc)

        # The panel opens at the tray in the top left corner, away from the moon. Its
        # "Live wallpaper" tile is main-page row 4: (12, 46 + 88, 144 × 80).
        _, (rect, _) = menu.open_panel(proc)
        left, top, _, _ = rect
        h.wait_for(lambda: menu.panel_x_window(rect), 10, "the panel's X window", proc)
        tile = (left + 12 + 72, top + 46 + 88 + 40)

        # Off: the moon dims into the desktop behind it while the window stays, then
        # the thread leaves the layer.
        scene = h.wait_for(steady(moon), 30, "the village faded in", proc)
        assert wp.luma(scene) > 190, scene
        menu.click(*tile)
        switched = time.monotonic()
        rows_at_switch = wallpaper_rows()
        samples = []  # (seconds after the click, colour) while the window is there
        while wp.shell_children() != 0:
            assert time.monotonic() - switched < FADE_OUT + 30, \
                f"the wallpaper window is still there; menu: {menu.menu_lines()}, " \
                f"standard error: {errors.lines()}"
            assert proc.poll() is None, proc.returncode
            samples.append((time.monotonic() - switched, grab(*moon)))
        gone = time.monotonic() - switched
        rows_at_end = wallpaper_rows()
        desktop = h.wait_for(lambda: grab_if(moon, lambda c: math.dist(c, DESKTOP) < 8), 10,
                             "the desktop behind the wallpaper", proc)
        print(f"    window gone {gone:.2f} s after the switch, {rows_at_end - rows_at_switch} frames, "
              f"{len(samples)} samples: " +
              " ".join(f"{t:.2f}:{tuple(round(v) for v in c)}" for t, c in samples[:12]))

        assert wallpaper_commands() == 1, menu.menu_lines()
        assert gone > FADE_OUT - 0.2, f"the wallpaper left {gone:.2f} s after the switch, before its fade"
        assert rows_at_end - rows_at_switch >= FADE_OUT_FRAMES - 2, (rows_at_switch, rows_at_end)
        lumas = [wp.luma(c) for _, c in samples]
        # Through the fade the picture is a mix of the scene and the desktop: never
        # darker than both, never suddenly gone.
        for t, c in samples:
            assert off_line(c, desktop, scene) < 24, \
                f"at {t:.2f} s {c}, not between {scene} and {desktop}: {samples}"
        assert all(b < a + 12 for a, b in zip(lumas, lumas[1:])), lumas
        low, high = wp.luma(desktop), wp.luma(scene)
        between = [(t, c) for (t, c), l in zip(samples, lumas)
                   if low + 0.2 * (high - low) < l < high - 0.2 * (high - low)]
        assert between, f"no half-faded picture among {samples}"

        assert menu.settings(data)["wallpaper"] is False
        assert menu.panel_rect() is not None, "the panel closed after the tile"
        # The thread has left its loop: no more frames of it.
        assert wallpaper_rows() == rows_at_end, (rows_at_end, wallpaper_rows())

        # On again: a new thread attaches to the layer and the village fades back in.
        menu.click(*tile)
        h.wait_for(lambda: wallpaper_commands() == 2, 10, "the second menu: Wallpaper", proc)
        h.wait_for(lambda: menu.settings(data)["wallpaper"] is True, 10, "wallpaper on in settings.json",
                   proc)
        h.wait_for(lambda: wp.shell_children() == 1, 30, "the wallpaper window back in the layer", proc)
        h.wait_for(lambda: wp.luma(grab(*moon)) > 190, 30, "the moon back", proc)
        assert wallpaper_rows() > rows_at_end
        h.save_screen("wallpaper-back.png")
        # Neither thread met a display or a frame it could not draw.
        assert not [l for l in errors.lines() if l.startswith("[wallpaper]")], errors.lines()

        code = h.stop(proc)
        proc = None
        assert code == 0, code
        # The stand-in shell counts its layer's children every 100 ms, and a busy
        # wineserver may take a moment more to take the ended process's window away.
        h.wait_for(lambda: wp.shell_children() == 0, 5, "the wallpaper window to leave the layer")
    finally:
        if proc is not None:
            h.stop(proc)
        h.close_tool(shell, wp.FAKE_SHELL)
