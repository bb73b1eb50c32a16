"""A notification area that is not ready at start-up: the tray refuses the icon for its
first 5 s (nivora-tray-refuser.exe stands in front of Wine's tray and answers every
request with FALSE), the program keeps offering it once a second, and the icon shows in
Wine's tray within 2 s after the refusals end."""
import subprocess
import time

import wine_harness as h
from check_menu import open_panel, tray_window

REFUSER = h.TEST_TOOLS / "nivora-tray-refuser.exe"
STATUS = h.ROOT / "target" / "e2e-tray-refuser.txt"
NIM_ADD = 0
REFUSE_SECONDS = 5


def windows_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def status_lines() -> list[str]:
    try:
        return STATUS.read_text().splitlines()
    except FileNotFoundError:
        return []


def check_the_icon_arrives_soon_after_a_late_tray():
    h.fresh_dev_data()
    STATUS.unlink(missing_ok=True)
    refuser = subprocess.Popen([h.WINE64, str(REFUSER), str(REFUSE_SECONDS), windows_path(STATUS)],
                               env=h.wine_env())
    proc = None
    try:
        h.wait_for(lambda: "ready 0" in status_lines() or refuser.poll() is not None, 30,
                   "the refusing tray")
        assert refuser.poll() is None, f"the refuser ended with {refuser.returncode}"
        proc = h.start(extra={"SNOW_LANG": "en"})
        h.wait_for_log("tray: the notification area refused the icon", proc=proc)
        assert tray_window() is None, "Wine's tray shows an icon while the tray refuses"

        refuser.wait(REFUSE_SECONDS + 30)
        gone = time.monotonic()
        assert refuser.returncode == 0, refuser.returncode
        h.wait_for(tray_window, 2.0 + 0.5, "the icon in Wine's tray after the refusals", proc)
        print(f"    icon {time.monotonic() - gone:.2f} s after the tray stopped refusing")

        # Offers went out once a second while refused (the first at start-up).
        adds = [int(l.split()[0]) for l in status_lines()
                if len(l.split()) == 2 and l.split()[0].isdigit() and int(l.split()[1]) == NIM_ADD]
        assert len(adds) >= REFUSE_SECONDS - 2, status_lines()
        gaps = [b - a for a, b in zip(adds, adds[1:])]
        assert all(900 <= g <= 1600 for g in gaps), gaps
        lines = [h.message_of(l) for l in h.log_lines() if h.message_of(l).startswith("tray: ")]
        assert len(lines) == 2, lines
        assert lines[0] == "tray: the notification area refused the icon; trying again every second"
        assert lines[1].startswith("tray: icon added, ") and lines[1].endswith(
            " s after the first refusal"), lines

        # The icon that came late works: a click opens the panel.
        open_panel(proc)
        h.wait_for_log("menu: open", proc=proc)
    finally:
        if proc is not None:
            assert h.stop(proc) == 0
        if refuser.poll() is None:
            h.close_tool(refuser, REFUSER)
