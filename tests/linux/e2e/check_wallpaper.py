"""The live wallpaper: it moves on the bare desktop, rests while a window covers the
monitor, and stays away from another program's desktop window."""
import os
import signal
import subprocess
import time

from x_desktop import SCREEN, wait_until, screenshot


# The live wallpaper alone: no snow, no frost, so every pixel that moves is the wallpaper's.
WALLPAPER_ONLY = """{
  "autostart": true,
  "enabled": false,
  "frost": false,
  "frost_after": 5,
  "intensity": "medium",
  "over_windows": false,
  "salute_sound": true,
  "screenshots": false,
  "wallpaper": true
}"""


def check_wallpaper(nivora, test_window, home, env, no_compositor):
    """The live wallpaper in the development profile, whose performance file has a row for
    every wallpaper frame: first with another program's desktop window, which keeps it away
    (the log says why, no frame is drawn); then on the bare desktop, where it shows a
    picture that moves, below a plain window that covers the monitor, while it draws
    nothing until the window goes again, and steps aside for another program's desktop
    window that comes later until that goes too. Without a compositing manager the window takes the
    screen's 24-bit visual."""
    env = dict(env, SNOW_DEV_PROFILE="1", SNOW_PERF=os.path.join(home, "perf.csv"))
    settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora-dev", "settings.json")
    log = os.path.join(env["XDG_STATE_HOME"], "nivora-dev", "nivora.log")
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(WALLPAPER_ONLY)
    w, h = SCREEN

    started = []  # ended here, before the X server goes

    def run(cmd):
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(p)
        return p

    def log_text():
        return open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""

    def frames():
        try:
            return open(env["SNOW_PERF"], encoding="utf-8").read().count(",wallpaper,")
        except FileNotFoundError:
            return 0

    def stop(program):
        program.send_signal(signal.SIGTERM)
        code = program.wait(timeout=10)
        assert code == 0, f"exit code {code} after SIGTERM"

    def blue_centre():
        data = screenshot(env)[2]
        at = ((h // 2) * w + w // 2) * 3
        return data[at:at + 3] == bytes([0x40, 0x50, 0x80])

    try:
        # Another program's desktop window (a file manager's icons) over the whole screen,
        # there before the wallpaper looks for the desktop.
        icons = run([test_window, "0", "0", str(w), str(h), "desktop"])
        wait_until("the other desktop window is shown", blue_centre, 15)
        program = run([nivora])
        wait_until("the log says another program draws the desktop",
                   lambda: "wallpaper: another program draws the desktop" in log_text(), 15)
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        stop(program)
        # Ended, it has written all it will: no window was made, no frame drawn.
        assert "wallpaper: a desktop window over" not in log_text(), log_text()[-2000:]
        assert frames() == 0, f"{frames()} wallpaper frames over another desktop"
        icons.terminate()
        icons.wait(timeout=5)
        print("another desktop window: no wallpaper, the log says why")

        told = len(log_text())
        program = run([nivora])

        def moving_picture():
            assert program.poll() is None, f"nivora ended early with {program.returncode}"
            first = screenshot(env)[2]
            colours = len({first[i:i + 3] for i in range(0, len(first), 3)})
            time.sleep(1)
            second = screenshot(env)[2]
            moved = sum(1 for i in range(0, len(first), 3) if first[i:i + 3] != second[i:i + 3])
            # While it fades in every pixel changes; faded in, only the animated parts do.
            return (colours, moved) if colours > 1000 and 200 < moved < w * h // 2 else None

        colours, moved = wait_until("the wallpaper shows and moves", moving_picture, 30)
        depth = "24-bit" if no_compositor else "32-bit"
        assert f"wallpaper: a desktop window over the display at 0,0, 1280 x 720, {depth}" in \
            log_text()[told:], log_text()[-2000:]
        print(f"wallpaper: {colours} colours, {moved} px moved in a second")

        # A plain window over the whole monitor: the wallpaper stays below it and rests.
        cover = run([test_window, "0", "0", str(w), str(h)])

        wait_until("the plain window covers the wallpaper", blue_centre, 15)

        def resting():
            before = frames()
            time.sleep(1)
            return frames() == before

        wait_until("the wallpaper rests while covered", resting, 10)
        print("covered: no wallpaper frames")
        cover.terminate()
        cover.wait(timeout=5)
        drawn = frames()
        wait_until("the wallpaper draws again once uncovered", lambda: frames() > drawn + 10, 10)

        # Without a compositor the server keeps no pixels of a covered window: what the
        # window showed goes out again where it is uncovered, the still parts too. Left
        # out, those parts (most of the screen) would keep the window's blue; the picture
        # itself may hold a few pixels of that colour.
        def little_blue_left():
            data = screenshot(env)[2]
            blue = bytes([0x40, 0x50, 0x80])
            return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] == blue) < 1000

        wait_until("the whole picture is back where the window was", little_blue_left, 10)
        print("uncovered: frames again, the whole picture back")

        # Another program's desktop window that comes later: the wallpaper steps aside
        # (the log says why, no more frames) and comes back once that window has gone.
        icons = run([test_window, "0", "0", str(w), str(h), "desktop"])
        wait_until("the log says another program now draws the desktop",
                   lambda: "wallpaper: another program draws the desktop" in log_text()[told:], 15)
        wait_until("the wallpaper steps aside", resting, 10)
        icons.terminate()
        icons.wait(timeout=5)
        drawn = frames()
        wait_until("the wallpaper comes back", lambda: frames() > drawn + 10, 15)
        assert "wallpaper: re-attached after a window left the layer, 1 of 1 displays" in \
            log_text()[told:], log_text()[-2000:]
        print("a later desktop window: the wallpaper stepped aside and came back")
        stop(program)
        assert "signal: ending as Quit does" in log_text()[told:], log_text()[-2000:]
        print("SIGTERM: exit 0")
    finally:
        for p in started:
            if p.poll() is None:
                p.kill()
                p.wait()
