#!/usr/bin/env bash
# Fails when code outside src/services/playback reaches libmpv: a cast to (or
# any use of) MpvEngine or MpvHandle, the libmpv C API (mpv_handle, mpv_node,
# mpv_*() calls, <mpv/...> headers), or a libmpv property read by name.
# Everything above the engine goes through IPlaybackEngine.
# Usage: check-playback-boundary.sh [source folder] (the checkout's src/ unless told).
set -euo pipefail
SRC="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
[ -d "$SRC/services/playback" ] || { echo "not a source folder: $SRC" >&2; exit 2; }

pattern='\bMpvEngine\b|\bMpvHandle\b|mpv_engine\.h|mpv_handle\.h|\bmpv_(handle|node|event|format|render)[a-z_]*\b|\bmpv_[a-z_]+[[:space:]]*\(|<mpv/|"mpv/|propertyText[[:space:]]*\('
hits=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$SRC" | grep -v "^$SRC/services/playback/" || true)
if [ -n "$hits" ]; then
  echo "libmpv is reached outside services/playback (use IPlaybackEngine):"
  echo "$hits"
  exit 1
fi
echo "no libmpv use outside services/playback"
