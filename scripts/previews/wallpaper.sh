#!/usr/bin/env bash
# Pictures of the live wallpaper: the night village on the four screen shapes whose crop
# differs (16:9 whole, 4:3 cut on the left, portrait, ultra-wide cut at the top), and a
# frame with Santa's sleigh crossing the moon.
# Called by `make preview` with the tool and the output folder.
set -euo pipefail
tool=$1 out=$2
for size in 1920x1080 1600x1200 1080x1920 3440x1440; do
  "$tool" wallpaper --size "$size" --time 30 --out "$out/wallpaper-$size.png"
done
"$tool" wallpaper --size 1920x1080 --time 40 --sleigh moon --out "$out/wallpaper-sleigh.png"
