#!/usr/bin/env bash
# Installs what is missing, builds and starts Kivo. Arguments go to the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/install-deps.sh"

BUILD="${KIVO_BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_BUILD_TESTS=OFF -DKIVO_DEV_TOOLS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target kivo
exec "$BUILD/src/app/kivo" "$@"
