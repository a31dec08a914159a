#!/usr/bin/env bash
# Builds in Release and runs every benchmark in bench/, then the comparison
# with the npm peers (bench/peers). Arguments go to each Google Benchmark
# binary (e.g. --benchmark_filter=...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/install-deps.sh" build run test bench

BUILD="${KIVO_BUILD_DIR:-$ROOT/build/bench}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
export QT_QPA_PLATFORM=offscreen
status=0
for b in "$BUILD"/bench/kivo_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
echo "== peers"
"$ROOT/bench/peers/run_peers.sh" "$BUILD/bench/peers" || status=1
exit $status
