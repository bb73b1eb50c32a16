#!/usr/bin/env python3
"""nivora-sign's own checks, run by ctest: key files and their permissions, no silent
overwrites, no option it does not know, only the right kind of key in each place, and
no manifest the program would refuse.

usage: sign_test.py NIVORA_SIGN
"""
import base64
import hashlib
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


def pem(label, der):
    return f"-----BEGIN {label}-----\n{base64.b64encode(der).decode()}\n-----END {label}-----\n"


def der_of(path):
    lines = open(path).read().strip().splitlines()
    return base64.b64decode("".join(lines[1:-1]))


with tempfile.TemporaryDirectory() as d:
    private = os.path.join(d, "release.pem")
    public = os.path.join(d, "release-public.pem")
    os.umask(0o022)

    # One path for both halves: the public key would land on the private one.
    same = os.path.join(d, "both.pem")
    for what, args in [("one file for both keys", [same, same]),
                       ("one file spelt two ways", [same, os.path.join(d, ".", "both.pem")])]:
        r = run("keygen", *args)
        check(what + " is refused", r.returncode == 1 and "two different files" in r.stderr,
              f"exit {r.returncode}: {r.stderr}")
        check(what + " writes nothing", not os.path.exists(same))

    r = run("keygen", private, public)
    check("keygen succeeds", r.returncode == 0, r.stderr)
    private_der = der_of(private)
    public_der = der_of(public)
    check("private key is 48 bytes of PKCS#8", len(private_der) == 48, private_der.hex())
    check("public key is 44 bytes of SubjectPublicKeyInfo", len(public_der) == 44, public_der.hex())

    # The fingerprint the program logs: the first 8 bytes of the SHA-256 of the raw key.
    r = run("fingerprint", public)
    expected = hashlib.sha256(public_der[-32:]).hexdigest()[:16]
    check("fingerprint", r.returncode == 0 and r.stdout == expected + "\n",
          f"exit {r.returncode}: {r.stdout!r}, expected {expected}")
    r = run("fingerprint", private)
    check("fingerprint of a private key is refused", r.returncode == 1, r.stdout)

    # pair: exactly one private key and its own public key, in that order.
    other_private = os.path.join(d, "other.pem")
    other_public = os.path.join(d, "other-public.pem")
    run("keygen", other_private, other_public)
    for what, args, code in [("the pair", [private, public], 0),
                             ("the pair swapped", [public, private], 1),
                             ("keys of two pairs", [private, other_public], 1),
                             ("the public key twice", [public, public], 1),
                             ("one key missing", [private], 2)]:
        r = run("pair", *args)
        check(what, r.returncode == code, f"exit {r.returncode}: {r.stderr}")

    installer = os.path.join(d, "setup.exe")
    with open(installer, "wb") as f:
        f.write(b"installer")
    out = os.path.join(d, "version.json")

    def manifest(key, url, *extra):
        return run("manifest", "--key", key, "--public", public, "--version", "1.0.5", "--url",
                   url, "--installer", installer, "--out", out, *extra)

    # Keys of the wrong kind, each a file of its own.
    def key_file(name, text):
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    seed_der = private_der
    wrong_keys = [
        ("the public key as --key", public, "holds a public key"),
        ("a private key with one byte more", key_file("long.pem", pem("PRIVATE KEY", seed_der + b"\0")),
         "no Ed25519 private key"),
        ("a private key one byte short", key_file("short.pem", pem("PRIVATE KEY", seed_der[1:])),
         "no Ed25519 private key"),
        ("the private DER under another label",
         key_file("label.pem", pem("EC PRIVATE KEY", seed_der)), "no Ed25519 private key"),
        ("a private key of another algorithm (X25519)",
         key_file("x25519.pem", pem("PRIVATE KEY", seed_der[:11] + b"\x6e" + seed_der[12:])),
         "no Ed25519 private key"),
    ]
    for what, key, message in wrong_keys:
        r = manifest(key, "https://nivora.ru/download/s.exe")
        check(what + " is refused", r.returncode == 1 and message in r.stderr,
              f"exit {r.returncode}: {r.stderr}")
        check(what + " writes nothing", not os.path.exists(out))

    # The private key rewrapped with CRLF line ends is still the same key.
    rewrapped = key_file("rewrapped.pem", open(private).read().replace("\n", "\r\n"))
    r = manifest(rewrapped, "https://nivora.ru/download/s.exe")
    check("a rewrapped private key signs", r.returncode == 0, r.stderr)
    if os.path.exists(out):
        os.remove(out)

    # Addresses: only https on one of the program's sites (this build's by default, or
    # the origins given), followed by "/".
    urls = [
        ("http on the site", "http://nivora.ru/download/s.exe", [], "not an https address"),
        ("another host", "https://example.com/s.exe", [], "not on https://nivora.ru/"),
        ("a host that merely starts like the site", "https://nivora.ru.example.com/s.exe", [],
         "not on"),
        ("the origin without a slash", "https://nivora.app", [], "not on"),
        ("a site of this build's when others are given", "https://nivora.ru/s.exe",
         ["--origin", "https://dl.example.org"], "not on https://dl.example.org/"),
        ("an origin that is not https", "http://dl.example.org/s.exe",
         ["--origin", "http://dl.example.org"], "not an https origin"),
        ("an origin with a path", "https://dl.example.org/a/s.exe",
         ["--origin", "https://dl.example.org/a"], "not an https origin"),
    ]
    for what, url, extra, message in urls:
        r = manifest(private, url, *extra)
        check(what + " is refused", r.returncode == 1 and message in r.stderr,
              f"exit {r.returncode}: {r.stderr}")
        check(what + " writes nothing", not os.path.exists(out))

    accepted = [
        ("the Russian site", "https://nivora.ru/download/s.exe", []),
        ("the international site", "https://nivora.app/s.exe", []),
        ("the second of two given origins", "https://b.example.org/s.exe",
         ["--origin", "https://a.example.org", "--origin", "https://b.example.org"]),
    ]
    for what, url, extra in accepted:
        r = manifest(private, url, *extra)
        check(what + " is accepted", r.returncode == 0, r.stderr)
        if r.returncode == 0:
            check(what + ": the url is signed as given", json.load(open(out))["url"] == url)
            os.remove(out)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("nivora-sign: all checks passed")
