#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in a build folder of their
# own and runs each for a while: scripts/fuzz.sh [seconds per target, 60]
# [target names: all when none is given].
# scripts/fuzz.sh --corpus runs each target once over its seeds and its
# regression inputs, without mutation (what the test run does).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD="${KIVO_FUZZ_BUILD_DIR:-$ROOT/build/fuzz}"
FUZZ="$ROOT/tests/fuzz"
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_BUILD_TESTS=OFF \
  -DKIVO_BUILD_FUZZERS=ON -DKIVO_DEBUG_INFO=none >/dev/null
targets=(kivo_fuzzers)
if [ "${1:-}" != "--corpus" ] && [ "$#" -gt 1 ]; then
  targets=()
  for name in "${@:2}"; do
    if [ ! -d "$FUZZ/corpus/$name" ]; then
      echo "fuzz: no target named $name" >&2
      exit 1
    fi
    targets+=("kivo_fuzz_$name")
  done
fi
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

if [ "${1:-}" = "--corpus" ]; then
  cd "$BUILD"
  exec ctest --output-on-failure -j "$JOBS" -L fuzz
fi

SECONDS_EACH="${1:-60}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=0
names=("${@:2}")
if [ "${#names[@]}" -eq 0 ]; then
  for seeds in "$FUZZ"/corpus/*/; do
    names+=("$(basename "$seeds")")
  done
fi
for name in "${names[@]}"; do
  seeds="$FUZZ/corpus/$name"
  # New inputs go to a working corpus in the build folder, never into the tree.
  work="$BUILD/fuzz-work/$name"
  artifacts="$BUILD/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  dirs=("$work" "$seeds")
  [ -d "$FUZZ/regressions/$name" ] && dirs+=("$FUZZ/regressions/$name")
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$BUILD/tests/fuzz/kivo_fuzz_$name" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "${dirs[@]}"; then
    echo "fuzz: $name failed; the input is in $artifacts" >&2
    failed=1
  fi
done
exit "$failed"
