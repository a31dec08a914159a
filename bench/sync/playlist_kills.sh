#!/usr/bin/env bash
# Kills the program 12 times while it syncs a playlist of 200 000 channels and
# 100 000 films and checks that after each next start the source is one
# version, or syncs again to one. The kills spread over the length of a timed
# sync, at least one in each of its phases (before the writes, the films
# write, both writes, between the two commits, after them); the test prints
# for each kill where it fell and the versions at the kill and after the next
# start.
# Runs the program test of tests/app with that size; it needs the test build
# (scripts/test.sh or the debug build) and Xvfb, xdotool and sqlite3.
# Arguments: the build folder (default build/debug).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
BUILD="${1:-$ROOT/build/debug}"
cmake --build "$BUILD" -j "$JOBS" --target kivo kivo_tests_app
export KIVO_PLAYLIST_KILLS="${KIVO_PLAYLIST_KILLS:-12}"
export KIVO_PLAYLIST_CHANNELS="${KIVO_PLAYLIST_CHANNELS:-200000}"
export KIVO_PLAYLIST_FILMS="${KIVO_PLAYLIST_FILMS:-100000}"
exec "$BUILD/tests/app/kivo_tests_app" \
  --gtest_filter='Program.APlaylistSyncKilledWhileItWritesIsOneVersionAtTheNextStart'
