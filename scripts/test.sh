#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/install-deps.sh" build run test

BUILD="${KIVO_BUILD_DIR:-$ROOT/build/debug}"
# No debug information unless KIVO_DEBUG_INFO asks for it (lines or full):
# the test build is then far quicker and smaller.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_BUILD_TESTS=ON \
  -DKIVO_DEBUG_INFO="${KIVO_DEBUG_INFO:-none}"
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
# Freed memory is overwritten, so a use after free fails every run instead of
# now and then on a busy machine.
export MALLOC_PERTURB_="${MALLOC_PERTURB_:-165}"
cd "$BUILD"
# Many unit tests wait on loopback servers and timers: on a machine of fewer
# than four cores, four at a time keep the cores busy.
ctest --output-on-failure -j "$(( JOBS > 4 ? JOBS : 4 ))" --timeout 600 -E '^Program\.' "$@"
# The tests that drive the real program under Xvfb run after the rest, two at
# a time, so a loaded machine does not starve their windows and players. The
# longest walks a whole road with two starts and real playback in about five
# minutes, so each gets ten.
ctest --output-on-failure -j 2 --timeout 600 -R '^Program\.' "$@"

# Every fuzz target once over its seeds and regression inputs (no mutation),
# built with clang in a folder of its own.
if command -v clang++ >/dev/null; then
  "$ROOT/scripts/fuzz.sh" --corpus
fi
