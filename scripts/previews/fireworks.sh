#!/usr/bin/env bash
# Pictures of a fireworks show over a dark desktop: early in the show, in the middle,
# at the finale and while it burns out, plus the countdown and the greeting.
# Called by `make preview` with the tool and the output folder.
set -euo pipefail
tool=$1 out=$2
"$tool" fireworks --size 1920x1080 --scale 1 --background '#1b2233' \
  --at 4 --at 12 --at 52 --at 61.5 --out "$out"
