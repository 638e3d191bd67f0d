#!/usr/bin/env bash
# Sets up, builds and starts the program in run/, a folder that holds its data
# files, so that running it never touches the repository's own files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
bash "$top/scripts/build.sh"
build=${TAV_BUILD_DIR:-$top/build}
run="$top/run"
mkdir -p "$run"
for f in sounds.dat czech.tbt czech.tky english.tky slovak.tky; do
  cp -f "$build/data/$f" "$run/$f"
done
cd "$run"
exec "$build/src/tavela" "$@"
