#!/usr/bin/env python3
"""The Linux edition end to end: nivora on a private Xvfb with openbox and xcompmgr.
Snow collects on the top edge of a plain window, judged by the screen's pixels; a second
start leaves the first copy alone; SIGTERM ends the program with exit code 0 and the
settings file as it was.

Usage: e2e_snow.py NIVORA TEST_WINDOW [--no-shm | --no-compositor | --fullscreen |
--lock STAND_IN | --frost-wipe | --show-sound | --menu | --tray SNI_WATCHER | --wallpaper] (with
NIVORA_E2E_SHOTS=DIR the screenshot is kept there as linux-snow.png). --no-shm starts the X
server without MIT-SHM: the frames then go as plain images. --no-compositor runs no
compositing manager: the snow then comes in a shaped window below the windows, which the
log and a notification say. --fullscreen checks instead that snow drawn
over all windows steps aside while the plain window is full screen and comes back when it
ends. --lock checks that the lock screen, a user switch, sleep and the screen saver, told
by a stand-in logind (STAND_IN) on a private bus, hide the snow and that it comes back
after them. --frost-wipe checks that frost from the start (SNOW_FROST_NOW) is wiped clear
along the path of a pointer dragged across it. --show-sound checks instead that a New Year show a few seconds after the start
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
import array
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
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
        if lock:
            check_lock(nivora, lock, settings, log, env, start, procs)
            return 0
        if frost_wipe:
            check_frost_wipe(nivora, settings, env, start)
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
        assert text.count("session: no system bus") == 1, text[-2000:]
        print("SIGTERM: exit 0, settings kept")
    except Exception:
        # What the program said, to tell why.
        print(read_log(os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log"))[-3000:])
        if os.environ.get("NIVORA_E2E_SHOTS"):
            quiet(["import", "-window", "root",
                   os.path.join(os.environ["NIVORA_E2E_SHOTS"], "linux-failed.png")], env)
        raise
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


def read_log(log):
    return open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""


def check_lock(nivora, stand_in, settings, log, env, start, procs):
    """A stand-in logind on a private bus (serving the screen saver too) tells the program
    of a lock, a user switch, sleep and the screen saver: each hides the snow (no white
    pixel anywhere, a log line says why), and the snow comes back when it ends. An idle
    inhibitor, taken and given back, is logged as the display kept on and let go."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs.append(bus)
    address = bus.stdout.readline().decode().strip()
    assert address, "dbus-daemon gave no address"
    # One private bus plays both the system bus (logind) and the session bus (the screen
    # saver); the session is the one $XDG_SESSION_ID names.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"] = address
    env["XDG_SESSION_ID"] = "7"
    logind = start([stand_in, "7"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    assert logind.stdout.readline().strip() == b"ready", "the stand-in logind did not start"

    # The window's frame has bright pixels of its own (its title): as many as the screen
    # shows without the program.
    frame = bright(screenshot(env), 0, 0, SCREEN[0], SCREEN[1])
    os.makedirs(os.path.dirname(settings))
    with open(settings, "w") as f:
        f.write(OVER_WINDOWS)
    program = start([nivora])

    def snowing():
        assert program.poll() is None, f"nivora ended early with {program.returncode}"
        return bright(screenshot(env), 0, 0, SCREEN[0], 250) > 50

    def bare():
        # Nothing white but the frame's, twice in a row, so a fade caught half way does
        # not pass.
        for _ in range(2):
            if bright(screenshot(env), 0, 0, SCREEN[0], SCREEN[1]) > frame:
                return False
            time.sleep(0.5)
        return True

    def request(line):
        logind.stdin.write(line.encode() + b"\n")
        logind.stdin.flush()

    wait_until("snow falls over the windows", snowing, 45)
    text = read_log(log)
    assert "session: following /org/freedesktop/login1/session/_37" in text, text[-2000:]

    # Each of these hides the snow and says so; its end brings the snow back.
    back = "session: unlocked and active, the effects come back"
    cases = (("lock", "unlock", "session: locked, the effects step aside", back),
             ("sleep", "wake", "suspend: the machine goes to sleep", "suspend: the machine woke up"),
             ("saver-on", "saver-off", "session: the screen saver runs, the effects step aside",
              back))
    for on, off, hidden_line, back_line in cases:
        backs = read_log(log).count(back_line)
        request(on)
        wait_until(f"{on} hides the snow", bare, 15)
        assert hidden_line in read_log(log), read_log(log)[-2000:]
        request(off)
        wait_until(f"the snow comes back after {off}", snowing, 15)
        assert read_log(log).count(back_line) == backs + 1, read_log(log)[-2000:]
        print(f"{on}: no snow; {off}: snow again")

    # A user switch and the Lock and Unlock signals alone (a locker that sets no hint),
    # judged by the log lines, which come as the bus delivers them.
    for on, off, hidden_line in (("inactive", "active", "session: switched away, the effects step aside"),
                                 ("lock-signal", "unlock-signal",
                                  "session: locked, the effects step aside")):
        hides, backs = read_log(log).count(hidden_line), read_log(log).count(back)
        request(on)
        wait_until(f"{on} is logged", lambda: read_log(log).count(hidden_line) == hides + 1, 10)
        request(off)
        wait_until(f"{off} is logged", lambda: read_log(log).count(back) == backs + 1, 10)
        print(f"{on}, {off}: logged")

    # An application that keeps the machine from going idle keeps the display on.
    for request_line, line in (("inhibit-idle", "session: an application keeps the display on"),
                               ("uninhibit-idle",
                                "session: no application keeps the display on any more")):
        request(request_line)
        wait_until(f"{request_line} is logged", lambda: line in read_log(log), 10)
    print("idle inhibitor: logged")

    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
    assert "session: no system bus" not in read_log(log), read_log(log)[-2000:]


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


RATE = 44100


class NullSink:
    """A private PulseAudio server with a null sink as its default, and a recording of
    the sink's monitor."""

    def __init__(self, home):
        self.dir = os.path.join(home, "pulse")
        os.mkdir(self.dir, 0o700)
        self.socket = os.path.join(self.dir, "native")
        config = os.path.join(self.dir, "pa.conf")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=nivora_null rate=44100\n"
                    f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n"
                    "set-default-sink nivora_null\n")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        env.pop("PULSE_SERVER", None)
        self.procs = []
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.address = f"unix:{self.socket}"
        wait_until("the PulseAudio server answers", lambda: self.pactl("info") is not None, 15)
        self.recording = os.path.join(self.dir, "monitor.raw")

    def pactl(self, *args):
        out = subprocess.run(["pactl", "--server", self.address, *args], capture_output=True,
                             text=True)
        return out.stdout if out.returncode == 0 else None

    def streams(self):
        """Playback streams on the server now."""
        return len([l for l in (self.pactl("list", "short", "sink-inputs") or "").splitlines()
                    if l.strip()])

    def record(self):
        self.procs.append(subprocess.Popen(
            ["parec", "--server", self.address, "-d", "nivora_null.monitor", "--raw",
             "--format=s16le", f"--rate={RATE}", "--channels=1", self.recording],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return time.monotonic()

    def stop_recording(self):
        # The recorder writes out what it holds as it ends.
        recorder = self.procs.pop()
        recorder.send_signal(signal.SIGTERM)
        recorder.wait(10)

    def loudness(self, window=0.05):
        """(seconds since the recording began, RMS 0..1) per window."""
        data = array.array("h")
        raw = open(self.recording, "rb").read()
        data.frombytes(raw[:len(raw) // 2 * 2])
        n = int(RATE * window)
        out = []
        for begin in range(0, len(data) - n, n):
            chunk = data[begin:begin + n]
            out.append((begin / RATE, math.sqrt(sum(v * v for v in chunk) / n) / 32768.0))
        return out

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)  # the recording is a few MB


def colored(r, g, b):
    # Burst stars: saturated colour, unlike white snow or the dark screen.
    return max(r, g, b) >= 140 and max(r, g, b) - min(r, g, b) >= 80


def check_show_sound(nivora, env, start):
    """New Year 12 s after the start: the countdown (its ten seconds are silent), then
    bursts on the screen and bangs on the null sink, through one stream that the
    program opened for the show; then a start with no server behind the address shows
    the fireworks all the same and says once in the log why it is silent."""
    sink = NullSink(env["HOME"])
    log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")

    def log_text():
        return open(log, encoding="utf-8", errors="replace").read() if os.path.exists(log) else ""

    def bursts(program):
        def seen():
            assert program.poll() is None, f"nivora ended early with {program.returncode}"
            w, h = SCREEN
            _, _, data = screenshot(env)
            n = 0
            for y in range(0, h // 2, 2):
                for x in range(0, w, 2):
                    i = (y * w + x) * 3
                    n += colored(data[i], data[i + 1], data[i + 2])
            return n if n > 150 else None
        return wait_until("bursts in the upper half of the screen", seen, 60)

    def stop(program):
        program.send_signal(signal.SIGTERM)
        code = program.wait(timeout=10)
        assert code == 0, f"exit code {code} after SIGTERM"

    try:
        assert sink.streams() == 0
        began = sink.record()
        env_sound = dict(env, SNOW_MIDNIGHT_IN="12", PULSE_SERVER=sink.address)
        program = subprocess.Popen([nivora], env=env_sound, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            pixels = bursts(program)
            burst_time = time.monotonic()
            # The show holds one stream open on the server while it runs.
            assert sink.streams() == 1, sink.pactl("list", "short", "sink-inputs")
            time.sleep(3)  # a few bangs more on the recording
            sink.stop_recording()
            stop(program)
        finally:
            if program.poll() is None:
                program.kill()
        text = log_text()
        assert f"audio: playing through the sound server at {sink.address}" in text, text[-2000:]
        assert "audio: no sound server" not in text, text[-2000:]
        # The start-up description names this system, not Windows.
        assert "computer: system: " in text and "computer: windows:" not in text, text[-2000:]
        loudness = sink.loudness()
        loud = [t for t, rms in loudness if rms > 0.02]
        assert loud, "the null sink heard nothing"
        first = began + loud[0]
        peak = max(rms for _, rms in loudness)
        print(f"show: bursts {pixels} px, first sound {first - burst_time:+.1f} s from the first "
              f"burst seen, peak RMS {peak:.3f}")
        # Bangs come with the bursts, not in the ten seconds of the countdown before them
        # (the program started after the recording; screenshots come about a second
        # apart, so a burst may be heard before it is seen).
        assert first > began + 9.5, f"sound {first - began:.1f} s into the recording"
        assert first < burst_time + 2.5, f"sound {first - burst_time:.1f} s after the burst"
        if os.environ.get("NIVORA_E2E_SHOTS"):
            quiet(["import", "-window", "root",
                   os.path.join(os.environ["NIVORA_E2E_SHOTS"], "linux-show.png")], env)

        # No server behind the address: the same show, silent, one line in the log.
        env_silent = dict(env, SNOW_MIDNIGHT_IN="12",
                          PULSE_SERVER="unix:" + os.path.join(env["HOME"], "no-such-socket"))
        program = subprocess.Popen([nivora], env=env_silent, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            pixels = bursts(program)
            time.sleep(3)  # more bangs that find no server either
            stop(program)
        finally:
            if program.poll() is None:
                program.kill()
        text = log_text()
        failures = text.count("audio: no sound server")
        assert failures == 1, f"{failures} lines of no sound server: {text[-2000:]}"
        print(f"no sound server: bursts {pixels} px, silent, said once in the log")
    finally:
        sink.close()


# Where the panel opens for a pointer in the screen's bottom-right corner, by the
# placement rule: 320 px wide (scale 1), centred on the pointer but 8 px inside the work
# area (here the whole screen, openbox reserves nothing), its bottom 12 px above the
# pointer. Its height is the main page's without an update row: the header (46), the
# tiles and the density control (248), the rows and the footer (294).
CORNER = (SCREEN[0] - 1, SCREEN[1] - 1)
PANEL_W, PANEL_H = 320, 46 + 248 + 294
PANEL_LEFT = SCREEN[0] - 8 - PANEL_W
PANEL_TOP = CORNER[1] - 12 - PANEL_H
# The centres of two rows, in DIPs from the panel's corner: "Over windows" is the fourth
# row under the tiles (46 + 248 + 102), "Quit" the seventh (46 + 248 + 204); rows are 34 high.
OVER_WINDOWS_ROW = (160, 46 + 248 + 102 + 17)
QUIT_ROW = (160, 46 + 248 + 204 + 17)


def panel_light_share(shot):
    """The share of the panel's rows area (inside its rounded edges, below the tiles)
    that is light: a light panel is mostly its near-white background, the bare screen
    and the snow over it are not."""
    x0, x1 = PANEL_LEFT + 12, PANEL_LEFT + PANEL_W - 12
    y0, y1 = PANEL_TOP + 300, PANEL_TOP + PANEL_H - 12
    return bright(shot, x0, y0, x1, y1, level=200) / ((x1 - x0) * (y1 - y0))


def panel_dark_share(shot):
    """The same area's share of the dark panel's background, near (42, 42, 43)."""
    w, _, data = shot
    x0, x1 = PANEL_LEFT + 12, PANEL_LEFT + PANEL_W - 12
    y0, y1 = PANEL_TOP + 300, PANEL_TOP + PANEL_H - 12
    n = 0
    for y in range(y0, y1):
        row = data[(y * w + x0) * 3:(y * w + x1) * 3]
        n += sum(1 for i in range(0, len(row), 3) if max(abs(c - 42) for c in row[i:i + 3]) <= 8)
    return n / ((x1 - x0) * (y1 - y0))


def check_menu(nivora, env, start):
    settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora", "settings.json")
    log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")
    program = start([nivora])
    wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)
    assert b'"over_windows": false' in open(settings, "rb").read()

    def log_has(line):
        return line in open(log, encoding="utf-8", errors="replace").read()

    def xdotool(*args):
        assert quiet(["xdotool", *args], env).returncode == 0, f"xdotool {args}"

    def request_menu():
        xdotool("mousemove", str(CORNER[0]), str(CORNER[1]))
        second = subprocess.run([nivora], env=env, timeout=10, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        assert second.returncode == 0, f"second start: exit code {second.returncode}"
        assert program.poll() is None, "the first copy ended on the second start"
        wait_until("the panel shows", lambda: panel_light_share(screenshot(env)) > 0.8, 15)

    def click(row):
        xdotool("mousemove", str(PANEL_LEFT + row[0]), str(PANEL_TOP + row[1]))
        xdotool("click", "1")

    before = screenshot(env)
    request_menu()
    assert log_has("menu request: from a second start"), open(log).read()[-2000:]
    # The corners are rounded (cut by the window's shape, with a compositor or without):
    # the outermost pixel of each shows the screen as it was, not the panel's background.
    # A flake may fall across one of them between the two pictures.
    after = screenshot(env)
    corners = [(PANEL_LEFT, PANEL_TOP), (PANEL_LEFT + PANEL_W - 1, PANEL_TOP),
               (PANEL_LEFT, PANEL_TOP + PANEL_H - 1),
               (PANEL_LEFT + PANEL_W - 1, PANEL_TOP + PANEL_H - 1)]
    def rgb(shot, x, y):
        i = (y * shot[0] + x) * 3
        return shot[2][i:i + 3]

    bare = sum(1 for x, y in corners if rgb(after, x, y) == rgb(before, x, y))
    assert bare >= 3, f"{bare} of 4 corners cut: {[tuple(rgb(after, x, y)) for x, y in corners]}"
    print(f"menu: the panel opened at ({PANEL_LEFT}, {PANEL_TOP})")
    if os.environ.get("NIVORA_E2E_SHOTS"):
        quiet(["import", "-window", "root", os.path.join(os.environ["NIVORA_E2E_SHOTS"],
                                                        "linux-menu.png")], env)

    click(OVER_WINDOWS_ROW)
    wait_until("the click turns snow over windows on",
               lambda: b'"over_windows": true' in open(settings, "rb").read(), 10)
    assert program.poll() is None
    # A switch leaves the panel open; Escape on the main page closes it.
    assert panel_light_share(screenshot(env)) > 0.8, "the panel closed on a switch"
    xdotool("key", "Escape")
    wait_until("Escape closes the panel", lambda: panel_light_share(screenshot(env)) < 0.2, 10)
    wait_until("the log tells the panel closed", lambda: log_has("menu: closed"), 5)
    print("menu: Over windows switched on, Escape closed the panel")

    # A press anywhere else closes it too (and the press is the panel's alone).
    request_menu()
    xdotool("mousemove", "100", "100")
    xdotool("click", "1")
    wait_until("a press outside closes the panel", lambda: panel_light_share(screenshot(env)) < 0.2, 10)
    print("menu: a press outside closed the panel")

    request_menu()
    click(QUIT_ROW)
    code = program.wait(timeout=15)
    assert code == 0, f"exit code {code} after Quit"
    print("menu: Quit ended the program with exit code 0")


def check_tray(nivora, watcher, env, start):
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    assert env["DBUS_SESSION_BUS_ADDRESS"], "dbus-daemon gave no address"
    settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora", "settings.json")
    log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")

    def log_has(line):
        return os.path.exists(log) and line in open(log, encoding="utf-8", errors="replace").read()

    program = start([nivora])
    wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)
    # No watcher yet: the item waits for one.
    wait_until("the log tells there is no watcher", lambda: log_has("tray: no status notifier watcher"), 10)

    quiet(["xdotool", "mousemove", str(CORNER[0]), str(CORNER[1])], env)
    stand_in = start([watcher, "--portal-dark"], stdout=subprocess.PIPE)
    lines = []

    def read_lines():
        for line in stand_in.stdout:
            lines.append(line.decode().strip())
    threading.Thread(target=read_lines, daemon=True).start()
    wait_until("the watcher activates the item", lambda: "activated" in lines or
               any(l.startswith("error") for l in lines), 15)
    assert "activated" in lines, lines
    assert any(l.startswith("registered org.kde.StatusNotifierItem-") for l in lines), lines
    assert "id nivora" in lines and "pixmap 22x22" in lines and "pixmap 44x44" in lines, lines
    print("tray: " + ", ".join(l for l in lines if l != "portal read"))
    # Activate(0, 0) gives no position: the panel opens by the pointer, dark as the
    # portal asks.
    wait_until("the dark panel shows", lambda: panel_dark_share(screenshot(env)) > 0.8, 15)
    assert "portal read" in lines, lines
    for line in ("tray: a status notifier watcher started",
                 "tray: the icon is registered with the status notifier watcher",
                 "tray: the icon was clicked"):
        assert log_has(line), open(log).read()[-2000:]
    quiet(["xdotool", "key", "Escape"], env)
    wait_until("Escape closes the panel", lambda: panel_dark_share(screenshot(env)) < 0.2, 10)
    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
    print("tray: the watcher's Activate opened the panel")


# The stand-in system tray's square in the screen's bottom-right corner: a press at the
# corner pixel is a press on the icon, and the panel opens where the menu check has it.
TRAY_SIZE = 24
TRAY_LEFT, TRAY_TOP = SCREEN[0] - TRAY_SIZE, SCREEN[1] - TRAY_SIZE


def check_tray_xembed(nivora, tray_manager, env, start):
    settings = os.path.join(env["XDG_CONFIG_HOME"], "nivora", "settings.json")
    log = os.path.join(env["XDG_STATE_HOME"], "nivora", "nivora.log")

    def log_has(line):
        return os.path.exists(log) and line in open(log, encoding="utf-8", errors="replace").read()

    def icon_pixels():
        # The snowball is white on the tray's near-black square: a 24 px ball covers
        # far more than the few flakes that may fall over the square.
        return bright(screenshot(env), TRAY_LEFT, TRAY_TOP, SCREEN[0], SCREEN[1], level=180)

    program = start([nivora])
    wait_until("settings written on the first start", lambda: os.path.exists(settings), 15)
    # No bus, no watcher and no system tray yet: the icon waits for one.
    wait_until("the log tells there is no tray",
               lambda: log_has("no status notifier watcher and no system tray"), 10)

    manager = start([tray_manager, str(TRAY_LEFT), str(TRAY_TOP), str(TRAY_SIZE)],
                    stdout=subprocess.PIPE)
    lines = []

    def read_lines():
        for line in manager.stdout:
            lines.append(line.decode().strip())
    threading.Thread(target=read_lines, daemon=True).start()
    wait_until("the icon docks", lambda: any(l.startswith("docked 0x") for l in lines), 15)
    # XEmbed version 0, mapped once docked.
    assert "xembed version 0 flags 1" in lines, lines
    assert log_has("tray: a system tray started"), open(log).read()[-2000:]
    seen = []
    wait_until("the snowball shows in the tray", lambda: seen.append(icon_pixels()) or seen[-1] >= 100,
               15)
    pixels = seen[-1]
    print(f"tray: {', '.join(lines)}; {pixels} px of the snowball")

    quiet(["xdotool", "mousemove", str(CORNER[0]), str(CORNER[1])], env)
    assert quiet(["xdotool", "click", "1"], env).returncode == 0
    wait_until("the click opens the panel", lambda: panel_light_share(screenshot(env)) > 0.8, 15)
    assert log_has("tray: the icon was clicked"), open(log).read()[-2000:]
    quiet(["xdotool", "key", "Escape"], env)
    wait_until("Escape closes the panel", lambda: panel_light_share(screenshot(env)) < 0.2, 10)
    program.send_signal(signal.SIGTERM)
    code = program.wait(timeout=10)
    assert code == 0, f"exit code {code} after SIGTERM"
    print("tray: a click on the docked icon opened the panel")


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
