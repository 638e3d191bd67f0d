#!/usr/bin/env bash
# Installs what scripts/setup.sh installs and the packages only the tests and
# benches need.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The sanitizer runtimes' package is named by the major version of the
# release's clang: the one its clang package depends on, or, before apt knows
# the release's packages, the one the release is known to have.
clang_major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
if [ -z "$clang_major" ]; then
  clang_major=$(. /etc/os-release && case "${ID:-}:${VERSION_ID:-}" in debian:12) echo 14 ;; *) echo 19 ;; esac)
fi

test_packages=(
  # the fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang "libclang-rt-$clang_major-dev"
  # a private sound server with a null sink (parec and pactl record and set it up)
  pulseaudio pulseaudio-utils
  # the system tests' desktop: Xvfb, openbox, keys through xdotool, windows
  # by xprop and xwininfo, screenshots by ImageMagick, fonts for the windows,
  # keyboard layouts compiled by xkbcomp, the key repeat set by xset
  xvfb xdotool x11-utils x11-xkb-utils x11-xserver-utils imagemagick fonts-dejavu-core openbox
  # wave files checked by the integration tests
  sox
  # the braille display tests' BRLTTY (its Virtual driver plays the display)
  brltty
  # the installed program's desktop entry, metainfo and man page checked
  desktop-file-utils appstream man-db
  # cpack's shlibdeps reads the binaries' type with file (not in a minimal Debian 13)
  file
  # the benches' peers: the espeak-ng command line (spd-say comes with speech-dispatcher)
  espeak-ng
  # the screen reader's scenarios: the accessibility bus (at-spi2-core, with
  # dbus-daemon), pyatspi to read it, and Orca
  at-spi2-core dbus python3-pyatspi orca
  # the screen's font as a MATE or Xfce user sets Qt's fonts
  qt6ct
  # the Czech locale: the speech log's decimal comma, and the reasons of
  # failures under a Czech desktop (with the C library's own Czech texts)
  locales libc-l10n
  # the Wayland scenarios: a headless compositor and keys through its virtual keyboard
  sway wtype
)
bash "$top/scripts/setup.sh" "${test_packages[@]}"

if ! locale -a 2>/dev/null | grep -qix 'cs_CZ.utf8'; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8
fi
