#!/usr/bin/env bash
# The real program's guide grid over a generated playlist of 2 000 channels
# with a day of programmes each, served on loopback, scrolled by the wheel
# and Page Down while a second probe connection times the UI loop's turns:
# the program test prints the slices' p50, p95, p99, the longest and the
# journal's UI-stall lines of the scroll. The test comes from the test build;
# the program it drives from the Release build of bench/ (or the executable
# in KIVO_TEST_EXECUTABLE, e.g. an older build for a before figure). Needs
# Xvfb and xdotool. KIVO_BENCH_RUNS runs it that many times (default 1).
# Arguments: the test build folder (default build/debug), the Release build
# folder (default build/bench).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
TESTS="${1:-$ROOT/build/debug}"
RELEASE="${2:-$ROOT/build/bench}"
if [ -z "${KIVO_BENCH_NO_BUILD:-}" ]; then
  cmake --build "$TESTS" -j "$JOBS" --target kivo_tests_app
  if [ -z "${KIVO_TEST_EXECUTABLE:-}" ]; then
    cmake --build "$RELEASE" -j "$JOBS" --target kivo
  fi
fi
export KIVO_TEST_EXECUTABLE="${KIVO_TEST_EXECUTABLE:-$RELEASE/src/app/kivo}"
status=0
for _ in $(seq "${KIVO_BENCH_RUNS:-1}"); do
  "$TESTS/tests/app/kivo_tests_app" \
    --gtest_filter='Program.TheGuideGridOfTwoThousandChannelsScrollsByKeysAndWheel' | grep -E '^guide scroll|FAILED|OK \]' || status=1
done
exit $status
