#!/usr/bin/env bash
# Pictures of the frost overlay over a dark desktop: fully grown with a path wiped by
# the pointer and the drops it left, and the growth at 30 % and 70 % with its glowing
# front; then the real main loop on a small desktop whose user left six minutes ago,
# 40 simulated seconds into the idle freeze. Called by `make preview` with the tool and
# the output folder.
set -euo pipefail
tool=$1 out=$2
look=(--size 1280x720 --scale 1 --seed 68395 --background '#1b2a44')
"$tool" frost "${look[@]}" --progress 1 --wipe 40,660,300,470 --wipe 1240,160,1010,330 \
  --after 1.2 --out "$out/frost.png"
"$tool" frost "${look[@]}" --progress 0.3 --out "$out/frost-growing-0.3.png"
"$tool" frost "${look[@]}" --progress 0.7 --out "$out/frost-growing-0.7.png"
"$tool" desktop --seconds 40 --idle-minutes 6 --monitor 960,540 --window 150,120,500,300 \
  --out "$out/frost-desktop"
