"""The shell restarts under the live wallpaper: with snow, the wallpaper and the tray
icon on, the stand-in shell of check_wallpaper quits and starts again twice (a new
"Progman" and layer each time, announced with "TaskbarCreated"). Within 3 s of each new
shell the wallpaper has its window in the new layer, and soon after the village shows
through it again; the
program logs one re-attach line per restart and nothing as an error, its tray icon is
still there, and it ends with code 0."""
import json
import os
import subprocess
import time

import check_menu as menu
import check_wallpaper as wp
import wine_harness as h

RESTARTS = 2
# From the new shell's layer to the wallpaper's window in it (NIVORA_REATTACH_SECONDS
# measures a slower machine without changing the check).
REATTACH_SECONDS = float(os.environ.get("NIVORA_REATTACH_SECONDS", "3.0"))
# From there to the whole village on the screen: the fade-in (0.42 s time constant) and
# the first frames of the software renderer under Wine, which a loaded machine slows.
VILLAGE_SECONDS = 8.0


def write_settings() -> None:
    data = h.fresh_dev_data()
    data.mkdir(parents=True, exist_ok=True)
    settings = {"enabled": True, "frost": False, "wallpaper": True, "autostart": False}
    (data / "settings.json").write_text(json.dumps(settings, indent=2) + "\n")


def start_shell() -> subprocess.Popen:
    wp.STATUS.unlink(missing_ok=True)
    return subprocess.Popen([h.WINE64, str(wp.FAKE_SHELL), wp.windows_path(wp.STATUS)], env=h.wine_env())


def village_test(w: int, hgt: int):
    """Whether the screen shows the night village (the bright moon, the dark sky and the
    warm cottage window where the crop puts them); snowflakes may pass over a sample, so
    the caller looks again until its deadline."""
    moon = wp.photo_to_screen(w, hgt, 2260, 182)
    sky = wp.photo_to_screen(w, hgt, 1500, 120)
    lamp = wp.photo_to_screen(w, hgt, 440, 880)

    def seen():
        shot = h.screenshot()
        m, s, l = wp.mean(shot, *moon), wp.mean(shot, *sky), wp.mean(shot, *lamp)
        return wp.luma(m) > 190 and wp.luma(s) < 90 and l[0] > 150 and l[0] > l[2] + 50
    return seen


def reattach_lines() -> list[str]:
    return [h.message_of(l) for l in h.log_lines() if h.message_of(l).startswith("wallpaper: re-attached")]


def error_lines() -> list[str]:
    words = ("error", "failed", "panic", "lost")
    return [l for l in h.log_lines() if any(w in h.message_of(l).lower() for w in words)]


def check_shell_restarts_twice_and_the_wallpaper_comes_back_each_time():
    write_settings()
    shell = start_shell()
    proc = None
    try:
        h.wait_for(lambda: wp.shell_children() == 0, 30, "the stand-in shell")
        proc = h.start()
        errors = h.StderrLines(proc)
        h.wait_for(lambda: wp.shell_children() == 1, 60, "the wallpaper window in the layer", proc)
        w, hgt, _ = h.screenshot()
        village = village_test(w, hgt)
        h.wait_for(village, 60, "the village", proc)
        assert menu.tray_window() is not None, "the tray icon before the restarts"

        for restart in range(1, RESTARTS + 1):
            h.close_tool(shell, wp.FAKE_SHELL)
            shell = start_shell()
            h.wait_for(lambda: wp.shell_children() is not None, 30, f"shell {restart + 1}", proc)
            began = time.monotonic()
            h.wait_for(lambda: wp.shell_children() == 1, REATTACH_SECONDS,
                       f"the wallpaper window in the layer of shell {restart + 1}", proc)
            attached = time.monotonic() - began
            h.wait_for(village, VILLAGE_SECONDS, f"the village after restart {restart}", proc)
            print(f"    restart {restart}: window in the new layer after {attached:.1f} s, "
                  f"village again {time.monotonic() - began:.1f} s after the new layer")
            h.save_screen(f"shell-restart-{restart}.png")
            # One log line for each re-attach; the program's own tray icon is still shown
            # (Wine's tray is not the stand-in shell's, so it is never lost here: the
            # program's answer to "TaskbarCreated", adding it again, changes nothing seen).
            h.wait_for(lambda: len(reattach_lines()) >= restart, 5, f"re-attach line {restart}", proc)
            assert menu.tray_window() is not None, f"the tray icon after restart {restart}"

        lines = reattach_lines()
        assert len(lines) == RESTARTS, lines
        assert all("1 of 1 displays" in l for l in lines), lines
        assert not error_lines(), error_lines()
        assert not [l for l in errors.lines() if l.startswith("[wallpaper]")], errors.lines()
        code = h.stop(proc)
        proc = None
        assert code == 0, code
    finally:
        if proc is not None:
            h.stop(proc)
        h.close_tool(shell, wp.FAKE_SHELL)
