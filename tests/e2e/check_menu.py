"""The tray icon and the menu panel of the real program: a click on Wine's tray opens
the panel where the placement rule puts it, rows change the settings, Escape closes
it, and Quit ends the program and takes the icon away."""
import json
import os
import subprocess

import wine_harness as h

FIND_WINDOW = h.ROOT / "target" / "windows" / "tests" / "win32" / "nivora-find-window.exe"
THEME_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"


def xdotool(*args: str) -> str:
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def tray_window():
    """Wine's tray window: (x, y, width, height) while it is shown, else None."""
    for wid in xdotool("search", "--onlyvisible", "--name", "Wine System Tray").split():
        geometry = xdotool("getwindowgeometry", "--shell", wid)
        v = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])
    return None


def panel_rect():
    """The "NivoraTrayPanel" window and its monitor's work area, or None."""
    out = subprocess.run([h.WINE64, str(FIND_WINDOW), "NivoraTrayPanel"], env=h.wine_env(),
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    v = [int(x) for x in out.stdout.split()]
    return tuple(v[:4]), tuple(v[4:])


def expected_place(cursor, work, width, height):
    """The placement rule: 12 px above the cursor, centred on it, 8 px inside the work
    area; a panel taller than the work area keeps its top on screen."""
    y = max(min(cursor[1] - height - 12, work[3] - height - 8), work[1] + 8)
    x = max(min(cursor[0] - width // 2, work[2] - width - 8), work[0] + 8)
    return (x, y, x + width, y + height)


def click(x: int, y: int, button: str = "1") -> None:
    xdotool("mousemove", str(x), str(y), "click", button)


def open_panel(proc, button: str = "1"):
    """Clicks the tray icon (the first slot of Wine's tray) and waits for the panel."""
    tray = h.wait_for(tray_window, 30, "Wine's tray window", proc)
    cursor = (tray[0] + 10, tray[1] + 10)
    click(*cursor, button)
    found = h.wait_for(panel_rect, 30, "the menu panel", proc)
    return cursor, found


def settings(data):
    return json.loads((data / "settings.json").read_text(encoding="utf-8"))


def menu_lines():
    return [h.message_of(l) for l in h.log_lines() if h.message_of(l).startswith("menu: ")]


def panel_x_window(rect):
    """The X window that shows the panel (Wine gives it the window's title)."""
    left, top, right, bottom = rect
    for wid in xdotool("search", "--onlyvisible", "--name", "^Nivora$").split():
        geometry = xdotool("getwindowgeometry", "--shell", wid)
        v = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
        if (int(v["WIDTH"]), int(v["HEIGHT"])) == (right - left, bottom - top):
            return wid
    return None


def shoot_panel(rect, name: str) -> None:
    """The panel's picture into the check's output folder, when one is asked for."""
    folder = os.environ.get("NIVORA_E2E_SHOTS")
    if not folder:
        return
    wid = h.wait_for(lambda: panel_x_window(rect), 10, "the panel's X window")
    # The window itself: Direct2D draws into it through GL, which the compositor's
    # picture of the root window does not always show.
    subprocess.run(["import", "-window", wid, os.path.join(folder, name)], check=True)


def footer_pixel(rect) -> tuple[int, int, int]:
    wid = h.wait_for(lambda: panel_x_window(rect), 10, "the panel's X window")
    # Below the footer buttons, beside the panel's lower right corner.
    out = subprocess.run(["import", "-window", wid, "-crop", "1x1+300+582", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return out[0], out[1], out[2]


def wait_for_background(rect, dark: bool, proc) -> None:
    """Waits until the panel shows its background. Under Wine a frame presented before
    the X window was mapped can be lost; a hover over a row and off it again makes the
    panel paint twice more, as moving the mouse over it would."""
    left, top, _, _ = rect
    seen = []

    def painted():
        pixel = footer_pixel(rect)
        seen.append(pixel)
        if (max(pixel) < 80) if dark else (min(pixel) > 200):
            return True
        xdotool("mousemove", str(left + 160), str(top + 294 + 204 + 17))
        xdotool("mousemove", str(left + 160), str(top + 20))
        return False

    try:
        h.wait_for(painted, 30, "the panel's background", proc)
    except AssertionError as e:
        raise AssertionError(f"{e}; pixels seen: {seen[:3]} … {seen[-3:]}") from None


def set_theme(light: bool) -> None:
    subprocess.run([h.WINE64, "reg", "add", THEME_KEY, "/v", "SystemUsesLightTheme", "/t",
                    "REG_DWORD", "/d", "1" if light else "0", "/f"], env=h.wine_env(),
                   capture_output=True)


def check_tray_click_opens_the_panel_and_its_rows_work():
    set_theme(False)
    data = h.fresh_dev_data()
    proc = h.start(extra={"SNOW_LANG": "en"})
    try:
        h.wait_for_log("start, version", proc=proc)
        cursor, (rect, work) = open_panel(proc)
        h.wait_for_log("menu: open", proc=proc)
        left, top, right, bottom = rect
        assert (right - left, bottom - top) == (320, 588), rect
        assert rect == expected_place(cursor, work, 320, 588), (rect, cursor, work)
        # The dark background below the footer (an opaque panel under Wine).
        wait_for_background(rect, True, proc)
        shoot_panel(rect, "menu-dark.png")

        # "Over windows" (main page row 13: 8, 294 + 102, 304 × 34) flips the setting
        # and the panel stays open.
        before = settings(data)
        click(left + 160, top + 294 + 102 + 17)
        h.wait_for_log("menu: OverWindows", proc=proc)
        h.wait_for(lambda: settings(data)["over_windows"] != before["over_windows"], 10,
                   "over_windows flipped in settings.json", proc)
        assert panel_rect() is not None, "the panel closed after a switch"

        # The sound switch inside the fireworks tile (235, 144, 68 × 26): the sound
        # setting, not a show.
        click(left + 290, top + 144 + 13)
        h.wait_for_log("menu: SaluteSound", proc=proc)
        h.wait_for(lambda: settings(data)["salute_sound"] != before["salute_sound"], 10,
                   "salute_sound flipped in settings.json", proc)
        assert "menu: Salute" not in menu_lines(), menu_lines()
        assert panel_rect() is not None, "the panel closed after the sound switch"

        # Escape on the main page closes the panel.
        xdotool("key", "Escape")
        h.wait_for(lambda: panel_rect() is None, 15, "the panel to close on Escape", proc)
        h.wait_for_log("menu: closed", proc=proc)

        # Quit from a fresh panel ends the program with code 0 and takes the icon away.
        _, (rect, _) = open_panel(proc)
        left, top, _, _ = rect
        click(left + 160, top + 294 + 204 + 17)
        assert proc.wait(timeout=30) == 0
        assert "menu: Quit" in menu_lines(), menu_lines()
        h.wait_for(lambda: tray_window() is None, 15, "the tray icon to go")
    finally:
        h.stop(proc)


def check_right_click_on_a_light_taskbar_gives_the_light_panel():
    set_theme(True)
    h.fresh_dev_data()
    proc = h.start(extra={"SNOW_LANG": "en"})
    try:
        h.wait_for_log("start, version", proc=proc)
        # The right button opens the same panel as the left one.
        _, (rect, _) = open_panel(proc, button="3")
        wait_for_background(rect, False, proc)
        shoot_panel(rect, "menu-light.png")
    finally:
        set_theme(False)
        assert h.stop(proc) == 0
