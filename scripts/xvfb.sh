# Sourced: makes sure an X display is there. Uses $DISPLAY when it answers, else
# starts a private Xvfb (1920x1080) with xcompmgr for correct alpha, and arranges for
# both to end with the calling shell.
# Ends what nivora_ensure_display started: the Wine prefix's server and its helper
# processes first (they belong to this display and would otherwise keep the caller's
# output open), then xcompmgr and the Xvfb.
nivora_stop_display() {
  if [[ -n "${WINEPREFIX:-}" ]]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [[ -n "${NIVORA_XVFB_PID:-}" ]]; then
    kill "$NIVORA_XCOMPMGR_PID" "$NIVORA_XVFB_PID" 2>/dev/null || true
  fi
}

nivora_ensure_display() {
  if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 91 120); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 "${NIVORA_SCREEN:-1920x1080x24}" -nolisten tcp >/dev/null 2>&1 &
    NIVORA_XVFB_PID=$!
    export DISPLAY=":$n"
    local deadline=$((SECONDS + 15))
    until xdpyinfo >/dev/null 2>&1; do
      if ((SECONDS > deadline)) || ! kill -0 "$NIVORA_XVFB_PID" 2>/dev/null; then
        echo "xvfb: display :$n did not come up" >&2
        return 1
      fi
      sleep 0.1
    done
    xcompmgr >/dev/null 2>&1 &
    NIVORA_XCOMPMGR_PID=$!
    trap nivora_stop_display EXIT
    return 0
  done
  echo "xvfb: no free display number" >&2
  return 1
}
