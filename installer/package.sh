#!/usr/bin/env bash
# Builds the installer around a nivora.exe; the build (installer/CMakeLists.txt) and the
# signing check run it the same way.
#
#   installer/package.sh EXE VERSION OUTFILE release|development [--sign]
#
# A development installer says so in its version resource and its window. With --sign,
# the certificate of scripts/codesign.sh (from the environment) signs a copy of EXE
# (nivora.exe beside OUTFILE, which the installer carries), the uninstaller while makensis
# builds it (so the installer writes the signed one; a copy is kept as uninstall.exe
# beside OUTFILE for checking), and the installer itself.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

[[ $# -ge 4 && $# -le 5 ]] || {
  echo "usage: installer/package.sh EXE VERSION OUTFILE release|development [--sign]" >&2
  exit 2
}
# makensis reads relative paths from the script's folder: make them absolute.
exe=$(realpath -e "$1")
version=$2
outfile=$(realpath -m "$3")
kind=$4
sign=${5:-}
makensis=${MAKENSIS:-makensis}

defines=(-DVERSION="$version" -DOUTFILE="$outfile")
case $kind in
  release) ;;
  development) defines+=(-DDEVELOPMENT) ;;
  *) echo "package: the kind is release or development, not $kind" >&2; exit 2 ;;
esac
case $sign in
  "") ;;
  --sign)
    # makensis runs the signing hooks from the script's folder: the certificate's
    # paths must not depend on where this was started.
    for variable in RELEASE_CODESIGN_CERT RELEASE_CODESIGN_KEY RELEASE_CODESIGN_PKCS12 \
      RELEASE_CODESIGN_PASSWORD_FILE; do
      [[ -z ${!variable:-} ]] || export "$variable=$(realpath -m "${!variable}")"
    done
    mkdir -p "$(dirname "$outfile")"
    folder=$(dirname "$outfile")
    signed_exe=$folder/nivora.exe
    [[ $(realpath -m "$exe") != "$(realpath -m "$signed_exe")" ]] || {
      echo "package: $exe would be signed over itself" >&2
      exit 2
    }
    "$here/../scripts/codesign.sh" "$exe" "$signed_exe"
    exe=$signed_exe
    defines+=(-DCODESIGN="$here/../scripts/codesign.sh" -DUNINSTALLER_COPY="$folder/uninstall.exe")
    ;;
  *) echo "package: unknown option $sign" >&2; exit 2 ;;
esac
"$makensis" -V2 "${defines[@]}" -DEXE="$exe" "$here/nivora.nsi"
