#!/usr/bin/env python3
"""nivora-sign's own checks, run by ctest: key files and their permissions, no silent
overwrites, and no option it does not know.

usage: sign_test.py NIVORA_SIGN
"""
import json
import os
import stat
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


with tempfile.TemporaryDirectory() as d:
    private = os.path.join(d, "release.pem")
    public = os.path.join(d, "release-public.pem")
    os.umask(0o022)

    r = run("keygen", private, public)
    check("keygen succeeds", r.returncode == 0, r.stderr)
    mode = stat.S_IMODE(os.stat(private).st_mode)
    check("private key is the owner's alone", mode == 0o600, oct(mode))
    first_public = open(public).read()
    check("public key is PEM", first_public.startswith("-----BEGIN PUBLIC KEY-----\n"))

    # A second pair next to an existing public key: refused without --force.
    private2 = os.path.join(d, "second.pem")
    r = run("keygen", private2, public)
    check("existing public key refused", r.returncode != 0, r.stderr)
    check("refused public key unchanged", open(public).read() == first_public)
    check("no private key left by the refusal", not os.path.exists(private2))
    r = run("keygen", "--force", private2, public)
    check("--force replaces the public key", r.returncode == 0, r.stderr)
    check("replaced public key differs", open(public).read() != first_public)
    r = run("keygen", "--force", private2, os.path.join(d, "third-public.pem"))
    check("an existing private key is never replaced", r.returncode != 0, r.stderr)

    installer = os.path.join(d, "setup.exe")
    with open(installer, "wb") as f:
        f.write(b"installer")
    out = os.path.join(d, "version.json")
    good = ["manifest", "--key", private, "--version", "1.0.5", "--url",
            "https://nivora.ru/s.exe", "--installer", installer]
    cases = [
        ("unknown option", good + ["--verison", "1.0.6", "--out", out], 2),
        ("misspelt required option", ["manifest", "--keys", private, "--version", "1.0.5",
                                      "--url", "u", "--installer", installer, "--out", out], 2),
        ("option given twice", good + ["--version", "1.0.6", "--out", out], 2),
        ("missing value", good + ["--out"], 2),
        ("keygen with an unknown option", ["keygen", "--forse", private2, public], 2),
    ]
    for what, args, code in cases:
        r = run(*args)
        check(what, r.returncode == code, f"exit {r.returncode}: {r.stderr}")
        check(what + " writes nothing", not os.path.exists(out))

    # --public: only the private half of the named public key may sign.
    r = run(*good, "--public", public, "--out", out)  # holds the second pair's key now
    check("a private key of another pair is refused", r.returncode == 1, r.stderr)
    check("the refusal writes nothing", not os.path.exists(out))
    r = run(*good, "--public", os.path.join(d, "missing.pem"), "--out", out)
    check("a missing public key is refused", r.returncode == 1, r.stderr)
    first_public_file = os.path.join(d, "first-public.pem")
    with open(first_public_file, "w") as f:
        f.write(first_public)
    r = run(*good, "--public", first_public_file, "--out", out)
    check("manifest succeeds", r.returncode == 0, r.stderr)
    manifest = json.load(open(out))
    check("manifest fields", manifest["version"] == "1.0.5" and len(manifest["sha256"]) == 64,
          str(manifest))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("nivora-sign: all checks passed")
