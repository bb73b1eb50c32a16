#!/usr/bin/env bash
# make dist: a release of Nivora into target/dist/ — the installer (nivora.exe inside it
# built with the release update key), its SHA-256, the signed update manifest and the
# winget manifests; nivora.exe, the uninstaller and the installer signed with Authenticode
# when a code-signing certificate is given.
#
#   scripts/dist.sh RELEASE_PUBLIC_KEY RELEASE_PRIVATE_KEY [DOWNLOAD_URL]
#
# DOWNLOAD_URL is where the web site will serve the installer; by default the Russian
# site's /download/Nivora-Setup-<version>.exe. It must be on one of the build's site
# origins, which are the only ones the program downloads from.
#
# From the environment (see scripts/codesign.sh; secrets never on the command line):
#   RELEASE_CODESIGN_CERT + RELEASE_CODESIGN_KEY, or RELEASE_CODESIGN_PKCS12;
#   RELEASE_CODESIGN_PASSWORD_FILE or RELEASE_CODESIGN_PASSWORD; RELEASE_TIMESTAMP_URL;
#   RELEASE_NOTES_URL (default: the international site's /releases/<version>);
#   NIVORA_RELEASE_DIR and NIVORA_DIST_DIR, the build and output folders (default
#   target/release and target/dist).
#
# Everything that can be checked is checked before anything is built: both keys (the
# development key is refused), that they are one pair, the certificate settings.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: make dist RELEASE_PUBLIC_KEY=release-public.pem RELEASE_PRIVATE_KEY=release.pem [DOWNLOAD_URL=https://…/Nivora-Setup-<version>.exe]" >&2
  exit 2
}
fail() {
  echo "dist: $*" >&2
  exit 1
}
[[ $# -ge 2 && $# -le 3 && -n $1 && -n $2 ]] || usage
public_key=$(realpath -e "$1") || fail "no file $1"
private_key=$(realpath -e "$2") || fail "no file $2"
download_url=${3:-}

# The keys, each exactly of its kind: a swapped pair stops here.
cmake -DKEY="$public_key" -DPRIVATE_KEY="$private_key" -P cmake/check_release_key.cmake

# The code-signing certificate: complete, or none at all.
codesign=ON
status=0
scripts/codesign.sh --check || status=$?
case $status in
  0) ;;
  3) codesign=OFF ;;
  *) exit 1 ;;
esac
# Ninja runs the signing from the build folder: the paths must not depend on ours.
for variable in RELEASE_CODESIGN_CERT RELEASE_CODESIGN_KEY RELEASE_CODESIGN_PKCS12 \
  RELEASE_CODESIGN_PASSWORD_FILE; do
  [[ -z ${!variable:-} ]] || export "$variable=$(realpath -e "${!variable}")"
done

# The signing tool (a host program), and the pair check with it.
cmake --preset native >/dev/null
cmake --build --preset native --target nivora-sign -j "${JOBS:-2}"
sign=target/native/tools/sign/nivora-sign
"$sign" pair "$private_key" "$public_key"

# A fresh configuration: nothing from an earlier one (origins, a version override, the
# key) may leak into a release.
release=${NIVORA_RELEASE_DIR:-target/release}
cmake --fresh -S . -B "$release" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNIVORA_RELEASE=ON -DNIVORA_CODESIGN=$codesign \
  -DNIVORA_UPDATE_PUBLIC_KEY_FILE="$public_key" >/dev/null

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$release/CMakeCache.txt"; }
[[ -z $(cache_value NIVORA_VERSION_OVERRIDE) ]] ||
  fail "a release takes its version from CMakeLists.txt, not NIVORA_VERSION_OVERRIDE"
version=$(cache_value CMAKE_PROJECT_VERSION)
prefix=$(cache_value NIVORA_UPDATE_SIGNED_PREFIX)
origin_ru=$(cache_value NIVORA_SITE_ORIGIN_RU)
origin_en=$(cache_value NIVORA_SITE_ORIGIN_EN)
setup=$(cache_value NIVORA_SETUP_NAME)
[[ $setup == "Nivora-Setup-$version.exe" ]] || fail "the release build names its installer $setup"
[[ -n $download_url ]] || download_url="$origin_ru/download/$setup"
release_notes=${RELEASE_NOTES_URL:-$origin_en/releases/$version}

cmake --build "$release" --target nivora-setup -j "${JOBS:-2}"

dist=${NIVORA_DIST_DIR:-target/dist}
mkdir -p "$dist"
# What an earlier release left here goes, so that nothing of another version is uploaded
# by mistake; nothing else in the folder is touched.
rm -rf "$dist"/Nivora-Setup-*.exe "$dist"/Nivora-Setup-*.exe.sha256 "$dist/version.json" \
  "$dist/winget"
cp "$release/installer/$setup" "$dist/$setup"
(cd "$dist" && sha256sum "$setup" >"$setup.sha256")
"$sign" manifest --key "$private_key" --public "$public_key" --prefix "$prefix" \
  --origin "$origin_ru" --origin "$origin_en" --version "$version" --url "$download_url" \
  --installer "$dist/$setup" --out "$dist/version.json"
python3 scripts/winget.py --version "$version" --installer "$dist/$setup" --url "$download_url" \
  --release-notes "$release_notes" --out "$dist/winget" >/dev/null

echo
echo "dist: release $version in $dist/"
echo "  installer        $setup ($(cut -d' ' -f1 "$dist/$setup.sha256"))"
echo "  update manifest  version.json (upload as $origin_ru/version.json)"
echo "  download address $download_url"
echo "  winget manifests winget/manifests/n/Nivora/Nivora/$version/"
echo "  site origins     $origin_ru $origin_en"
echo "  signed prefix    $prefix"
echo "  update key       $("$sign" fingerprint "$public_key") ($public_key)"
if [[ $codesign == ON ]]; then
  echo "  Authenticode     nivora.exe, uninstaller and installer signed$([[ -n ${RELEASE_TIMESTAMP_URL:-} ]] && echo ", timestamped by $RELEASE_TIMESTAMP_URL")"
else
  echo "  Authenticode     none: the release is unsigned for Windows (SmartScreen will warn;"
  echo "                   set RELEASE_CODESIGN_CERT and RELEASE_CODESIGN_KEY to sign it)"
fi
