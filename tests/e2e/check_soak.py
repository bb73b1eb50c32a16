"""Five real minutes of nivora.exe under Wine with its effects cycling: frost frozen,
wiped and melted, fireworks shows, the New Year countdown, the menu opened, clicked and
closed. The development profile logs what the process holds once a minute (handles,
GDI and USER objects, private bytes); after the first minute none of them may grow by
more than a small allowance."""
import re
import subprocess
import time

import wine_harness as h
from check_menu import click, open_panel, panel_rect

RUN_SECONDS = 300
STEP_SECONDS = 12
# What a minute may add to what the first minute held: a few handles and window-system
# objects come and go with a show's window or the panel; memory moves with what the
# software renderer keeps for the effects that happen to be on at that minute.
ALLOWANCE = {"handles": 40, "gdi": 25, "user": 25, "private_kb": 32 * 1024}
RESOURCES = re.compile(r"resources: handles (\d+), gdi (\d+), user (\d+), private_kb (\d+)")


def xdotool(*args: str) -> None:
    subprocess.run(["xdotool", *args], capture_output=True)


def demo(data, word: str) -> None:
    (data / "demo-command").write_text(word, encoding="utf-8")


def wipe() -> None:
    for y in range(150, 850, 25):
        xdotool("mousemove", "40", str(y))
        time.sleep(0.02)
    xdotool("mousemove", "960", "540")


def resources() -> list[dict[str, int]]:
    rows = []
    for line in h.log_lines():
        m = RESOURCES.search(h.message_of(line))
        if m:
            rows.append(dict(zip(ALLOWANCE, map(int, m.groups()))))
    return rows


def check_five_minutes_of_everything_hold_no_more_than_the_first():
    data = h.fresh_dev_data()
    window = h.start_test_window((760, 440, 400, 200))
    proc = None
    try:
        proc = h.start(extra={"SNOW_LANG": "en"})
        h.wait_for_log("start, version", proc=proc)
        started = time.monotonic()

        def melt():
            # A key typed into a window of Wine's is input the program sees.
            xdotool("mousemove", "960", "540", "click", "1")
            xdotool("key", "a")

        def menu():
            _, (rect, _) = open_panel(proc)
            left, top, _, _ = rect
            click(left + 160, top + 294 + 102 + 17)  # "Over windows"
            time.sleep(0.5)
            xdotool("key", "Escape")
            h.wait_for(lambda: panel_rect() is None, 15, "the panel to close", proc)

        steps = [lambda: demo(data, "freeze"), wipe, melt, lambda: demo(data, "salute"), menu,
                 lambda: demo(data, "freeze"), melt, lambda: demo(data, "midnight"), menu]
        i = 0
        while time.monotonic() - started < RUN_SECONDS:
            assert proc.poll() is None, "nivora.exe ended" + h.last_words(proc)
            steps[i % len(steps)]()
            i += 1
            time.sleep(max(0.0, started + i * STEP_SECONDS - time.monotonic()))

        rows = h.wait_for(lambda: (r := resources()) and len(r) >= 6 and r, 90,
                          "six resource lines", proc)
        print("    " + "; ".join(", ".join(f"{k} {v}" for k, v in r.items()) for r in rows))
        # Wine counts no handles or window-system objects (it answers 0); memory it does.
        assert all(r["private_kb"] > 0 for r in rows), rows
        first = rows[1]  # after the first minute
        for row in rows[2:]:
            for key, allowance in ALLOWANCE.items():
                assert row[key] <= first[key] + allowance, (key, first, row)
        assert h.stop(proc) == 0
    finally:
        if proc:
            h.stop(proc)
        h.close_tool(window)
