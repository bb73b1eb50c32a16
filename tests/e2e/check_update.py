"""A whole update of the installed program, from the web site to the new copy.

The same sources are built twice into target/windows-e2e: the running version and a
newer one, both pointing at a loopback HTTPS site (with a test CA trusted in the Wine
prefix for the duration of the check) and trusting an update key made for this run.
Only the files that the version and the deployment settings reach are compiled again.
The build checks for updates one second after start-up instead of two minutes (a build
setting that release builds refuse); besides the site and the key, that is all that
sets it apart from a release, apart from the key notice every non-release build logs.

The installed old copy downloads the newer installer named by the signed manifest and
checks it; a copy with one byte changed, on the site or on disk, is never started. At
its next start the old copy starts the installer and ends with 0; the installer
replaces it and starts the new copy with "--after-update". The uninstaller leaves no
program files, shortcut or autostart value behind.
"""
import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import wine_harness as h

OLD_VERSION = "1.0.4"
NEW_VERSION = "1.0.5"
BUILD = h.ROOT / "target" / "windows-e2e"
WORK = h.ROOT / "target" / "update-e2e"
SITE = WORK / "site"
SIGN = h.ROOT / "target" / "native" / "tools" / "sign" / "nivora-sign"
TRUST_TOOL = h.ROOT / "target" / "windows" / "tests" / "win32" / "nivora-trust-ca.exe"

USER = h.PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")
INSTALL_DIR = USER / "AppData" / "Local" / "Programs" / "Nivora"
SHORTCUT = USER / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" \
    / "Nivora.lnk"
DATA = h.ROAMING / "Nivora"
UPDATES = DATA / "updates"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"
DOWNLOAD_PATH = f"/download/Nivora-Setup-{NEW_VERSION}.exe"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                   "ALL_PROXY")


def run(args: list, what: str, **kw) -> subprocess.CompletedProcess:
    out = subprocess.run([str(a) for a in args], capture_output=True, text=True,
                         errors="replace", **kw)
    if out.returncode != 0:
        raise AssertionError(f"{what} failed ({out.returncode}):\n"
                             f"{(out.stdout + out.stderr)[-3000:]}")
    return out


def wine_env() -> dict[str, str]:
    env = h.wine_env(dev_profile=False)
    # Loopback must not go through a proxy taken from the environment.
    for name in PROXY_VARIABLES:
        env.pop(name, None)
    return env


# --- The loopback site ---------------------------------------------------------------

def make_pki(folder: pathlib.Path) -> None:
    """A CA made for this run and a certificate for localhost signed by it (Wine's
    WinHTTP matches DNS names only, not addresses)."""
    folder.mkdir(parents=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *ec, "-keyout", folder / "ca.key", "-out", folder / "ca.pem",
         "-days", "2", "-subj", "/CN=Nivora Update Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], "the test CA")
    run(["openssl", "req", *ec, "-keyout", folder / "site.key", "-out", folder / "site.csr",
         "-subj", "/CN=localhost"], "the site's key")
    (folder / "site.ext").write_text("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                     "extendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", folder / "site.csr", "-CA", folder / "ca.pem",
         "-CAkey", folder / "ca.key", "-CAcreateserial", "-out", folder / "site.pem",
         "-days", "2", "-extfile", folder / "site.ext"], "the site's certificate")


