# Sourced by the Wine helpers: one private prefix under the build folder, quiet.
NIVORA_ROOT="${NIVORA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
export WINEPREFIX="${WINEPREFIX:-$NIVORA_ROOT/target/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
# wine64 directly: the wrapper prints a banner about the missing 32-bit half.
WINE64=/usr/lib/wine/wine64
[[ -x $WINE64 ]] || WINE64=$(command -v wine64 || command -v wine)
export WINE64
