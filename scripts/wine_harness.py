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
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", ROOT / "target" / "wineprefix"))
WINE64 = "/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else "wine64"
EXE = ROOT / "target" / "windows" / "src" / "win32" / "nivora.exe"
ROAMING = PREFIX / "drive_c" / "users" / os.environ.get("USER", "root") / "AppData" / "Roaming"
DEV_DATA = ROAMING / "Snowquill-dev"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
TEST_TOOLS = ROOT / "target" / "windows" / "tests" / "win32"
TEST_WINDOW = TEST_TOOLS / "nivora-test-window.exe"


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
            raise AssertionError(f"nivora.exe ended (code {proc.returncode}) before {what}"
                                 f"{last_words(proc)}")
        time.sleep(0.05)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}")


def last_words(proc: subprocess.Popen) -> str:
    """What a program that ended unexpectedly last wrote to its standard error (when a
    StderrLines reads it) and to its log, for the failure's message."""
    reader = getattr(proc, "stderr_reader", None)
    if reader:
        reader.thread.join(1.0)  # the pipe's last lines, once the program has closed it
    said = reader.lines()[-20:] if reader else []
    logged = log_lines()[-10:]
    return (f"; standard error: {said}" if reader else "") + f"; log: {logged}"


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


class StderrLines:
    """The standard error lines of a program started with `start`, each with the time it
    arrived, read on a thread of their own so that the program never blocks on the pipe."""

    def __init__(self, proc: subprocess.Popen):
        self.timed: list[tuple[float, str]] = []
        proc.stderr_reader = self
        self.thread = threading.Thread(target=self._read, args=(proc,), daemon=True)
        self.thread.start()

    def _read(self, proc: subprocess.Popen) -> None:
        for raw in proc.stderr:
            self.timed.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n")))

    def lines(self) -> list[str]:
        return [line for _, line in self.timed]

    def when(self, text: str) -> float | None:
        """When the first line containing `text` arrived."""
        return next((t for t, line in self.timed if text in line), None)


def start_test_window(rect: tuple[int, int, int, int]) -> subprocess.Popen:
    """A plain window of Wine's at (left, top, width, height): something to snow on, to
    type into or to see dimmed."""
    return subprocess.Popen([WINE64, str(TEST_WINDOW), *map(str, rect)], env=wine_env())


def close_tool(proc: subprocess.Popen, exe: pathlib.Path = TEST_WINDOW) -> None:
    """Closes a helper program started for a check and waits for it to end."""
    subprocess.run([WINE64, "taskkill", "/IM", exe.name], env=wine_env(), capture_output=True)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()


def screenshot() -> tuple[int, int, bytes]:
    """The whole X screen as (width, height, RGB bytes)."""
    out = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    geometry = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
    dims = next(l for l in geometry.splitlines() if "dimensions:" in l).split()[1]
    w, hgt = (int(v) for v in dims.split("x"))
    assert len(out) == w * hgt * 3, (len(out), w, hgt)
    return w, hgt, out


def count(shot, x0: int, y0: int, x1: int, y1: int, test, step: int = 1) -> int:
    """Pixels of the rectangle (every `step`-th in each direction) that pass test(r, g, b)."""
    w, _, px = shot
    n = 0
    for y in range(y0, y1, step):
        row = px[(y * w + x0) * 3:(y * w + x1) * 3]
        for i in range(0, len(row), 3 * step):
            if test(row[i], row[i + 1], row[i + 2]):
                n += 1
    return n


def share(shot, x0: int, y0: int, x1: int, y1: int, test, step: int = 1) -> float:
    """The part of the pixels `count` looks at that pass test(r, g, b)."""
    seen = len(range(y0, y1, step)) * len(range(0, x1 - x0, step))
    return count(shot, x0, y0, x1, y1, test, step) / max(seen, 1)


def save_screen(name: str) -> None:
    """A picture of the screen into the checks' output folder, when one is asked for."""
    if os.environ.get("NIVORA_E2E_SHOTS"):
        subprocess.run(["import", "-window", "root",
                        os.path.join(os.environ["NIVORA_E2E_SHOTS"], name)])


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
