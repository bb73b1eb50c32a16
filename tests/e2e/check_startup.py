"""Start-up, settings, single instance and autostart of the real program."""
import shutil
import time

import wine_harness as h

DEFAULT_SETTINGS = (
    b'{\n'
    b'  "autostart": true,\n'
    b'  "enabled": true,\n'
    b'  "frost": true,\n'
    b'  "frost_after": 5,\n'
    b'  "intensity": "medium",\n'
    b'  "over_windows": false,\n'
    b'  "salute_sound": true,\n'
    b'  "screenshots": false,\n'
    b'  "wallpaper": false\n'
    b'}'
)


def check_first_start_writes_defaults_and_log():
    data = h.fresh_dev_data()
    proc = h.start()
    try:
        h.wait_for(lambda: (data / "settings.json").exists(), 30, "settings.json", proc)
        h.wait_for_log("start, version 1.0.4", proc=proc)
        assert (data / "settings.json").read_bytes() == DEFAULT_SETTINGS
        assert h.message_of(h.log_lines()[0]) == "start, version 1.0.4", h.log_lines()
        assert not (data / "settings.json.tmp").exists()
    finally:
        assert h.stop(proc) == 0


def check_second_start_hands_over_and_exits():
    h.fresh_dev_data()
    first = h.start()
    try:
        h.wait_for_log("start, version 1.0.4", proc=first)
        started = time.monotonic()
        second = h.start()
        code = second.wait(timeout=10)
        assert code == 0, f"second instance exit code {code}"
        assert time.monotonic() - started < 10
        # The running copy was asked to open its menu.
        h.wait_for_log("menu: open", timeout=10, proc=first)
        assert sum(1 for l in h.log_lines() if "start, version" in l) == 1
    finally:
        assert h.stop(first) == 0


def check_installed_build_writes_quoted_autostart_path():
    h.reg_delete(h.RUN_KEY, "Nivora")
    h.fresh_dev_data()
    # A copy run from the build tree is a development build: no Run entry.
    proc = h.start()
    try:
        h.wait_for_log("start, version", proc=proc)
    finally:
        h.stop(proc)
    assert h.reg_query(h.RUN_KEY, "Nivora") is None

    installed = h.PREFIX / "drive_c" / "NivoraE2E"
    shutil.rmtree(installed, ignore_errors=True)
    installed.mkdir(parents=True)
    shutil.copy2(h.EXE, installed / "nivora.exe")
    h.fresh_dev_data()
    proc = h.start(installed / "nivora.exe")
    try:
        h.wait_for_log("start, version", proc=proc)
        value = h.wait_for(lambda: h.reg_query(h.RUN_KEY, "Nivora"), 10, "the Run value", proc)
        assert value == '"C:\\NivoraE2E\\nivora.exe"', value
    finally:
        h.stop(proc)
        h.reg_delete(h.RUN_KEY, "Nivora")
        shutil.rmtree(installed, ignore_errors=True)
