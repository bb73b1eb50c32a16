"""The installer: a development build that says so, a silent per-user install, the
hand-over of an update, a silent install over a running copy, a silent install that
waits out a short lock on nivora.exe and gives up on a long one, and an uninstall that
leaves the user's data alone and deletes a locked file at the next restart."""
import os
import pathlib
import shutil
import subprocess

import wine_harness as h

BUILD = h.ROOT / "target" / "windows"
WORK = h.ROOT / "target" / "installer-e2e"
USER_NAME = os.environ.get("USER", "root")
USER = h.PREFIX / "drive_c" / "users" / USER_NAME
INSTALL_DIR = USER / "AppData" / "Local" / "Programs" / "Nivora"
# The installed program as Windows names it (the Start-menu shortcut starts it so).
INSTALLED_EXE = f"C:\\users\\{USER_NAME}\\AppData\\Local\\Programs\\Nivora\\nivora.exe"
SHORTCUT = USER / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" \
    / "Nivora.lnk"
DATA = h.ROAMING / "Nivora"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"
RUNONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"


def cache_value(name: str) -> str:
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} is not in the build's cache")


def version() -> str:
    return cache_value("CMAKE_PROJECT_VERSION")


def setup_exe() -> pathlib.Path:
    # The windows preset is no release: its installer says so in its name.
    name = cache_value("NIVORA_SETUP_NAME")
    assert name == f"Nivora-Setup-{version()}-development.exe", name
    path = BUILD / "installer" / name
    assert path.exists(), "the installer was not built (makensis missing?)"
    return path


def run_installer(args: list[str], timeout: float = 60) -> int:
    # No pipes: a copy that the installer starts would hold them open after it ends.
    return subprocess.run([h.WINE64, str(setup_exe()), *args], env=h.wine_env(dev_profile=False),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=timeout).returncode


def uninstall(wait_for_exe: bool = True):
    uninstaller = INSTALL_DIR / "uninstall.exe"
    if uninstaller.exists():
        # It copies itself away and returns before it has finished: wait for its work.
        subprocess.run([h.WINE64, str(uninstaller), "/S"], env=h.wine_env(dev_profile=False),
                       capture_output=True, timeout=60)
        h.wait_for(lambda: (not wait_for_exe or not (INSTALL_DIR / "nivora.exe").exists())
                   and h.reg_query(UNINSTALL_KEY, "DisplayName") is None
                   and not (INSTALL_DIR / "uninstall.exe").exists(), 30, "the uninstall")