def start_site(pki: pathlib.Path) -> tuple[subprocess.Popen, str]:
    SITE.mkdir(parents=True)
    server = subprocess.Popen(
        ["python3", str(h.ROOT / "tests" / "maintenance" / "loopback_server.py"), "--dir",
         str(SITE), "--cert", str(pki / "site.pem"), "--key", str(pki / "site.key"),
         "--lifetime", "3600"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    port = h.wait_for(lambda: (SITE / "port").exists() and (SITE / "port").read_text(), 20,
                      "the loopback site's port", server)
    return server, f"https://localhost:{port}"


def serve(installer: str) -> None:
    routes = {"/version.json": {"file": "version.json"}, DOWNLOAD_PATH: {"file": installer}}
    tmp = SITE / "routes.json.tmp"
    tmp.write_text(json.dumps(routes))
    tmp.replace(SITE / "routes.json")


def requests(path: str) -> list[str]:
    """The paths (with their queries) of the site's requests for `path`."""
    try:
        lines = (SITE / "requests.jsonl").read_text().splitlines()
    except FileNotFoundError:
        return []
    paths = [json.loads(line)["path"] for line in lines]
    return [p for p in paths if p.split("?", 1)[0] == path]


# --- The two builds ------------------------------------------------------------------

def build_setup(version: str, origin: str, public_key: pathlib.Path) -> pathlib.Path:
    """The installer of <version> from target/windows-e2e, copied into the work folder as
    Nivora-Setup-<version>.exe."""
    env = dict(os.environ)
    if shutil.which("ccache"):
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
        env.setdefault("CMAKE_C_COMPILER_LAUNCHER", "ccache")
    run(["cmake", "-S", h.ROOT, "-B", BUILD, "-G", "Ninja",
         "--toolchain", h.ROOT / "cmake" / "mingw-w64.cmake", "-DCMAKE_BUILD_TYPE=Release",
         f"-DNIVORA_VERSION_OVERRIDE={version}", f"-DNIVORA_SITE_ORIGIN_RU={origin}",
         f"-DNIVORA_SITE_ORIGIN_EN={origin}", f"-DNIVORA_REPORT_ORIGIN={origin}",
         f"-DNIVORA_UPDATE_PUBLIC_KEY_FILE={public_key}",
         "-DNIVORA_UPDATE_FIRST_CHECK_SECONDS=1"], f"configuring {version}", env=env)
    run(["cmake", "--build", BUILD, "--target", "nivora-setup", "-j",
         os.environ.get("JOBS", "2")], f"building {version}", env=env)
    # These builds are no release: their installers carry the development name, which
    # the site serves under the release's download path.
    name = cache_value("NIVORA_SETUP_NAME")
    assert name == f"Nivora-Setup-{version}-development.exe", name
    setup = WORK / f"Nivora-Setup-{version}.exe"
    shutil.copyfile(BUILD / "installer" / name, setup)
    return setup


def cache_value(name: str) -> str:
    for line in (BUILD / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} is not in the build's cache")


def sign_tool() -> pathlib.Path:
    if not SIGN.exists():
        run(["cmake", "--preset", "native"], "configuring the native build", cwd=h.ROOT)
        run(["cmake", "--build", "--preset", "native", "--target", "nivora-sign"],
            "building nivora-sign", cwd=h.ROOT)
    return SIGN


# --- The installed program -----------------------------------------------------------

def install(setup: pathlib.Path) -> None:
    subprocess.run([h.WINE64, str(setup), "/S"], env=wine_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=90, check=True)


def uninstall() -> None:
    uninstaller = INSTALL_DIR / "uninstall.exe"
    if uninstaller.exists():
        # It closes a running copy, copies itself away and returns before it has
        # finished: wait for its work.
        subprocess.run([h.WINE64, str(uninstaller), "/S"], env=wine_env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=90)
        h.wait_for(lambda: not (INSTALL_DIR / "nivora.exe").exists()
                   and h.reg_query(UNINSTALL_KEY, "DisplayName") is None, 60, "the uninstall")


def start_installed() -> subprocess.Popen:
    return subprocess.Popen([h.WINE64, str(INSTALL_DIR / "nivora.exe")], env=wine_env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def starts() -> list[str]:
    return [h.message_of(l) for l in h.log_lines(DATA)
            if h.message_of(l).startswith("start, version")]


def close_every_copy() -> None:
    subprocess.run([h.WINE64, "taskkill", "/IM", "nivora.exe"], env=wine_env(),
                   capture_output=True, timeout=30)


def command_lines() -> list[list[str]]:
    """The command lines of the processes of this Wine prefix; Wine shows a process
    that a Windows program created under its Windows path with its arguments."""
    wanted = f"WINEPREFIX={h.PREFIX}".encode()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if wanted not in (entry / "environ").read_bytes().split(b"\0"):
                continue
            args = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        found.append([a.decode(errors="replace") for a in args if a])
    return found


def sha256(path: pathlib.Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def with_one_byte_changed(source: pathlib.Path, target: pathlib.Path) -> None:
    data = bytearray(source.read_bytes())
    data[len(data) // 2] ^= 0x01
    target.write_bytes(bytes(data))


def ready_record():
    try:
        return json.loads((UPDATES / "ready.json").read_text())
    except (FileNotFoundError, ValueError):
        return None


def what_the_site_and_the_program_saw() -> str:
    """The site's requests, the downloads folder and the end of the log: what a failed
    step needs to be understood, gathered before the clean-up removes it."""
    try:
        asked = [json.loads(line)["path"]
                 for line in (SITE / "requests.jsonl").read_text().splitlines()]
    except FileNotFoundError:
        asked = []
    files = sorted(p.name for p in UPDATES.iterdir()) if UPDATES.exists() else None
    log = "\n".join(h.log_lines(DATA)[-30:])
    return f"site requests: {asked}\nupdates folder: {files}\nnivora.log ends:\n{log}"


# --- The check -----------------------------------------------------------------------

def check_update_from_the_site_to_the_new_copy():
    assert TRUST_TOOL.exists(), f"{TRUST_TOOL} is missing (the windows build makes it)"
    close_every_copy()
    uninstall()
    shutil.rmtree(WORK, ignore_errors=True)
    shutil.rmtree(DATA, ignore_errors=True)
    h.reg_delete(h.RUN_KEY, "Nivora")
    WORK.mkdir(parents=True)

    make_pki(WORK / "pki")
    server, origin = start_site(WORK / "pki")
    trusted = None
    try:
        keys = WORK / "keys"
        keys.mkdir()
        run([sign_tool(), "keygen", keys / "test.pem", keys / "test-public.pem"], "keygen")
        old_setup = build_setup(OLD_VERSION, origin, keys / "test-public.pem")
        new_setup = build_setup(NEW_VERSION, origin, keys / "test-public.pem")
        shutil.copyfile(new_setup, SITE / new_setup.name)
        with_one_byte_changed(new_setup, SITE / "tampered.exe")
        run([SIGN, "manifest", "--key", keys / "test.pem", "--public", keys / "test-public.pem",
             "--prefix", cache_value("NIVORA_UPDATE_SIGNED_PREFIX"), "--origin", origin,
             "--version", NEW_VERSION,
             "--url", origin + DOWNLOAD_PATH, "--installer", new_setup,
             "--out", SITE / "version.json"], "signing the manifest")

        trusted = "Z:" + str(WORK / "pki" / "ca.pem")
        run([h.WINE64, TRUST_TOOL, "add", trusted], "trusting the test CA", env=wine_env())

        install(old_setup)
        assert h.reg_query(UNINSTALL_KEY, "DisplayVersion") == OLD_VERSION

        # The site serves a copy with one byte changed: it is downloaded, fails its
        # digest and is deleted; nothing is recorded as ready.
        serve("tampered.exe")
        copy = start_installed()
        h.wait_for(lambda: starts() == [f"start, version {OLD_VERSION}"], 30,
                   "the old copy's start", copy)
        h.wait_for(lambda: requests(DOWNLOAD_PATH) and not list(UPDATES.glob("*.part")), 60,
                   "the download of the tampered installer and its deletion", copy)
        assert requests("/version.json")[0] == f"/version.json?v={OLD_VERSION}"
        assert not (UPDATES / f"Nivora-Setup-{NEW_VERSION}.exe").exists()
        assert ready_record() is None
        assert h.stop(copy) == 0

        # The true installer: downloaded, verified and recorded as ready.
        serve(new_setup.name)
        copy = start_installed()
        downloaded = UPDATES / new_setup.name
        h.wait_for(lambda: ready_record(), 60, "the verified download", copy)
        assert ready_record()["version"] == NEW_VERSION
        assert ready_record()["sha256"] == sha256(new_setup)
        assert sha256(downloaded) == sha256(new_setup)
        assert len(requests(DOWNLOAD_PATH)) == 2
        assert h.stop(copy) == 0

        # The ready installer changed on disk: the next start does not run it, goes on
        # as the old version, and its check fetches the true installer again.
        with_one_byte_changed(new_setup, downloaded)
        copy = start_installed()
        h.wait_for(lambda: len(requests(DOWNLOAD_PATH)) == 3 and ready_record(), 60,
                   "the download that replaces the changed installer", copy)
        assert copy.poll() is None, "the copy that found a changed installer ended"
        assert sha256(downloaded) == sha256(new_setup)
        assert h.reg_query(UNINSTALL_KEY, "DisplayVersion") == OLD_VERSION
        assert starts() == [f"start, version {OLD_VERSION}"] * 3
        assert h.stop(copy) == 0

        # The next start hands over to the installer and ends; the installer waits for
        # it, replaces the program and starts the new version.
        old = start_installed()
        assert old.wait(60) == 0, "the old copy did not end with 0 after starting the installer"
        h.wait_for(lambda: len(starts()) == 5, 90, "the new copy's start")
        assert starts()[-2:] == [f"start, version {OLD_VERSION}", f"start, version {NEW_VERSION}"]
        assert h.reg_query(UNINSTALL_KEY, "DisplayVersion") == NEW_VERSION
        installed_exe = "\\Programs\\Nivora\\nivora.exe"
        assert any(args and args[0].endswith(installed_exe) and args[1:] == ["--after-update"]
                   for args in command_lines()), command_lines()
        assert sha256(INSTALL_DIR / "nivora.exe") == sha256(BUILD / "src" / "win32" / "nivora.exe")
        # The new copy checks as the new version and finds nothing newer.
        h.wait_for(lambda: f"/version.json?v={NEW_VERSION}" in requests("/version.json"), 60,
                   "the new copy's update check")
        # Its start-up found its own installer no longer newer and cleared the downloads.
        assert not UPDATES.exists(), sorted(p.name for p in UPDATES.iterdir())

        uninstall()
        assert not INSTALL_DIR.exists()
        assert not SHORTCUT.exists()
        assert h.reg_query(h.RUN_KEY, "Nivora") is None
        assert h.reg_query(UNINSTALL_KEY, "DisplayName") is None
    except AssertionError as failure:
        raise AssertionError(f"{failure}\n{what_the_site_and_the_program_saw()}") from None
    finally:
        close_every_copy()
        uninstall()
        if trusted:
            subprocess.run([h.WINE64, str(TRUST_TOOL), "remove", trusted], env=wine_env(),
                           capture_output=True, timeout=60)
        server.terminate()
        server.wait()
        h.reg_delete(h.RUN_KEY, "Nivora")
        shutil.rmtree(DATA, ignore_errors=True)
        shutil.rmtree(WORK, ignore_errors=True)
