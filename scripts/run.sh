#!/usr/bin/env bash
# `make run`: nivora.exe in the development profile under Wine, on $DISPLAY, or on a
# private Xvfb when there is none (then it runs until interrupted; look at it with
# `DISPLAY=... import -window root shot.png`).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
source scripts/xvfb.sh
# The display first: Wine's desktop takes its size from the display present when
# the prefix's server first starts a program.
nivora_ensure_display
scripts/wine-prefix.sh
exec python3 scripts/wine_harness.py run
