"""Starting nivora.exe under the project's Wine prefix and watching what it does.

The end-to-end checks and `make run` use this. Every wait has a deadline and polls;
nothing here sleeps a fixed time to wait for behaviour.
"""
from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", ROOT / "target" / "wineprefix"))
WINE64 = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
EXE = ROOT / "target" / "windows" / "src" / "win32" / "nivora.exe"
ROAMING = PREFIX / "drive_c" / "users" / os.environ.get("USER", "root") / "AppData" / "Roaming"
DEV_DATA = ROAMING / "Snowquill-dev"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def wine_env(extra: dict[str, str] | None = None, dev_profile: bool = True) -> dict[str, str]:
    env = dict(os.environ)
    env.update(WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("SNOW_DEV_PROFILE", None)
    if dev_profile:
        env["SNOW_DEV_PROFILE"] = "1"
    env.update(extra or {})
    return env


def fresh_dev_data() -> pathlib.Path:
    """The development profile's data folder, emptied: each check starts like a first run."""
    shutil.rmtree(DEV_DATA, ignore_errors=True)
    return DEV_DATA


def start(exe: pathlib.Path = EXE, args: list[str] | None = None, **env_kw) -> subprocess.Popen:
    return subprocess.Popen([WINE64, str(exe), *(args or [])], env=wine_env(**env_kw),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def log_lines(data: pathlib.Path = DEV_DATA) -> list[str]:
    try:
        return (data / "nivora.log").read_text(encoding="utf-8", errors="replace").splitlines()
    except FileNotFoundError:
        return []


def message_of(line: str) -> str:
    """The message of a log line, without its two time stamps."""
    parts = line.split(" ", 2)
    return parts[2] if len(parts) == 3 else ""


def wait_for(predicate, timeout: float, what: str, proc: subprocess.Popen | None = None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"nivora.exe ended (code {proc.returncode}) before {what}")
        time.sleep(0.05)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def wait_for_log(text: str, timeout: float = 20.0, data: pathlib.Path = DEV_DATA,
                 proc: subprocess.Popen | None = None) -> str:
    """Waits until a log message contains `text`; returns that line."""
    def found():
        return next((l for l in log_lines(data) if text in message_of(l)), None)
    return wait_for(found, timeout, f"log line {text!r}", proc)


def stop(proc: subprocess.Popen, timeout: float = 15.0) -> int:
    """Asks the running copy to close (WM_CLOSE to its windows) and waits for its exit."""
    if proc.poll() is None:
        subprocess.run([WINE64, "taskkill", "/IM", "nivora.exe"], env=wine_env(),
                       capture_output=True, timeout=timeout)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise AssertionError("nivora.exe did not close when asked")
    return proc.returncode


def reg_query(key: str, value: str) -> str | None:
    out = subprocess.run([WINE64, "reg", "query", key, "/v", value], env=wine_env(),
                         capture_output=True, text=True, errors="replace")
    for line in out.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[0] == value and fields[1].startswith("REG_"):
            return fields[2]
    return None


def reg_delete(key: str, value: str) -> None:
    subprocess.run([WINE64, "reg", "delete", key, "/v", value, "/f"], env=wine_env(),
                   capture_output=True)


def main(argv: list[str]) -> int:
    """`wine_harness.py run`: start nivora.exe in the development profile and wait until
    it has closed (make run)."""
    if argv[1:2] != ["run"]:
        print("usage: wine_harness.py run", file=sys.stderr)
        return 2
    proc = subprocess.Popen([WINE64, str(EXE)], env=wine_env())
    wait_for_log("start, version", 30, proc=proc)
    print(f"nivora.exe is running on display {os.environ.get('DISPLAY')}; "
          f"log: {DEV_DATA / 'nivora.log'}")
    return proc.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
