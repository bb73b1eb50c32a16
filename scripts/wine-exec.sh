#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix (the cross build's emulator).
source "$(dirname "$0")/wine-env.sh"
exec "$WINE64" "$@"
