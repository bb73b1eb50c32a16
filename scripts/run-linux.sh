#!/usr/bin/env bash
# `make run-linux`: the Linux edition on $DISPLAY, or on a private Xvfb (1920x1080) with
# openbox and xcompmgr when none answers; look at that one with
# `DISPLAY=... import -window root shot.png`. Ctrl+C ends the program as Quit does.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/xvfb.sh
private=0
if ! { [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; }; then
  private=1
fi
nivora_ensure_display
if ((private)); then
  openbox >/dev/null 2>&1 &
  openbox_pid=$!
  trap 'kill $openbox_pid 2>/dev/null || true; nivora_stop_display' EXIT
  echo "run-linux: private display $DISPLAY"
fi
target/native/src/linux/nivora
