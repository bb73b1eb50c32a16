"""A fatal error of the real program: its line reaches the log, and the process ends at
once, with no "Runtime Error!" box keeping it half alive (mutex, tray icon, windows)."""
import subprocess
import time

import wine_harness as h

FIND_WINDOW = h.TEST_TOOLS / "nivora-find-window.exe"


def snow_window_shown() -> bool:
    out = subprocess.run([h.WINE64, str(FIND_WINDOW), "NivoraSnow"], env=h.wine_env(),
                         capture_output=True, timeout=30)
    return out.returncode == 0


def check_forced_crash_leaves_its_line_and_no_process():
    data = h.fresh_dev_data()
    proc = h.start()
    try:
        h.wait_for_log("start, version", proc=proc)
        h.wait_for(snow_window_shown, 30, "the snow overlay", proc)
        (data / "demo-command").write_text("crash")
        h.wait_for(lambda: any("PANIC: " in h.message_of(l) and "crash asked for by the demo "
                               "command" in l for l in h.log_lines()), 20, "the PANIC line")
        seen = time.monotonic()
        try:
            code = proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            raise AssertionError("nivora.exe still runs 2 s after its PANIC line")
        assert time.monotonic() - seen <= 2.0
        assert code == 3, f"exit code {code}"
        assert not snow_window_shown(), "a window of the program is still there"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
