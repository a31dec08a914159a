#!/usr/bin/env bash
# The real program adds a generated playlist of 300 000 entries served on
# loopback through the form: the program test prints the time from Save to
# the shell, to the first rows and to the end of the sync, and the program's
# peak and final resident memory. The test comes from the test build; the
# program it drives from the Release build of bench/ (or the executable in
# KIVO_TEST_EXECUTABLE, e.g. an older build for a before figure). Needs Xvfb,
# xdotool and sqlite3.
# Arguments: the test build folder (default build/debug), the Release build
# folder (default build/bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
TESTS="${1:-$ROOT/build/debug}"
RELEASE="${2:-$ROOT/build/bench}"
cmake --build "$TESTS" -j "$JOBS" --target kivo_tests_app
if [ -z "${KIVO_TEST_EXECUTABLE:-}" ]; then
  cmake --build "$RELEASE" -j "$JOBS" --target kivo
  export KIVO_TEST_EXECUTABLE="$RELEASE/src/app/kivo"
fi
export KIVO_LARGE_PLAYLIST_ENTRIES="${KIVO_LARGE_PLAYLIST_ENTRIES:-300000}"
exec "$TESTS/tests/app/kivo_tests_app" \
  --gtest_filter='Program.AThreeHundredThousandEntryPlaylistAddedThroughTheFormShowsItsChannels'
