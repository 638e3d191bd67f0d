#!/usr/bin/env bash
# Configures and builds into build/ (or $TAV_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TAV_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${TAV_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${TAV_JOBS:-2}"
