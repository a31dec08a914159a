#!/usr/bin/env bash
# Installs what building and running need, builds the program as users get it
# (Release, no tests, no developer aids) and prints the path of the
# executable. scripts/run.sh and CI both build through this script.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/install-deps.sh" build run >&2

BUILD="${KIVO_BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF -DKIVO_DEV_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kivo >&2
echo "$BUILD/src/app/kivo"
