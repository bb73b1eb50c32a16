"""Authenticode, proved with a certificate authority and a code-signing certificate made
for this run: the installer is built from this build's nivora.exe exactly as make dist
builds it (installer/package.sh --sign), and osslsigncode, trusting only that CA,
verifies nivora.exe, the uninstaller and the installer; a byte changed in the installer
fails, and so does a CA that did not issue the certificate. Installed under Wine, the
program and the uninstaller the installer writes carry the signature. A PKCS#12 file
with its password in a file signs as well as a PEM key with its password in the
environment.

A whole make dist would build the Windows tree again; the signing does not depend on
how nivora.exe was configured, so the check signs the one the windows preset built.
"""
import os
import pathlib
import shutil
import subprocess

import wine_harness as h

WORK = h.ROOT / "target" / "codesign-e2e"
BUILD = h.ROOT / "target" / "windows"
USER = h.PREFIX / "drive_c" / "users" / os.environ.get("USER", "root")
INSTALL_DIR = USER / "AppData" / "Local" / "Programs" / "Nivora"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nivora"
PASSWORD = "throwaway password"
CODESIGN_VARIABLES = ("RELEASE_CODESIGN_CERT", "RELEASE_CODESIGN_KEY", "RELEASE_CODESIGN_PKCS12",
                      "RELEASE_CODESIGN_PASSWORD_FILE", "RELEASE_CODESIGN_PASSWORD",
                      "RELEASE_TIMESTAMP_URL")


def run(args: list, what: str, **kw) -> subprocess.CompletedProcess:
    out = subprocess.run([str(a) for a in args], capture_output=True, text=True,
                         errors="replace", **kw)
    if out.returncode != 0:
        raise AssertionError(f"{what} failed ({out.returncode}):\n{(out.stdout + out.stderr)[-3000:]}")
    return out


def make_ca(folder: pathlib.Path, name: str) -> None:
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", folder / f"{name}.key",
         "-out", folder / f"{name}.pem", "-days", "2", "-subj", f"/CN=Nivora {name} Test CA",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], f"the {name} CA")


def make_pki(folder: pathlib.Path) -> None:
    """A CA, a code-signing certificate it issued with an encrypted key, the same as a
    PKCS#12 file, and a second CA that issued nothing."""
    folder.mkdir(parents=True)
    make_ca(folder, "ca")
    make_ca(folder, "other")
    (folder / "password").write_text(PASSWORD + "\n")
    run(["openssl", "req", "-newkey", "rsa:2048", "-keyout", folder / "codesign.key",
         "-passout", f"file:{folder / 'password'}", "-out", folder / "codesign.csr",
         "-subj", "/CN=Nivora Test Publisher"], "the code-signing key")
    (folder / "codesign.ext").write_text("basicConstraints=critical,CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature\n"
                                         "extendedKeyUsage=codeSigning\n")
    run(["openssl", "x509", "-req", "-in", folder / "codesign.csr", "-CA", folder / "ca.pem",
         "-CAkey", folder / "ca.key", "-CAcreateserial", "-out", folder / "codesign.pem",
         "-days", "2", "-extfile", folder / "codesign.ext"], "the code-signing certificate")
    # openssl reads one password file given twice as two lines: a copy for the output.
    shutil.copyfile(folder / "password", folder / "password-copy")
    run(["openssl", "pkcs12", "-export", "-in", folder / "codesign.pem", "-inkey",
         folder / "codesign.key", "-passin", f"file:{folder / 'password'}", "-passout",
         f"file:{folder / 'password-copy'}", "-out", folder / "codesign.p12"], "the PKCS#12 file")


def signing_env(**settings: str) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items() if k not in CODESIGN_VARIABLES}
    env.update(settings)
    return env


def verify(path: pathlib.Path, ca: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)],
                          capture_output=True, text=True, errors="replace")


