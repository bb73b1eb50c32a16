#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those that
# are missing; safe to run again and again.
set -euo pipefail

packages=(
  # native build and tests
  g++ make cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libgcrypt20-dev nlohmann-json3-dev libstb-dev libcurl4-openssl-dev libcairo2-dev
  fonts-dejavu-core clang-format
  # the Linux (X11) edition, and its end-to-end check (a window manager on Xvfb)
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-shape0-dev libxcb-screensaver0-dev
  libpulse-dev
  openbox
  # sd-bus: the tray item, the desktop's colour preference, the login session's lock and
  # the machine's sleep; a private bus with stand-ins for the checks of these
  libsystemd-dev dbus-daemon
  # its Debian package: dpkg-shlibdeps finds the packages the program's libraries are in
  dpkg-dev
  # fuzzing: libFuzzer and the sanitizers' runtimes for clang 16 (clang 14 cannot
  # compile libstdc++ 12's std::expected)
  clang-16 libclang-rt-16-dev
  # Windows cross build
  g++-mingw-w64-x86-64-posix googletest libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev nsis
  # Windows tests under Wine, screenshots, loopback servers
  wine wine64 xvfb x11-utils imagemagick xcompmgr xdotool pulseaudio openssl python3
  # releases: Authenticode signing and its checks, the winget manifests' test
  osslsigncode python3-yaml
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps: installing ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
