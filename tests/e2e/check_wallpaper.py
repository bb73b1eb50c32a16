"""The live wallpaper: nivora.exe draws the night village into the desktop's wallpaper
layer. Wine has no desktop shell, so a stand-in (nivora-fake-shell.exe) provides the
"Progman" window and its "WorkerW" layer; the village is judged by pixels. Without the
stand-in the development profile says there is no layer and the program runs on."""
import json
import subprocess
import time

import wine_harness as h

FAKE_SHELL = h.TEST_TOOLS / "nivora-fake-shell.exe"
STATUS = h.ROOT / "target" / "e2e-wallpaper-shell.txt"
PERF = h.ROOT / "target" / "e2e-wallpaper-perf.csv"


def windows_path(path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def mean(shot, cx, cy, r=4) -> tuple[float, float, float]:
    w, hgt, px = shot
    total = [0, 0, 0]
    n = 0
    for y in range(max(cy - r, 0), min(cy + r + 1, hgt)):
        for x in range(max(cx - r, 0), min(cx + r + 1, w)):
            i = (y * w + x) * 3
            for c in range(3):
                total[c] += px[i + c]
            n += 1
    return tuple(t / n for t in total)


def luma(rgb) -> float:
    return 0.3 * rgb[0] + 0.6 * rgb[1] + 0.1 * rgb[2]


def photo_to_screen(w: int, hgt: int, x: float, y: float) -> tuple[int, int]:
    """Where the wallpaper's crop puts a point of the 2560 x 1440 photo (16:9 and wider)."""
    s = max(w / 2560, hgt / 1440)
    vw = w / s
    ex = max(2560 - vw, 0)
    cx = min(ex, max(520 - vw / 2, 0)) if vw < 1700 else min(max(min(2345 - vw, ex), ex / 2),
                                                               max(ex / 2, 440))
    cy = min(max(1440 - hgt / s, 0) / 2, 89)
    return int((x - cx) * s), int((y - cy) * s)


def write_settings(**values) -> None:
    data = h.fresh_dev_data()
    data.mkdir(parents=True, exist_ok=True)
    # Snow and frost off: the village alone is judged.
    settings = {"enabled": False, "frost": False, "wallpaper": True, "autostart": False}
    settings.update(values)
    (data / "settings.json").write_text(json.dumps(settings, indent=2) + "\n")


def shell_children() -> int | None:
    try:
        line = STATUS.read_text().strip()
    except FileNotFoundError:
        return None
    parts = line.split()
    return int(parts[1]) if len(parts) == 2 and parts[0] == "children" else None


def check_wallpaper_draws_the_village_into_the_layer_and_leaves_cleanly():
    write_settings()
    STATUS.unlink(missing_ok=True)
    PERF.unlink(missing_ok=True)
    shell = subprocess.Popen([h.WINE64, str(FAKE_SHELL), windows_path(STATUS)],
                             env=h.wine_env())
    proc = None
    try:
        h.wait_for(lambda: shell_children() == 0, 30, "the stand-in shell")
        proc = h.start(extra={"SNOW_PERF": windows_path(PERF)})
        errors = h.StderrLines(proc)
        h.wait_for(lambda: shell_children() == 1, 60, "the wallpaper window in the layer", proc)

        w, hgt, _ = h.screenshot()
        moon = photo_to_screen(w, hgt, 2260, 182)
        sky = photo_to_screen(w, hgt, 1500, 120)
        lamp = photo_to_screen(w, hgt, 440, 880)  # the cottage's middle window

        def village():
            shot = h.screenshot()
            m, s, l = mean(shot, *moon), mean(shot, *sky), mean(shot, *lamp)
            return (luma(m) > 190 and luma(s) < 90 and l[0] > 150 and l[0] > l[2] + 50), (m, s, l)

        started = time.monotonic()
        seen = None
        while time.monotonic() - started < 60:
            ok, seen = village()
            if ok:
                break
            time.sleep(1)
        else:
            raise AssertionError(f"no village after 60 s: moon {seen[0]}, sky {seen[1]}, lamp {seen[2]}; "
                                 f"standard error: {errors.lines()}")
        print(f"    village after {time.monotonic() - started:.0f} s: moon {tuple(round(v) for v in seen[0])}"
              f" at {moon}, sky {tuple(round(v) for v in seen[1])}, lamp {tuple(round(v) for v in seen[2])}")
        h.save_screen("wallpaper.png")
        # The development profile's performance file has a row for every wallpaper frame.
        rows = PERF.read_text().splitlines()
        assert rows[0] == "t_ms,thread,interval_ms,work_ms,frost_ms,salute_ms,snow_ms", rows[:1]
        wallpaper_rows = [r for r in rows[1:] if r.split(",")[1:2] == ["wallpaper"]]
        assert len(wallpaper_rows) >= 10, len(wallpaper_rows)
        assert all(r.endswith(",0.00,0.00,0.00") for r in wallpaper_rows), wallpaper_rows[:3]
        # Closing stops the wallpaper thread and joins it: the process ends well and its
        # window leaves the layer. The stand-in shell counts the layer's windows every
        # 100 ms, so its count may trail the end of the process by a tick or two.
        code = h.stop(proc)
        proc = None
        assert code == 0, code
        h.wait_for(lambda: shell_children() == 0, 5, "the wallpaper window to leave the layer")
    finally:
        if proc is not None:
            h.stop(proc)
        h.close_tool(shell, FAKE_SHELL)


def check_without_a_desktop_layer_the_program_runs_on():
    write_settings()
    proc = h.start()
    errors = h.StderrLines(proc)
    try:
        h.wait_for(lambda: "[wallpaper] no desktop layer" in errors.lines(), 30, "the no-layer line", proc)
        h.wait_for_log("start, version", proc=proc)
        assert proc.poll() is None
    finally:
        assert h.stop(proc) == 0
