#!/usr/bin/env python3
"""The Linux edition end to end: nivora on a private Xvfb with openbox and xcompmgr. This
script makes the desktop and runs one check on it (check_*.py beside it); without a
choice, the snow check (check_snow.py).

Usage: run.py NIVORA TEST_WINDOW [--no-shm | --no-compositor | --fullscreen |
--lock STAND_IN | --frost-wipe | --dock | --show-sound | --menu | --tray SNI_WATCHER |
--tray-xembed TRAY_MANAGER | --wallpaper] (with
NIVORA_E2E_SHOTS=DIR the screenshot is kept there as linux-snow.png). --no-shm starts the X
server without MIT-SHM: the frames then go as plain images. --no-compositor runs no
compositing manager: the snow then comes in a shaped window below the windows, which the
log and a notification say. --fullscreen checks instead that snow drawn
over all windows steps aside while the plain window is full screen and comes back when it
ends. --lock checks that the lock screen, a user switch, sleep and the screen saver, told
by a stand-in logind (STAND_IN) on a private bus, hide the snow and that it comes back
after them. --frost-wipe checks that frost from the start (SNOW_FROST_NOW) is wiped clear
along the path of a pointer dragged across it. --dock checks that snow settles on a panel
at the screen's bottom and not where the plain window was before it was minimised. --show-sound checks instead that a New Year show a few seconds after the start
draws bursts and is heard on a private PulseAudio server's null sink (exit code 77, a
skip, when there is no pulseaudio). --menu checks the menu panel instead: a second start
opens it, a click changes a setting, Escape closes it, and Quit from it ends the program. --tray runs a private session
bus and, once nivora runs, a stand-in status notifier watcher: the tray item registers with
it, and its Activate opens the panel; the stand-in also plays the settings portal of a
desktop that prefers dark, so the panel is dark. --wallpaper checks the live wallpaper
instead: it moves on the bare desktop, rests while a window covers the monitor, and stays
away from another program's desktop window. --tray-xembed starts a stand-in XEmbed
system tray once nivora runs without a bus: the icon docks in it, shows the snowball,
and a click on it opens the panel.

Without --lock (and --tray, for the session bus) the buses are addresses where nothing
listens: the program says once that it cannot follow the session, and runs on."""
import os
import shutil
import subprocess
import sys
import tempfile

from check_dock import check_dock
from check_frost_wipe import check_frost_wipe
from check_fullscreen import check_fullscreen
from check_lock import check_lock
from check_menu import check_menu, check_tray, check_tray_xembed
from check_show_sound import check_show_sound
from check_snow import check_snow
from check_wallpaper import check_wallpaper
from x_desktop import (WINDOW, end_processes, frame_edge, quiet, read_log, screenshot,
                       start_xvfb, wait_until)


def main():
    nivora, test_window = sys.argv[1], sys.argv[2]
    no_shm = "--no-shm" in sys.argv[3:]
    fullscreen = "--fullscreen" in sys.argv[3:]
    no_compositor = "--no-compositor" in sys.argv[3:]
    show_sound = "--show-sound" in sys.argv[3:]
    if show_sound and not all(shutil.which(t) for t in ("pulseaudio", "parec", "pactl")):
        print("SKIP: pulseaudio, parec or pactl is missing")
        return 77
    menu = "--menu" in sys.argv[3:]
    watcher = sys.argv[sys.argv.index("--tray") + 1] if "--tray" in sys.argv[3:] else None
    tray_manager = (sys.argv[sys.argv.index("--tray-xembed") + 1]
                    if "--tray-xembed" in sys.argv[3:] else None)
    wallpaper = "--wallpaper" in sys.argv[3:]
    lock = sys.argv[sys.argv.index("--lock") + 1] if "--lock" in sys.argv[3:] else None
    frost_wipe = "--frost-wipe" in sys.argv[3:]
    dock = "--dock" in sys.argv[3:]
    home = tempfile.mkdtemp(prefix="nivora-e2e-")
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    xvfb, display = start_xvfb(no_shm)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"), XDG_RUNTIME_DIR=runtime, LANG="C")
    env.pop("SNOW_DEV_PROFILE", None)
    # No bus of the machine's or the user's: the check decides what the program hears.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(
        home, "no-bus")
    env.pop("XDG_SESSION_ID", None)
    procs = [xvfb]

    def start(cmd, **kw):
        options = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        options.update(kw)
        p = subprocess.Popen(cmd, **options)
        procs.append(p)
        return p

    try:
        wait_until("Xvfb answers", lambda: quiet(["xdpyinfo"], env).returncode == 0, 15)
        # On a loaded machine openbox now and then never takes the screen; a second one
        # started after it is given up on does.
        def managed():
            return b"window id" in quiet(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env).stdout
        openbox = start(["openbox"])
        try:
            wait_until("openbox manages the screen", managed, 15)
        except AssertionError:
            openbox.kill()
            start(["openbox"])
            wait_until("openbox manages the screen at the second start", managed, 20)
        if not no_compositor:
            start(["xcompmgr"])
        if show_sound:
            check_show_sound(nivora, env, start)
            return 0
        if menu:
            check_menu(nivora, env, start)
            return 0
        if watcher:
            check_tray(nivora, watcher, env, start)
            return 0
        if tray_manager:
            check_tray_xembed(nivora, tray_manager, env, start)
            return 0
        if wallpaper:
            check_wallpaper(nivora, test_window, home, env, no_compositor)
            return 0
        left, top, width, height = WINDOW
        window = start([test_window, str(left), str(top), str(width), str(height)],
                       stdin=subprocess.PIPE)

        # The window's frame top, wherever openbox put it: the first row above the
        # window's blue client area that is not blue.
        def frame_top():
            shot = screenshot(env)
            w, _, data = shot
            x = left + width // 2
            y = top + height // 2
            if data[(y * w + x) * 3:(y * w + x) * 3 + 3] != bytes([0x40, 0x50, 0x80]):
                return None
            while y > 0 and data[((y - 1) * w + x) * 3:((y - 1) * w + x) * 3 + 3] == bytes([0x40, 0x50, 0x80]):
                y -= 1
            return y

        client_top = wait_until("the plain window is shown", frame_top, 30)
        # Openbox's title bar sits above the client; snow settles on the frame's top,
        # the first row above the client that shows the bare screen's colour again.
        bar = wait_until("the frame is drawn", lambda: frame_edge(screenshot(env), left + width // 2,
                                                                  client_top), 10)
        settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora", "settings.json")
        log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")
        if fullscreen:
            check_fullscreen(nivora, window, settings, log, env, start)
            return 0
        if lock:
            check_lock(nivora, lock, settings, log, env, start, procs)
            return 0
        if frost_wipe:
            check_frost_wipe(nivora, settings, env, start)
            return 0
        if dock:
            check_dock(nivora, test_window, WINDOW, window, bar, settings, env, start)
            return 0
        check_snow(nivora, WINDOW, bar, settings, log, env, start, no_shm, no_compositor)
    except Exception:
        # What the program said, to tell why.
        print(read_log(os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log"))[-3000:])
        if os.environ.get("NIVORA_E2E_SHOTS"):
            quiet(["import", "-window", "root",
                   os.path.join(os.environ["NIVORA_E2E_SHOTS"], "linux-failed.png")], env)
        raise
    finally:
        end_processes(procs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