def start_installed(args: list[str] | None = None):
    return subprocess.Popen([h.WINE64, INSTALLED_EXE, *(args or [])],
                            env=h.wine_env(dev_profile=False),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def starts_in_log() -> list[str]:
    return [l for l in h.log_lines(DATA) if h.message_of(l).startswith("start, version")]


def close_every_copy():
    subprocess.run([h.WINE64, "taskkill", "/IM", "nivora.exe"], env=h.wine_env(),
                   capture_output=True, timeout=30)


def utf16(text: str) -> bytes:
    return text.encode("utf-16-le")


def check_development_build_says_so():
    v = version()
    setup = setup_exe().read_bytes()
    assert utf16(f"Nivora {v} setup (development build)") in setup, "installer FileDescription"
    assert utf16(f"{v} (development build)") in setup, "installer ProductVersion"
    exe = h.EXE.read_bytes()
    assert utf16("Nivora - snow and winter atmosphere for Windows (development build)") in exe, \
        "nivora.exe FileDescription"
    assert utf16(f"{v} (development build)") in exe, "nivora.exe ProductVersion"
    # The application manifest carries the project's version.
    assert f'name="Nivora" version="{v}.0"'.encode() in exe, "the manifest's version"


def check_install_update_hand_over_and_uninstall():
    close_every_copy()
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
    assert h.reg_query(UNINSTALL_KEY, "DisplayVersion") == version()
    assert h.reg_query(UNINSTALL_KEY, "QuietUninstallString").endswith('uninstall.exe" /S')

    # The installed program writes its autostart entry.
    old = start_installed()
    try:
        h.wait_for(lambda: len(starts_in_log()) == 1, 30, "the installed copy's start", old)
        h.wait_for(lambda: (h.reg_query(h.RUN_KEY, "Nivora") or "").endswith('Nivora\\nivora.exe"'),
                   15, "the autostart entry", old)

        # The update hand-over: the program starts the installer and ends; the installer
        # waits for it, replaces the executable and starts the new copy.
        installer = subprocess.Popen([h.WINE64, str(setup_exe()), "/S", "nivora-update-now"],
                                     env=h.wine_env(dev_profile=False),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        assert h.stop(old) == 0
        assert installer.wait(60) == 0
        h.wait_for(lambda: len(starts_in_log()) == 2, 30, "the updated copy's start")
    finally:
        h.stop(old)
        close_every_copy()

    # What the user keeps, and the downloads that go with the program.
    (DATA / "keep.txt").write_text("the user's")
    (DATA / "settings.json").write_text("{}")
    updates = DATA / "updates"
    updates.mkdir(exist_ok=True)
    (updates / "Nivora-Setup-9.9.9.exe").write_bytes(b"MZ")
    (updates / "Nivora-Setup-9.9.9.exe.part").write_bytes(b"MZ")
    (updates / "ready.json").write_text('{"version": "9.9.9", "sha256": ""}')

    uninstall()
    assert not (INSTALL_DIR / "uninstall.exe").exists()
    assert not INSTALL_DIR.exists()
    assert not SHORTCUT.exists()
    assert h.reg_query(h.RUN_KEY, "Nivora") is None
    assert not updates.exists(), sorted(p.name for p in updates.iterdir())
    assert (DATA / "keep.txt").exists() and (DATA / "nivora.log").exists()
    assert (DATA / "settings.json").read_text() == "{}"


def check_silent_install_restarts_only_the_installed_copy():
    close_every_copy()
    uninstall()
    shutil.rmtree(DATA, ignore_errors=True)
    h.reg_delete(h.RUN_KEY, "Nivora")
    assert run_installer(["/S"]) == 0
    h.fresh_dev_data()
    developer = h.start()  # a developer's build, from the build tree
    installed = None
    try:
        h.wait_for_log("start, version", proc=developer)
        # Only the developer's copy runs: a silent install leaves it alone and, as the
        # installed program was not running, starts nothing.
        assert run_installer(["/S"]) == 0

        # With the installed copy running too, as a package manager's upgrade finds it:
        # that copy is closed, replaced and started again.
        installed = start_installed()
        h.wait_for(lambda: len(starts_in_log()) == 1, 30, "the installed copy's start", installed)
        assert run_installer(["/S"]) == 0
        h.wait_for(lambda: installed.poll() is not None, 30, "the installed copy's end")
        assert installed.returncode == 0
        h.wait_for(lambda: len(starts_in_log()) == 2, 30, "the new copy's start")
        # By now a close asked of the developer's copy by either install would have
        # ended it long ago.
        assert developer.poll() is None, "the installer closed the developer's copy"
        assert len(starts_in_log()) == 2, starts_in_log()
    finally:
        h.stop(developer)
        close_every_copy()
        if installed:
            h.stop(installed)
    uninstall()
    h.reg_delete(h.RUN_KEY, "Nivora")


def windows_path(path: pathlib.Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def build_locker(path: str, locked: pathlib.Path, release: pathlib.Path) -> pathlib.Path:
    """A tiny Windows program (made with makensis, which the build has anyway) that opens
    `path` without sharing its deletion, says so in `locked`, and holds it until
    `release` appears (60 s at most)."""
    script = WORK / "locker.nsi"
    script.write_text(f'''Unicode true
Target amd64-unicode
RequestExecutionLevel user
SilentInstall silent
OutFile "{WORK / 'locker.exe'}"
Function .onInit
  FileOpen $0 "{path}" r
  FileOpen $1 "{windows_path(locked)}" w
  FileClose $1
  StrCpy $2 0
  loop:
    IfFileExists "{windows_path(release)}" done
    Sleep 100
    IntOp $2 $2 + 1
    IntCmp $2 600 done loop done
  done:
  FileClose $0
  Abort
FunctionEnd
Section
SectionEnd
''')
    subprocess.run(["makensis", "-V1", str(script)], check=True, capture_output=True)
    return WORK / "locker.exe"


def pending_deletions() -> str:
    out = subprocess.run([h.WINE64, "reg", "query", SESSION_MANAGER, "/v",
                          "PendingFileRenameOperations"], env=h.wine_env(),
                         capture_output=True, text=True, errors="replace")
    return out.stdout


def check_locked_file_is_deleted_at_restart():
    close_every_copy()
    uninstall()
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    assert run_installer(["/S"]) == 0
    locked, release = WORK / "locked", WORK / "release"
    locker = subprocess.Popen([h.WINE64, str(build_locker(INSTALLED_EXE, locked, release))],
                              env=h.wine_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        h.wait_for(lambda: locked.exists(), 30, "the locker's hold on nivora.exe")
        uninstall(wait_for_exe=False)
        # Everything else is gone; the locked file stays, marked for deletion at the
        # next restart (or, where that needs rights a per-user uninstaller lacks, at
        # the next sign-in).
        assert (INSTALL_DIR / "nivora.exe").exists(), "the locked file was deleted after all?"
        assert not SHORTCUT.exists()
        at_restart = "Programs\\Nivora\\nivora.exe" in pending_deletions()
        at_sign_in = "Programs\\Nivora\\nivora.exe" in (h.reg_query(RUNONCE_KEY,
                                                                    "NivoraUninstall") or "")
        assert at_restart or at_sign_in, pending_deletions()
    finally:
        release.write_text("")
        try:
            locker.wait(30)
        except subprocess.TimeoutExpired:
            locker.kill()
        subprocess.run([h.WINE64, "reg", "delete", SESSION_MANAGER, "/v",
                        "PendingFileRenameOperations", "/f"], env=h.wine_env(),
                       capture_output=True)
        h.reg_delete(RUNONCE_KEY, "NivoraUninstall")
        shutil.rmtree(INSTALL_DIR, ignore_errors=True)
        shutil.rmtree(WORK, ignore_errors=True)


HOLD_FILE = BUILD / "tests" / "win32" / "nivora-hold-file.exe"
# The installer's retries on a nivora.exe in use: 25 more tries 200 ms apart.
RETRY_WINDOW_S = 25 * 0.2


def hold_exclusively(path: str, seconds: float, held: pathlib.Path) -> subprocess.Popen:
    """Opens `path` sharing nothing for `seconds`, and returns once it is held."""
    assert HOLD_FILE.exists(), "nivora-hold-file.exe was not built"
    locker = subprocess.Popen([h.WINE64, str(HOLD_FILE), "--exclusive", path,
                               str(int(seconds * 1000)), "-", windows_path(held)],
                              env=h.wine_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    h.wait_for(lambda: held.exists(), 30, "the exclusive hold on nivora.exe", locker)
    return locker


def check_silent_install_waits_out_a_short_lock_and_gives_up_on_a_long_one():
    close_every_copy()
    uninstall()
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    assert run_installer(["/S"]) == 0
    exe = INSTALL_DIR / "nivora.exe"
    new = exe.read_bytes()
    old = b"MZ the copy installed before"
    locker = None
    try:
        # Released within the retry window (the installer starts while it is held): the
        # overwrite succeeds on a later try, without a question in a silent install.
        exe.write_bytes(old)
        held = WORK / "held-short"
        locker = hold_exclusively(INSTALLED_EXE, 2, held)
        assert run_installer(["/S"]) == 0
        assert exe.read_bytes() == new, "the new nivora.exe is not in place"
        assert locker.wait(30) == 0

        # Held well past the window: the installer fails ("nivora.exe is in use",
        # exit code 2 for a script's abort) and the old file is left as it was.
        exe.write_bytes(old)
        held = WORK / "held-long"
        locker = hold_exclusively(INSTALLED_EXE, RETRY_WINDOW_S + 10, held)
        assert run_installer(["/S"]) == 2
        assert locker.poll() is None, "the lock ended before the installer gave up"
        assert locker.wait(30) == 0
        assert exe.read_bytes() == old, "the installer changed the locked file"
    finally:
        if locker and locker.poll() is None:
            try:
                locker.wait(30)
            except subprocess.TimeoutExpired:
                locker.kill()
        uninstall()
        shutil.rmtree(WORK, ignore_errors=True)