def assert_signed(path: pathlib.Path, ca: pathlib.Path) -> None:
    out = verify(path, ca)
    assert out.returncode == 0, f"{path.name} does not verify:\n{(out.stdout + out.stderr)[-2000:]}"
    assert "SHA256" in out.stdout.upper().replace("-", ""), out.stdout
    assert "Nivora Test Publisher" in out.stdout, out.stdout


def uninstall() -> None:
    uninstaller = INSTALL_DIR / "uninstall.exe"
    if uninstaller.exists():
        subprocess.run([h.WINE64, str(uninstaller), "/S"], env=h.wine_env(dev_profile=False),
                       capture_output=True, timeout=60)
        h.wait_for(lambda: not (INSTALL_DIR / "nivora.exe").exists()
                   and h.reg_query(UNINSTALL_KEY, "DisplayName") is None, 30, "the uninstall")


def check_signed_release_files_verify():
    shutil.rmtree(WORK, ignore_errors=True)
    pki = WORK / "pki"
    make_pki(pki)
    ca, other_ca = pki / "ca.pem", pki / "other.pem"
    version = next(l.split("=", 1)[1] for l in (BUILD / "CMakeCache.txt").read_text().splitlines()
                   if l.startswith("CMAKE_PROJECT_VERSION:"))

    out = WORK / "out"
    setup = out / f"Nivora-Setup-{version}-development.exe"
    # The password in the environment: it must reach osslsigncode on its standard input.
    env = signing_env(RELEASE_CODESIGN_CERT=str(pki / "codesign.pem"),
                      RELEASE_CODESIGN_KEY=str(pki / "codesign.key"),
                      RELEASE_CODESIGN_PASSWORD=PASSWORD)
    run([h.ROOT / "installer" / "package.sh", h.EXE, version, setup, "development", "--sign"],
        "the signed installer", env=env)
    for path in (out / "nivora.exe", out / "uninstall.exe", setup):
        assert_signed(path, ca)
        assert verify(path, other_ca).returncode != 0, f"{path.name} verifies with another CA"
    assert verify(h.EXE, ca).returncode != 0, "the unsigned nivora.exe verifies"

    tampered = WORK / "tampered.exe"
    data = bytearray(setup.read_bytes())
    data[len(data) // 2] ^= 0x01
    tampered.write_bytes(bytes(data))
    assert verify(tampered, ca).returncode != 0, "an installer with a changed byte verifies"

    # A PKCS#12 file with its password in a file.
    p12_signed = WORK / "p12-signed.exe"
    run([h.ROOT / "scripts" / "codesign.sh", h.EXE, p12_signed], "signing with PKCS#12",
        env=signing_env(RELEASE_CODESIGN_PKCS12=str(pki / "codesign.p12"),
                        RELEASE_CODESIGN_PASSWORD_FILE=str(pki / "password")))
    assert_signed(p12_signed, ca)
    # A wrong password signs nothing and leaves no file behind.
    wrong = WORK / "wrong-password.exe"
    failed = subprocess.run([str(h.ROOT / "scripts" / "codesign.sh"), str(h.EXE), str(wrong)],
                            env=signing_env(RELEASE_CODESIGN_PKCS12=str(pki / "codesign.p12"),
                                            RELEASE_CODESIGN_PASSWORD="not it"),
                            capture_output=True, stdin=subprocess.DEVNULL)
    assert failed.returncode != 0 and not wrong.exists()
    assert not list(WORK.glob(".codesign.*")), list(WORK.glob(".codesign.*"))

    # What the signed installer installs carries the signature: the uninstaller was
    # signed before it went into the installer.
    subprocess.run([h.WINE64, "taskkill", "/IM", "nivora.exe"], env=h.wine_env(),
                   capture_output=True, timeout=30)
    uninstall()
    try:
        subprocess.run([h.WINE64, str(setup), "/S"], env=h.wine_env(dev_profile=False),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=90,
                       check=True)
        assert_signed(INSTALL_DIR / "nivora.exe", ca)
        assert_signed(INSTALL_DIR / "uninstall.exe", ca)
    finally:
        uninstall()
        shutil.rmtree(WORK, ignore_errors=True)
