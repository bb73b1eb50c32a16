"""The menu panel: a second start opens it and xdotool drives it; a stand-in status
notifier watcher on a private session bus activates the tray item, which opens it too; a
click on the icon docked in a stand-in XEmbed system tray opens it as well."""
import os
import signal
import subprocess
import threading

from x_desktop import SCREEN, wait_until, quiet, screenshot, bright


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
