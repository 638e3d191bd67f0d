#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) the project builds and runs
# with, and any further packages named as arguments (scripts/setup-tests.sh
# names those of the tests).
#
#   scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(
  # building (the build also compiles the tests, so GoogleTest is needed)
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libxcb1-dev
  libespeak-ng-dev libopenal-dev libpulse-dev libsndfile1-dev libspeechd-dev libbrlapi-dev
  # sd-bus, for the session and accessibility buses (the screen reader watch)
  libsystemd-dev
  libxcb-xkb-dev
  libgtest-dev libgmock-dev googletest
  # configuring lists the system test scenarios (tests/system.cmake)
  python3
  # running: the in-process voice's data and the system voice
  espeak-ng-data speech-dispatcher speech-dispatcher-espeak-ng
  # running on a Wayland desktop natively rather than through Xwayland
  qt6-wayland
  "$@"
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
