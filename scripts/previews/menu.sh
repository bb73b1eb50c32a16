#!/usr/bin/env bash
# Pictures of the menu panel: the main page in the dark and the light theme, the frost
# delay page and the About page. Called by `make preview` with the tool and the output
# folder.
set -euo pipefail
tool=$1 out=$2
"$tool" menu --theme dark --hover 1 --out "$out/menu-dark.png"
"$tool" menu --theme light --on over-windows --density 2 --out "$out/menu-light.png"
"$tool" menu --page frost --theme dark --minutes 10 --hover 3 --out "$out/menu-frost.png"
"$tool" menu --page about --theme light --update-status 2 --out "$out/menu-about.png"
# The same main page as Windows 11 shows it, over the acrylic backdrop.
"$tool" menu --flag acrylic --theme dark --out "$out/menu-acrylic-dark.png"
"$tool" menu --flag acrylic --theme light --out "$out/menu-acrylic-light.png"
# The keyboard's focus ring (on the density control, at 150 %), and the panel in
# Windows' default dark contrast theme with a ring on the snow tile and a hovered row.
"$tool" menu --theme dark --focus 5 --scale 1.5 --out "$out/menu-focus.png"
"$tool" menu --theme contrast --focus 0 --hover 11 --out "$out/menu-contrast.png"
"$tool" menu --theme contrast --page about --focus 1 --out "$out/menu-contrast-about.png"
