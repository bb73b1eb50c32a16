#!/usr/bin/env python3
"""The winget manifests of a release, read back with a YAML parser: every field the 1.6
schemas require, the values the installer script really installs with, and the
installer's own SHA-256.

usage: winget_test.py SOURCE_DIR WORK_DIR
"""
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys

import yaml

SOURCE = pathlib.Path(sys.argv[1])
WORK = pathlib.Path(sys.argv[2]) / "winget-test"
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")


def nsis_define(name):
    """A !define of the installer script, with the defines it names filled in."""
    text = (SOURCE / "installer" / "nivora.nsi").read_text()
    value = re.search(rf'^!define {name} "([^"]*)"', text, re.M).group(1)
    return re.sub(r"\$\{(\w+)\}", lambda m: nsis_define(m.group(1)), value)


def uninstall_value(name):
    """What the installer writes as <name> of its uninstall entry, defines filled in."""
    text = (SOURCE / "installer" / "nivora.nsi").read_text()
    value = re.search(rf'WriteRegStr HKCU "\$\{{UNINSTALL_KEY\}}" "{name}" "([^"]*)"',
                      text).group(1)
    return re.sub(r"\$\{(\w+)\}", lambda m: nsis_define(m.group(1)), value)


def winget(*args):
    return subprocess.run([sys.executable, str(SOURCE / "scripts" / "winget.py"), *args],
                          capture_output=True, text=True)


shutil.rmtree(WORK, ignore_errors=True)
WORK.mkdir(parents=True)
installer = WORK / "Nivora-Setup-2.3.4.exe"
installer.write_bytes(b"MZ" + bytes(range(256)) * 4)
out = WORK / "out"
url = "https://nivora.ru/download/Nivora-Setup-2.3.4.exe"
notes = "https://nivora.app/releases/2.3.4"
r = winget("--version", "2.3.4", "--installer", str(installer), "--url", url,
           "--release-notes", notes, "--out", str(out))
check("winget.py succeeds", r.returncode == 0, r.stderr)

folder = out / "manifests" / "n" / "Nivora" / "Nivora" / "2.3.4"
files = {kind: folder / name for kind, name in [
    ("version", "Nivora.Nivora.yaml"), ("installer", "Nivora.Nivora.installer.yaml"),
    ("defaultLocale", "Nivora.Nivora.locale.en-US.yaml")]}
check("exactly the three files", sorted(p.name for p in folder.iterdir()) ==
      sorted(p.name for p in files.values()), str(list(folder.iterdir())))
docs = {kind: yaml.safe_load(path.read_text(encoding="utf-8")) for kind, path in files.items()}

IDENTIFIER = re.compile(r"^[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}){1,7}$")
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"],
}
for kind, doc in docs.items():
    check(f"{kind}: a mapping", isinstance(doc, dict), repr(doc))
    for field in REQUIRED[kind]:
        check(f"{kind}: {field} present", isinstance(doc.get(field), (str, list)) and doc[field],
              repr(doc.get(field)))
    check(f"{kind}: ManifestType", doc.get("ManifestType") == kind, doc.get("ManifestType"))
    check(f"{kind}: ManifestVersion", doc.get("ManifestVersion") == "1.6.0")
    check(f"{kind}: identifier", doc.get("PackageIdentifier") == "Nivora.Nivora" and
          IDENTIFIER.match(doc["PackageIdentifier"]), doc.get("PackageIdentifier"))
    check(f"{kind}: version", doc.get("PackageVersion") == "2.3.4", doc.get("PackageVersion"))
    schema_line = files[kind].read_text().splitlines()[0]
    check(f"{kind}: schema comment", schema_line.endswith(
        f"winget-manifest.{kind}.1.6.0.schema.json"), schema_line)

check("default locale is the locale file's", docs["version"]["DefaultLocale"] ==
      docs["defaultLocale"]["PackageLocale"] == "en-US")

inst = docs["installer"]
check("nullsoft", inst.get("InstallerType") == "nullsoft", inst.get("InstallerType"))
check("user scope", inst.get("Scope") == "user", inst.get("Scope"))
switches = inst.get("InstallerSwitches") or {}
check("silent switches", switches.get("Silent") == "/S" and
      switches.get("SilentWithProgress") == "/S", repr(switches))
entries = inst.get("Installers") or []
check("one installer", len(entries) == 1, repr(entries))
entry = entries[0] if entries else {}
check("x64", entry.get("Architecture") == "x64", repr(entry))
check("installer url", entry.get("InstallerUrl") == url, repr(entry))
digest = hashlib.sha256(installer.read_bytes()).hexdigest()
check("the installer's SHA-256", str(entry.get("InstallerSha256", "")).lower() == digest and
      re.fullmatch(r"[A-Fa-f0-9]{64}", str(entry.get("InstallerSha256"))), repr(entry))

# Apps & Features shows what the installer writes into its uninstall entry.
arp = (inst.get("AppsAndFeaturesEntries") or [{}])[0]
check("entry name", arp.get("DisplayName") == uninstall_value("DisplayName"), repr(arp))
check("entry publisher", arp.get("Publisher") == uninstall_value("Publisher"), repr(arp))
check("entry version", arp.get("DisplayVersion") == "2.3.4", repr(arp))
uninstall_key_name = nsis_define("UNINSTALL_KEY").rsplit("\\", 1)[-1]
check("product code is the uninstall key", inst.get("ProductCode") == uninstall_key_name ==
      arp.get("ProductCode"), repr(inst.get("ProductCode")))

loc = docs["defaultLocale"]
check("publisher", loc.get("Publisher") == uninstall_value("Publisher"), loc.get("Publisher"))
check("package name", loc.get("PackageName") == uninstall_value("DisplayName"))
check("license length", 3 <= len(loc.get("License", "")) <= 512)
check("short description length", 3 <= len(loc.get("ShortDescription", "")) <= 256)
check("release notes", loc.get("ReleaseNotesUrl") == notes, loc.get("ReleaseNotesUrl"))

# Refusals write nothing.
bad = [
    ("a version that is no version", ["--version", "2.3", "--url", url]),
    ("an installer url that is not https", ["--version", "2.3.4", "--url",
                                            url.replace("https", "http")]),
    ("a missing installer", ["--version", "2.3.4", "--url", url, "--installer",
                             str(WORK / "missing.exe")]),
]
for what, args in bad:
    refused_out = WORK / "refused"
    full = args + (["--installer", str(installer)] if "--installer" not in args else [])
    r = winget(*full, "--release-notes", notes, "--out", str(refused_out))
    check(what + " is refused", r.returncode == 1, f"exit {r.returncode}: {r.stderr}")
    check(what + " writes nothing", not refused_out.exists())

shutil.rmtree(WORK, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("winget manifests: all checks passed")
