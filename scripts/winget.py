#!/usr/bin/env python3
"""The Windows Package Manager (winget) manifests of a release, schema 1.6: the version,
installer and default-locale files, in the folder layout of the community repository
(manifests/n/Nivora/Nivora/<version>/).

usage: winget.py --version V --installer FILE --url URL --release-notes URL --out FOLDER

The installer entry is what the NSIS script installs: a per-user (user scope) nullsoft
installer whose silent switch is /S, listed in Apps & Features as "Nivora" by "Nivora"
under the uninstall key "Nivora". The version's folder is written afresh.
"""
import argparse
import hashlib
import json
import pathlib
import re
import shutil
import sys

IDENTIFIER = "Nivora.Nivora"
PUBLISHER = "Nivora"          # the uninstall entry's Publisher and the files' CompanyName
DISPLAY_NAME = "Nivora"       # the uninstall entry's DisplayName
UNINSTALL_KEY_NAME = "Nivora"  # HKCU\...\Uninstall\Nivora: winget's ProductCode for it
SCHEMA = "1.6.0"
LOCALE = "en-US"


def scalar(value) -> str:
    # A JSON string is a valid double-quoted YAML scalar: nothing in a value can
    # change the document's structure.
    return json.dumps(value, ensure_ascii=False) if isinstance(value, str) else str(value)


def block(mapping: dict, indent: int = 0) -> list[str]:
    """YAML lines of a mapping whose values are scalars, mappings or lists of either."""
    pad = " " * indent
    lines = []
    for key, value in mapping.items():
        if isinstance(value, dict):
            lines.append(f"{pad}{key}:")
            lines.extend(block(value, indent + 2))
        elif isinstance(value, list):
            lines.append(f"{pad}{key}:")
            for item in value:
                if isinstance(item, dict):
                    # "- " opens the item; its keys line up two columns further in.
                    item_lines = block(item, indent + 2)
                    lines.append(f"{pad}- {item_lines[0].lstrip()}")
                    lines.extend(item_lines[1:])
                else:
                    lines.append(f"{pad}- {scalar(item)}")
        else:
            lines.append(f"{pad}{key}: {scalar(value)}")
    return lines


def document(kind: str, fields: dict) -> str:
    header = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{SCHEMA}.schema.json"
    return "\n".join([header, ""] + block(fields)) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--installer", required=True, type=pathlib.Path)
    parser.add_argument("--url", required=True)
    parser.add_argument("--release-notes", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    if not re.fullmatch(r"[0-9]+(\.[0-9]+){2}", args.version):
        print(f"winget: {args.version} is not a version like 1.0.4", file=sys.stderr)
        return 1
    for what, url in (("installer url", args.url), ("release-notes url", args.release_notes)):
        if not re.fullmatch(r"https://[^/\s]+/\S*", url):
            print(f"winget: the {what} is not an https address: {url}", file=sys.stderr)
            return 1
    try:
        sha256 = hashlib.sha256(args.installer.read_bytes()).hexdigest().upper()
    except OSError as error:
        print(f"winget: cannot read {args.installer}: {error}", file=sys.stderr)
        return 1

    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": args.version}
    version_file = document("version", {
        **common,
        "DefaultLocale": LOCALE,
        "ManifestType": "version",
        "ManifestVersion": SCHEMA})
    installer_file = document("installer", {
        **common,
        "MinimumOSVersion": "10.0.0.0",
        "InstallerType": "nullsoft",
        "Scope": "user",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S"},
        "UpgradeBehavior": "install",
        "ProductCode": UNINSTALL_KEY_NAME,
        "AppsAndFeaturesEntries": [{"DisplayName": DISPLAY_NAME, "Publisher": PUBLISHER,
                                    "DisplayVersion": args.version,
                                    "ProductCode": UNINSTALL_KEY_NAME}],
        "Installers": [{"Architecture": "x64", "InstallerUrl": args.url,
                        "InstallerSha256": sha256}],
        "ManifestType": "installer",
        "ManifestVersion": SCHEMA})
    locale_file = document("defaultLocale", {
        **common,
        "PackageLocale": LOCALE,
        "Publisher": PUBLISHER,
        "PackageName": DISPLAY_NAME,
        "License": "Proprietary",
        "ShortDescription": "Snow and winter atmosphere for Windows",
        "Description": "Falling snow that settles on your windows and taskbar, frost that "
                       "grows while you are away, New Year fireworks and a live winter "
                       "wallpaper, from a menu in the notification area.",
        "Tags": ["snow", "winter", "wallpaper", "fireworks", "desktop"],
        "ReleaseNotesUrl": args.release_notes,
        "ManifestType": "defaultLocale",
        "ManifestVersion": SCHEMA})

    folder = args.out / "manifests" / "n" / "Nivora" / "Nivora" / args.version
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    (folder / f"{IDENTIFIER}.yaml").write_text(version_file, encoding="utf-8")
    (folder / f"{IDENTIFIER}.installer.yaml").write_text(installer_file, encoding="utf-8")
    (folder / f"{IDENTIFIER}.locale.{LOCALE}.yaml").write_text(locale_file, encoding="utf-8")
    print(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
