#!/usr/bin/env python3
"""The Debian package of the Linux edition: cpack makes it from the native build into a
temporary folder, dpkg-deb unpacks it, and the check reads what a desktop would: the
program in /usr/bin, the desktop entry, the icons in the hicolor theme (every size under
assets/icons/hicolor, each a PNG of that size), the AppStream metadata (also checked by
appstreamcli when it is there) and the control fields. Skipped (exit code 77) when
dpkg-deb is missing.

Usage: deb_package.py CPACK CPACK_CONFIG SOURCE_DIR VERSION"""
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

METAINFO_ID = "app.nivora.Nivora"
SKIP = 77


def desktop_file(path):
    # Desktop entries are key files: no interpolation, keys keep their case.
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path}: not a PNG"
    return struct.unpack(">II", head[16:24])


def control_fields(text):
    fields = {}
    for line in text.splitlines():
        if line and not line[0].isspace() and ":" in line:
            key, value = line.split(":", 1)
            fields[key.strip()] = value.strip()
    return fields


def main():
    cpack, config, source_dir, version = sys.argv[1:5]
    if shutil.which("dpkg-deb") is None:
        print("skipped: dpkg-deb is missing (the dpkg package)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="nivora-deb-") as temp:
        out = os.path.join(temp, "out")
        subprocess.run([cpack, "--config", config, "-G", "DEB", "-B", out], check=True,
                       stdout=subprocess.DEVNULL)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        assert len(debs) == 1, f"one .deb expected, cpack made {debs}"
        deb = os.path.join(out, debs[0])
        root = os.path.join(temp, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)

        program = os.path.join(root, "usr/bin/nivora")
        assert os.path.isfile(program) and os.access(program, os.X_OK), "no /usr/bin/nivora"

        entries = desktop_file(os.path.join(root, "usr/share/applications/nivora.desktop"))
        entry = entries["Desktop Entry"]
        for key, value in {"Type": "Application", "Name": "Nivora", "Exec": "nivora",
                           "Icon": "nivora"}.items():
            assert entry.get(key) == value, f"desktop entry: {key}={entry.get(key)}"
        assert "Utility" in entry.get("Categories", "").split(";"), "desktop entry: Categories"
        assert entry.get("Comment", "").strip(), "desktop entry: no Comment"
        # The menu's action starts the program again, which asks the running copy for its
        # menu: the way in where no tray icon shows.
        assert "menu" in entry.get("Actions", "").split(";"), "desktop entry: no menu action"
        action = entries["Desktop Action menu"]
        assert action.get("Exec") == "nivora" and action.get("Name", "").strip(), dict(action)

        sizes = sorted(int(name.split("x")[0])
                       for name in os.listdir(os.path.join(source_dir, "assets/icons/hicolor")))
        assert sizes, "no icons in assets/icons/hicolor"
        for size in sizes:
            icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/nivora.png")
            assert os.path.isfile(icon), f"no {size}x{size} icon"
            assert png_size(icon) == (size, size), f"{icon}: {png_size(icon)}"

        metainfo_path = os.path.join(root, f"usr/share/metainfo/{METAINFO_ID}.metainfo.xml")
        metainfo = ET.parse(metainfo_path)
        component = metainfo.getroot()
        assert component.tag == "component", component.tag
        assert component.get("type") == "desktop-application", component.get("type")
        assert component.findtext("id") == METAINFO_ID, component.findtext("id")
        for tag in ("name", "summary", "metadata_license", "project_license"):
            assert (component.findtext(tag) or "").strip(), f"metainfo: no {tag}"
        description = component.find("description")
        assert description is not None and description.find("p") is not None, "metainfo: description"
        launchable = component.find("launchable")
        assert launchable is not None and launchable.get("type") == "desktop-id", "metainfo: launchable"
        assert os.path.isfile(os.path.join(root, "usr/share/applications", launchable.text)), \
            f"metainfo: launchable {launchable.text} is not in the package"
        if shutil.which("appstreamcli"):
            subprocess.run(["appstreamcli", "validate", "--no-net", metainfo_path], check=True)

        info = subprocess.run(["dpkg-deb", "-f", deb], check=True, capture_output=True,
                              text=True).stdout
        control = control_fields(info)
        assert control.get("Package") == "nivora", control.get("Package")
        assert control.get("Version") == version, control.get("Version")
        assert control.get("Maintainer"), "control: no Maintainer"
        depends = [d.split("(")[0].strip() for d in control.get("Depends", "").split(",")]
        # The program talks to the X server through XCB: a package without it cannot start.
        assert "libxcb1" in depends, f"control: Depends {depends}"
        # dpkg-deb -I prints the same control file inside its summary.
        summary = subprocess.run(["dpkg-deb", "-I", deb], check=True, capture_output=True,
                                 text=True).stdout
        assert "Package: nivora" in summary, summary
    print(f"ok: {debs[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
