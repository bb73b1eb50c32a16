#!/usr/bin/env bash
# What the Linux edition's snow costs: nivora with its default settings on a private
# 1920x1080 Xvfb with openbox and xcompmgr, measured for 30 s after a 5 s warm-up, as
# the CPU share (percent of one core) of nivora, of the X server and of the compositor,
# from the utime + stime of /proc/PID/stat. Not a test: the figures depend on the machine
# and on whatever else it runs. Needs `make native` (target/native/src/linux/nivora).
# NIVORA_COST_WARMUP and NIVORA_COST_SECONDS change the two durations.
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/target/native/src/linux/nivora"
[[ -x "$program" ]] || { echo "linux-cost: build $program first (make native)" >&2; exit 1; }
warmup="${NIVORA_COST_WARMUP:-5}"
seconds="${NIVORA_COST_SECONDS:-30}"

home="$(mktemp -d -t nivora-cost-XXXXXX)"
mkdir -m 700 "$home/run"
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the pipe.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids+=("$xvfb")
read -r -t 15 -u "$fd" number || { echo "linux-cost: Xvfb gave no display number" >&2; exit 1; }
exec {fd}<&-
export DISPLAY=":$number" HOME="$home" XDG_CONFIG_HOME="$home/config" \
  XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" LANG=C
unset SNOW_DEV_PROFILE

wait_for() {  # what, seconds, command...
  local what=$1 limit=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS <= deadline)) || { echo "linux-cost: $what: not within $limit s" >&2; exit 1; }
    sleep 0.1
  done
}
managed() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
wait_for "Xvfb answers" 15 xdpyinfo
openbox >/dev/null 2>&1 &
pids+=($!)
wait_for "openbox manages the screen" 20 managed
xcompmgr >/dev/null 2>&1 &
compositor=$!
pids+=("$compositor")
"$program" >/dev/null 2>&1 &
nivora=$!
pids+=("$nivora")
wait_for "nivora writes its settings" 15 test -e "$XDG_CONFIG_HOME/nivora/settings.json"

# utime + stime of a process in clock ticks (the fields after the name in parentheses,
# which may itself hold spaces).
ticks() {
  local stat
  stat=$(<"/proc/$1/stat") || return 1
  stat=${stat##*) }
  local fields
  read -r -a fields <<<"$stat"
  # After the name: state is field 3, utime field 14, stime field 15.
  echo $((fields[11] + fields[12]))
}
now_ns() { date +%s%N; }

sleep "$warmup"
kill -0 "$nivora" 2>/dev/null || { echo "linux-cost: nivora ended during the warm-up" >&2; exit 1; }
declare -A before
for name in nivora xvfb compositor; do before[$name]=$(ticks "${!name}"); done
start=$(now_ns)
sleep "$seconds"
end=$(now_ns)
kill -0 "$nivora" 2>/dev/null || { echo "linux-cost: nivora ended during the measurement" >&2; exit 1; }
hz=$(getconf CLK_TCK)
elapsed_ns=$((end - start))
echo "linux-cost: ${seconds} s after ${warmup} s of warm-up, 1920x1080, default snow, $(nproc) cores"
for name in nivora xvfb compositor; do
  delta=$(($(ticks "${!name}") - before[$name]))
  # percent of one core = ticks / hz / seconds * 100, to one decimal
  tenths=$((delta * 1000 * 1000000000 / hz / elapsed_ns))
  label=$name
  [[ $name == xvfb ]] && label="Xvfb"
  [[ $name == compositor ]] && label="xcompmgr"
  printf '  %-9s %d.%d %% of one core\n' "$label" $((tenths / 10)) $((tenths % 10))
done
