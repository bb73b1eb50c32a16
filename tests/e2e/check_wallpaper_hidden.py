"""A hidden wallpaper is not drawn: with snow off, a window covering the whole display
stops the wallpaper's frames (no performance rows of the wallpaper thread for 2 s),
and they come back when the window goes."""
import subprocess
import time

import check_wallpaper as wp
import check_wallpaper_off as off
import wine_harness as h

QUIET_SECONDS = 2.0


def quiet_for(seconds: float):
    """A predicate: no new wallpaper frame for `seconds` (polled with the caller's deadline)."""
    seen = []

    def quiet():
        now, rows = time.monotonic(), off.wallpaper_rows()
        seen.append((now, rows))
        older = [r for t, r in seen if now - t >= seconds]
        return bool(older) and older[-1] == rows
    return quiet


def check_a_window_over_every_display_stops_the_wallpaper_until_it_goes():
    wp.write_settings()  # snow and frost off
    wp.STATUS.unlink(missing_ok=True)
    wp.PERF.unlink(missing_ok=True)
    shell = None
    proc = None
    window = None
    try:
        shell = subprocess.Popen([h.WINE64, str(wp.FAKE_SHELL), wp.windows_path(wp.STATUS)], env=h.wine_env())
        h.wait_for(lambda: wp.shell_children() == 0, 30, "the stand-in shell")
        proc = h.start(extra={"SNOW_PERF": wp.windows_path(wp.PERF)})
        h.wait_for(lambda: wp.shell_children() == 1, 60, "the wallpaper window in the layer", proc)
        h.wait_for(lambda: wp.PERF.exists() and off.wallpaper_rows() >= 30, 60, "wallpaper frames", proc)

        w, hgt, _ = h.screenshot()
        window = h.start_test_window((0, 0, w, hgt))
        h.wait_for(quiet_for(QUIET_SECONDS), 20, f"{QUIET_SECONDS} s without a wallpaper frame", proc)
        before = off.wallpaper_rows()

        h.close_tool(window)
        window = None
        h.wait_for(lambda: off.wallpaper_rows() >= before + 10, 10, "wallpaper frames again", proc)
        code = h.stop(proc)
        proc = None
        assert code == 0, code
    finally:
        if window is not None:
            h.close_tool(window)
        if proc is not None:
            h.stop(proc)
        if shell is not None:
            h.close_tool(shell, wp.FAKE_SHELL)
