#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, runs and tests with.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools
  libespeak-ng-dev espeak-ng-data
  libopenal-dev libsndfile1-dev
  speech-dispatcher speech-dispatcher-espeak-ng libspeechd-dev
  libbrlapi-dev brltty
  pulseaudio pulseaudio-utils
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick sox fonts-dejavu-core
  openbox python3 espeak-ng
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
