#!/usr/bin/env bash
# Pictures of the snow overlay: a monitor at 100 % with one window, one at 150 %, and
# two overlapping windows, each after 20 simulated seconds; then the real main loop
# after 60 simulated seconds on a desktop of two displays with two windows.
# Called by `make preview` with the tool and the output folder.
set -euo pipefail
tool=$1 out=$2
look=(--seconds 20 --background '#1b2233')
"$tool" snow --size 1920x1080 --scale 1 --window 300,500,900,400 "${look[@]}" --out "$out/snow.png"
"$tool" snow --size 1920x1080 --scale 1.5 --window 450,480,1000,450 "${look[@]}" \
  --out "$out/snow-scale-1.5.png"
"$tool" snow --size 1920x1080 --scale 1 --window 200,420,700,450 --window 600,300,1000,520 \
  "${look[@]}" --out "$out/snow-two-windows.png"
"$tool" desktop --seconds 60 --monitor 1920,1080 --monitor 1280,1024,1920,0,1.25 \
  --window 200,450,800,500 --window 700,250,900,400 --out "$out/desktop"
