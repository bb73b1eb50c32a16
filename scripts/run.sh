#!/usr/bin/env bash
# `make run`: nivora.exe in the development profile under Wine, on $DISPLAY, or on a
# private Xvfb when there is none (then it runs until interrupted; look at it with
# `DISPLAY=... import -window root shot.png`).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
source scripts/xvfb.sh
scripts/wine-prefix.sh
nivora_ensure_display
exec python3 scripts/wine_harness.py run
