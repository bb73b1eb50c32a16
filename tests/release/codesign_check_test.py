#!/usr/bin/env python3
"""scripts/codesign.sh --check: which sets of code-signing settings make dist accepts
(0), which mean "no certificate, an unsigned release" (3), and which it refuses (1)
before anything is built.

usage: codesign_check_test.py SOURCE_DIR WORK_DIR
"""
import os
import pathlib
import shutil
import subprocess
import sys

SOURCE = pathlib.Path(sys.argv[1])
WORK = pathlib.Path(sys.argv[2]) / "codesign-check-test"
shutil.rmtree(WORK, ignore_errors=True)
WORK.mkdir(parents=True)
files = {}
for name in ("cert.pem", "key.pem", "bundle.p12", "password"):
    files[name] = str(WORK / name)
    pathlib.Path(files[name]).write_text("x\n")
missing = str(WORK / "missing.pem")

VARIABLES = ("RELEASE_CODESIGN_CERT", "RELEASE_CODESIGN_KEY", "RELEASE_CODESIGN_PKCS12",
             "RELEASE_CODESIGN_PASSWORD_FILE", "RELEASE_CODESIGN_PASSWORD",
             "RELEASE_TIMESTAMP_URL")
CERT = {"RELEASE_CODESIGN_CERT": files["cert.pem"], "RELEASE_CODESIGN_KEY": files["key.pem"]}
P12 = {"RELEASE_CODESIGN_PKCS12": files["bundle.p12"]}
# settings; exit status; what the refusal says
cases = [
    ("nothing", {}, 3, ""),
    ("certificate and key", CERT, 0, ""),
    ("certificate, key and a password file",
     {**CERT, "RELEASE_CODESIGN_PASSWORD_FILE": files["password"]}, 0, ""),
    ("PKCS#12 and a password in the environment", {**P12, "RELEASE_CODESIGN_PASSWORD": "pw"}, 0, ""),
    ("an empty password in the environment", {**P12, "RELEASE_CODESIGN_PASSWORD": ""}, 0, ""),
    ("a timestamp server", {**CERT, "RELEASE_TIMESTAMP_URL": "http://timestamp.example.org"}, 0,
     ""),
    ("a certificate without its key", {"RELEASE_CODESIGN_CERT": files["cert.pem"]}, 1,
     "go together"),
    ("a key without its certificate", {"RELEASE_CODESIGN_KEY": files["key.pem"]}, 1,
     "go together"),
    ("both kinds of certificate", {**CERT, **P12}, 1, "not both"),
    ("a password without a certificate", {"RELEASE_CODESIGN_PASSWORD": "pw"}, 1,
     "no certificate"),
    ("a password file without a certificate",
     {"RELEASE_CODESIGN_PASSWORD_FILE": files["password"]}, 1, "no certificate"),
    ("both kinds of password", {**P12, "RELEASE_CODESIGN_PASSWORD": "pw",
                                "RELEASE_CODESIGN_PASSWORD_FILE": files["password"]}, 1, "either"),
    ("a missing certificate", {**CERT, "RELEASE_CODESIGN_CERT": missing}, 1, "cannot read"),
    ("a missing key", {**CERT, "RELEASE_CODESIGN_KEY": missing}, 1, "cannot read"),
    ("a missing PKCS#12", {"RELEASE_CODESIGN_PKCS12": missing}, 1, "cannot read"),
    ("a missing password file", {**P12, "RELEASE_CODESIGN_PASSWORD_FILE": missing}, 1,
     "cannot read"),
    ("a timestamp server that is no address", {**CERT, "RELEASE_TIMESTAMP_URL": "ftp://x"}, 1,
     "RELEASE_TIMESTAMP_URL"),
]
failures = []
for what, settings, status, message in cases:
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    env.update(settings)
    r = subprocess.run([str(SOURCE / "scripts" / "codesign.sh"), "--check"], env=env,
                       capture_output=True, text=True)
    if r.returncode != status or message not in r.stderr:
        failures.append(f"{what}: exit {r.returncode} (expected {status}): {r.stderr.strip()}")
    if "pw" in r.stderr.split():
        failures.append(f"{what}: the password appears in the message")

shutil.rmtree(WORK, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("codesign settings: all checks passed")
