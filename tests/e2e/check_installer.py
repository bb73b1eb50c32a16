"""The installer: a silent per-user install, the hand-over of an update, and an
uninstall that leaves the user's data alone."""
import os
import pathlib
import subprocess

import wine_harness as h

BUILD = h.ROOT / "target" / "windows"
USER = h.PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")
INSTALL_DIR = USER / "AppData" / "Local" / "Programs" / "Nivora"
SHORTCUT = USER / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" \
    / "Nivora.lnk"
DATA = h.ROAMING / "Nivora"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"


def setup_exe() -> pathlib.Path:
    found = sorted((BUILD / "installer").glob("Nivora-Setup-*.exe"))
    assert found, "the installer was not built (makensis missing?)"
    return found[-1]


def run_installer(args: list[str], timeout: float = 60) -> int:
    return subprocess.run([h.WINE64, str(setup_exe()), *args], env=h.wine_env(dev_profile=False),
                          capture_output=True, timeout=timeout).returncode


def uninstall():
    uninstaller = INSTALL_DIR / "uninstall.exe"
    if uninstaller.exists():
        # It copies itself away and returns before it has finished: wait for its work.
        subprocess.run([h.WINE64, str(uninstaller), "/S"], env=h.wine_env(dev_profile=False),
                       capture_output=True, timeout=60)
        h.wait_for(lambda: not (INSTALL_DIR / "nivora.exe").exists()
                   and h.reg_query(UNINSTALL_KEY, "DisplayName") is None, 30, "the uninstall")


def start_installed(args: list[str] | None = None):
    return subprocess.Popen([h.WINE64, str(INSTALL_DIR / "nivora.exe"), *(args or [])],
                            env=h.wine_env(dev_profile=False),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def starts_in_log() -> list[str]:
    return [l for l in h.log_lines(DATA) if h.message_of(l).startswith("start, version")]


def check_install_update_hand_over_and_uninstall():
    uninstall()
    # The user's data from before, which the uninstall must keep.
    DATA.mkdir(parents=True, exist_ok=True)
    (DATA / "nivora.log").unlink(missing_ok=True)
    h.reg_delete(h.RUN_KEY, "Nivora")

    assert run_installer(["/S"]) == 0
    assert (INSTALL_DIR / "nivora.exe").exists()
    assert (INSTALL_DIR / "uninstall.exe").exists()
    assert SHORTCUT.exists()
    assert h.reg_query(UNINSTALL_KEY, "DisplayName") == "Nivora"
    assert h.reg_query(UNINSTALL_KEY, "DisplayVersion") == setup_exe().stem.split("-")[-1]
    assert h.reg_query(UNINSTALL_KEY, "QuietUninstallString").endswith('uninstall.exe" /S')

    # The installed program writes its autostart entry.
    old = start_installed()
    new = None
    try:
        h.wait_for(lambda: len(starts_in_log()) == 1, 30, "the installed copy's start", old)
        assert (h.reg_query(h.RUN_KEY, "Nivora") or "").endswith('Nivora\\nivora.exe"')

        # The update hand-over: the program starts the installer and ends; the installer
        # waits for it, replaces the executable and starts the new copy.
        installer = subprocess.Popen([h.WINE64, str(setup_exe()), "/S", "nivora-update-now"],
                                     env=h.wine_env(dev_profile=False),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert h.stop(old) == 0
        assert installer.wait(60) == 0
        h.wait_for(lambda: len(starts_in_log()) == 2, 30, "the updated copy's start")
        (DATA / "keep.txt").write_text("the user's")
    finally:
        h.stop(old)
        subprocess.run([h.WINE64, "taskkill", "/IM", "nivora.exe"], env=h.wine_env(),
                       capture_output=True, timeout=15)

    uninstall()
    assert not (INSTALL_DIR / "uninstall.exe").exists()
    assert not INSTALL_DIR.exists()
    assert not SHORTCUT.exists()
    assert h.reg_query(h.RUN_KEY, "Nivora") is None
    assert (DATA / "keep.txt").exists() and (DATA / "nivora.log").exists()
