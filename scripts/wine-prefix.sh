#!/usr/bin/env bash
# Creates the private Wine prefix once (Windows 10, no crash dialog, Segoe UI mapped
# to DejaVu Sans) and starts a persistent wineserver so that tests do not each wait
# for a lingering one to shut down.
set -euo pipefail
source "$(dirname "$0")/wine-env.sh"

marker="$WINEPREFIX/.nivora-ready"
if [[ ! -f $marker ]]; then
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  reg() { "$WINE64" reg add "$@" /f >/dev/null 2>&1; }
  reg 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10
  reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'DejaVu Sans'
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI Variable Text' /t REG_SZ /d 'DejaVu Sans'
  wineserver -w
  touch "$marker"
fi
wineserver -p >/dev/null 2>&1 || true
# Wine's own helper processes (services, devices) start with the first program and
# keep its standard streams; start them here with none, so that they never hold the
# output of a test run open.
"$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
