#!/usr/bin/env python3
"""The Linux edition end to end: nivora on a private Xvfb with openbox and xcompmgr.
Snow collects on the top edge of a plain window, judged by the screen's pixels; a second
start leaves the first copy alone; SIGTERM ends the program with exit code 0 and the
settings file as it was.

Usage: e2e_snow.py NIVORA TEST_WINDOW [--no-shm | --no-compositor | --fullscreen | --wallpaper] (with
NIVORA_E2E_SHOTS=DIR the screenshot is kept there as linux-snow.png). --no-shm starts the X
server without MIT-SHM: the frames then go as plain images. --no-compositor runs no
compositing manager: the snow then comes in a shaped window below the windows, which the
log and a notification say. --fullscreen checks instead that snow drawn
over all windows steps aside while the plain window is full screen and comes back when it
ends. --wallpaper checks the live wallpaper instead: it moves on the bare desktop, rests
while a window covers the monitor, and stays away from another program's desktop window."""
import os
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 720)
WINDOW = (300, 300, 600, 300)  # left, top, width, height of the client area


def wait_until(what, test, seconds):
    deadline = time.monotonic() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {seconds} s")
        time.sleep(0.1)


def start_xvfb(no_shm):
    """A private Xvfb on a display number it picks itself (two checks starting at once
    never race for one): the process and ":N"."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"]
                            + (["-extension", "MIT-SHM"] if no_shm else []),
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        raise AssertionError("Xvfb gave no display number")
    return xvfb, f":{number}"


def quiet(cmd, env):
    return subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def screenshot(env):
    """The root window as (width, height, bytes of RGB)."""
    w, h = SCREEN
    out = quiet(["import", "-window", "root", "-depth", "8", "rgb:-"], env).stdout
    assert len(out) == w * h * 3, f"screenshot of {len(out)} bytes"
    return w, h, out


def bright(shot, x0, y0, x1, y1, level=150):
    """Pixels of the rectangle whose darkest channel reaches `level`: snow is white, the
    bare screen dark grey and the test window slate blue."""
    w, _, data = shot
    n = 0
    for y in range(y0, y1):
        row = data[(y * w + x0) * 3:(y * w + x1) * 3]
        n += sum(1 for i in range(0, len(row), 3) if min(row[i], row[i + 1], row[i + 2]) >= level)
    return n


def main():
    nivora, test_window = sys.argv[1], sys.argv[2]
    no_shm = "--no-shm" in sys.argv[3:]
    fullscreen = "--fullscreen" in sys.argv[3:]
    no_compositor = "--no-compositor" in sys.argv[3:]
    wallpaper = "--wallpaper" in sys.argv[3:]
    home = tempfile.mkdtemp(prefix="nivora-e2e-")
    runtime = os.path.join(home, "run")
    os.mkdir(runtime, 0o700)
    xvfb, display = start_xvfb(no_shm)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_STATE_HOME=os.path.join(home, "state"), XDG_RUNTIME_DIR=runtime, LANG="C")
    env.pop("SNOW_DEV_PROFILE", None)
    procs = [xvfb]

    def start(cmd, **kw):
        p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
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

        client_top = wait_until("the plain window is shown", frame_top, 15)
        # Openbox's title bar sits above the client; snow settles on the frame's top,
        # the first row above the client that shows the bare screen's colour again.
        bar = wait_until("the frame is drawn", lambda: frame_edge(screenshot(env), left + width // 2,
                                                                  client_top), 10)
        settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora", "settings.json")
        log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")
        if fullscreen:
            check_fullscreen(nivora, window, settings, log, env, start)
            return 0
        program = start([nivora])
        wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)

        started = time.monotonic()
        deadline = started + 45
        while True:
            assert program.poll() is None, f"nivora ended early with {program.returncode}"
            shot = screenshot(env)
            edge = bright(shot, left + 20, bar - 10, left + width - 20, bar)
            falling = bright(shot, 0, 0, SCREEN[0], 250)
            if time.monotonic() - started >= 10 and edge > 150 and falling > 50:
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"after 45 s: window edge {edge} px, falling {falling} px")
            time.sleep(1)
        print(f"snow after {time.monotonic() - started:.0f} s: window edge {edge} px of "
              f"{(width - 40) * 10}, falling {falling} px")
        # The snow is below the window: nothing white on its client area (in either way
        # of drawing; without a compositor also no black from transparent pixels).
        inside = bright(shot, left, top, left + width, top + height, level=1)
        assert inside == width * height, f"{width * height - inside} px of the window are not its blue"
        if os.environ.get("NIVORA_E2E_SHOTS"):
            name = ("linux-snow-no-shm.png" if no_shm else
                    "linux-snow-no-compositor.png" if no_compositor else "linux-snow.png")
            quiet(["import", "-window", "root", os.path.join(os.environ["NIVORA_E2E_SHOTS"], name)],
                  env)

        # One copy per user and display: a second start ends at once, the first runs on.
        second = subprocess.run([nivora], env=env, timeout=10, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        assert second.returncode == 0, f"second start: exit code {second.returncode}"
        assert program.poll() is None, "the first copy ended on the second start"

        if no_compositor:
            # A compositing manager that starts later: the overlays are made again with
            # per-pixel alpha, and the snow goes on.
            start(["xcompmgr"])
            wait_until("the compositing manager is noticed", lambda: "display: a compositing "
                       "manager runs" in open(log, encoding="utf-8", errors="replace").read(), 15)

            def snow_again():
                shot = screenshot(env)
                return (bright(shot, 0, 0, SCREEN[0], 250) > 50 and
                        bright(shot, left, top, left + width, top + height, level=1) == width * height)
            wait_until("snow with the compositing manager", snow_again, 15)
            print("compositing manager started: the overlays are made again")

        before = open(settings, "rb").read()
        program.send_signal(signal.SIGTERM)
        code = program.wait(timeout=10)
        assert code == 0, f"exit code {code} after SIGTERM"
        assert open(settings, "rb").read() == before, "the settings changed on SIGTERM"
        text = open(log, encoding="utf-8", errors="replace").read()
        assert "signal: ending as Quit does" in text, text[-2000:]
        assert ("display: no MIT-SHM, frames go as plain images" in text) == no_shm, text[-2000:]
        told = "display: no compositing manager; snow is drawn only below windows" in text
        assert told == no_compositor, text[-2000:]
        assert ("notification: Nivora | No compositing manager" in text) == no_compositor, text[-2000:]
        print("SIGTERM: exit 0, settings kept")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
    return 0


# Snow over all windows, no frost: only the full-screen rule can take the snow away.
OVER_WINDOWS = """{
  "autostart": true,
  "enabled": true,
  "frost": false,
  "frost_after": 5,
  "intensity": "medium",
  "over_windows": true,
  "salute_sound": true,
  "screenshots": false,
  "wallpaper": false
}"""


def check_fullscreen(nivora, window, settings, log, env, start):
    """The plain window made full screen hides the snow drawn over it (no white pixel
    anywhere, the log says why); back to normal, the snow returns."""
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(OVER_WINDOWS)
    program = start([nivora])

    def log_has(line):
        return os.path.exists(log) and line in open(log, encoding="utf-8", errors="replace").read()

    def snowing():
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        return bright(screenshot(env), 0, 0, SCREEN[0], 250) > 50

    wait_until("snow falls over the windows", snowing, 45)

    def request(line):
        window.stdin.write(line.encode() + b"\n")
        window.stdin.flush()

    request("activate")
    request("fullscreen")

    def covered_and_bare():
        # The window fills the screen (its blue at the corners) and nothing white shows,
        # twice in a row, so a fade caught half way does not pass.
        w, h = SCREEN
        for _ in range(2):
            shot = screenshot(env)
            data = shot[2]
            for x, y in ((2, 2), (w - 3, 2), (2, h - 3), (w - 3, h - 3)):
                if data[(y * w + x) * 3:(y * w + x) * 3 + 3] != bytes([0x40, 0x50, 0x80]):
                    return False
            if bright(shot, 0, 0, w, h) != 0:
                return False
            time.sleep(0.5)
        return True

    wait_until("the full-screen window hides the snow", covered_and_bare, 15)
    assert log_has("conditions: the active window is full screen"), open(log).read()[-2000:]
    print("full screen: no snow on the screen")

    request("normal")
    wait_until("the snow comes back after the full screen", snowing, 15)
    assert log_has("conditions: the active window is no longer full screen"), open(log).read()[-2000:]
    print("full screen ended: snow again")

    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"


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


def frame_edge(shot, x, client_top):
    """The topmost row of the window's frame above `client_top` at column `x`: rows
    upwards while they differ from the bare screen (its colour read at the corner)."""
    w, _, data = shot
    bare = data[0:3]
    y = client_top
    while y > 0 and data[((y - 1) * w + x) * 3:((y - 1) * w + x) * 3 + 3] != bare:
        y -= 1
    return y if y < client_top else None


if __name__ == "__main__":
    sys.exit(main())
