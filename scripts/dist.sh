#!/usr/bin/env bash
# make dist: the release nivora.exe with the release update key, its installer, the
# installer's SHA-256 and the signed manifest, into target/dist/.
#
#   scripts/dist.sh RELEASE_PUBLIC_KEY RELEASE_PRIVATE_KEY [DOWNLOAD_URL]
#
# DOWNLOAD_URL is where the web site will serve the installer; by default the
# Russian site's /download/Nivora-Setup-<version>.exe. The development key is refused.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: make dist RELEASE_PUBLIC_KEY=release-public.pem RELEASE_PRIVATE_KEY=release.pem [DOWNLOAD_URL=https://…/Nivora-Setup-<version>.exe]" >&2
  exit 2
}
[[ $# -ge 2 && -n $1 && -n $2 ]] || usage
public_key=$(realpath -e "$1") || { echo "dist: no file $1" >&2; exit 1; }
private_key=$(realpath -e "$2") || { echo "dist: no file $2" >&2; exit 1; }
download_url=${3:-}

# Refuse the development key before anything is built.
cmake -DKEY="$public_key" -P cmake/check_release_key.cmake

release=target/release
cmake -S . -B "$release" -G Ninja --toolchain "$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNIVORA_RELEASE=ON \
  -DNIVORA_UPDATE_PUBLIC_KEY_FILE="$public_key" >/dev/null
cmake --build "$release" --target nivora-setup -j "${JOBS:-2}"

cmake --preset native >/dev/null
cmake --build --preset native --target nivora-sign -j "${JOBS:-2}"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$release/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
prefix=$(cache_value NIVORA_UPDATE_SIGNED_PREFIX)
[[ -n $download_url ]] || download_url="$(cache_value NIVORA_SITE_ORIGIN_RU)/download/Nivora-Setup-$version.exe"

dist=target/dist
mkdir -p "$dist"
setup="Nivora-Setup-$version.exe"
cp "$release/installer/$setup" "$dist/$setup"
(cd "$dist" && sha256sum "$setup" >"$setup.sha256")
target/native/tools/sign/nivora-sign manifest --key "$private_key" --public "$public_key" \
  --prefix "$prefix" --version "$version" --url "$download_url" \
  --installer "$dist/$setup" --out "$dist/version.json"
echo "dist: $dist/$setup, $dist/$setup.sha256, $dist/version.json (for $download_url)"
