#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup-tests.sh"
bash "$top/scripts/build.sh"
build=${TAV_BUILD_DIR:-$top/build}
cd "$build"
ctest --output-on-failure -j "${TAV_JOBS:-2}" "$@"
