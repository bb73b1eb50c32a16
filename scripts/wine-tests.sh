#!/usr/bin/env bash
# The Windows side of `make test`: the Windows test executable and the end-to-end
# checks of nivora.exe, under the private Wine prefix on an X display (a private
# Xvfb with xcompmgr when none answers).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
source scripts/xvfb.sh
# The display first: Wine's desktop takes its size from the display present when
# the prefix's server first starts a program.
nivora_ensure_display
trap nivora_stop_display EXIT
scripts/wine-prefix.sh

status=0
wintests=target/windows/tests/win32/nivora-wintests.exe
if [[ -f $wintests ]]; then
  # gtest's XML paths must be relative under Wine; run from the build folder. The
  # WinHTTP cases need the loopback servers and their test CA in the Root store; both
  # go away when the run ends.
  (cd target/windows &&
    ../../scripts/winhttp-servers.sh --trust-tool tests/win32/nivora-trust-ca.exe -- \
      "$WINE64" tests/win32/nivora-wintests.exe) || status=1
fi
python3 tests/e2e/run.py "$@" || status=1
exit $status
