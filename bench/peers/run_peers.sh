#!/usr/bin/env bash
# Kivo against the npm parsers iptv-playlist-parser and @iptv/xmltv on the
# same generated files, in one run: a 300 000-entry playlist and a
# 200 000-programme guide over 2 000 channels. Prints each road's time and
# peak memory and the ratios. Usage: run_peers.sh <folder of kivo_peer_kivo>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="${1:?folder of kivo_peer_kivo}/kivo_peer_kivo"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "peers: node and npm are needed (scripts/install-deps.sh)" >&2
  exit 1
fi
npm install --no-audit --no-fund --silent --prefix "$work" iptv-playlist-parser @iptv/xmltv >/dev/null
cp "$here/peers.mjs" "$work/"

"$tool" generate-m3u 300000 "$work/playlist.m3u"
"$tool" generate-guide 200000 2000 "$work/guide.xml"
m3u_mb=$(awk -v b="$(stat -c %s "$work/playlist.m3u")" 'BEGIN { printf "%.1f", b / 1048576 }')
guide_mb=$(awk -v b="$(stat -c %s "$work/guide.xml")" 'BEGIN { printf "%.1f", b / 1048576 }')
echo "playlist: 300000 entries, $m3u_mb MiB; guide: 200000 programmes, 2000 channels, $guide_mb MiB"

field() { sed -n "s/^\(.* \)\{0,1\}$1=\([0-9.]*\).*/\2/p" <<<"$2"; }
peer() { (cd "$work" && node peers.mjs "$@"); }

declare -A line
line[peer_m3u]=$(peer m3u "$work/playlist.m3u")
line[peer_xmltv]=$(peer xmltv "$work/guide.xml")
for mode in m3u-parse m3u-ingest guide-parse guide-store; do
  line[$mode]=$("$tool" "$mode" "$work/$([[ $mode == m3u* ]] && echo playlist.m3u || echo guide.xml)")
done

printf '%-14s %9s %9s %9s %9s\n' road wall_s cpu_s peak_MB count
for key in peer_m3u m3u-parse m3u-ingest peer_xmltv guide-parse guide-store; do
  printf '%-14s %9s %9s %9s %9s\n' "$key" "$(field seconds "${line[$key]}")" "$(field cpu_seconds "${line[$key]}")" \
    "$(field peak_rss_MB "${line[$key]}")" "$(field count "${line[$key]}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
s() { field seconds "${line[$1]}"; }
c() { field cpu_seconds "${line[$1]}"; }
r() { field peak_rss_MB "${line[$1]}"; }
# "met" or "missed" for a figure against its goal: at least (ge), at most (le) or below (lt) it.
goal() {
  awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {
    ok = op == "ge" ? v + 0 >= g : op == "le" ? v + 0 <= g : v + 0 < g
    print (v == "" || v == "n/a") ? "unknown" : ok ? "met" : "missed" }'
}
m3u_ratio=$(ratio "$(s peer_m3u)" "$(s m3u-parse)")
m3u_rss=$(ratio "$(r m3u-parse)" "$m3u_mb")
guide_ratio=$(ratio "$(s peer_xmltv)" "$(s guide-store)")
echo "On $(nproc) cores. Ratios are of wall time (of cpu time in brackets; Kivo's threads summed)."
echo "m3u parse: ${m3u_ratio}x ($(ratio "$(c peer_m3u)" "$(c m3u-parse)")x) faster than iptv-playlist-parser" \
  "(goal 5x: $(goal "$m3u_ratio" ge 5)), peak $(r m3u-parse) MB, ${m3u_rss}x the file (goal <= 3x: $(goal "$m3u_rss" le 3))"
echo "m3u full ingest: $(s m3u-ingest) s (goal < 10 s: $(goal "$(s m3u-ingest)" lt 10))," \
  "peak $(r m3u-ingest) MB (goal < 500 MB: $(goal "$(r m3u-ingest)" lt 500)), longest event-loop gap" \
  "$(field longest_ui_gap_ms "${line[m3u-ingest]}") ms (goal <= 16 ms: $(goal "$(field longest_ui_gap_ms "${line[m3u-ingest]}")" le 16))"
echo "guide parse: $(ratio "$(s peer_xmltv)" "$(s guide-parse)")x ($(ratio "$(c peer_xmltv)" "$(c guide-parse)")x)" \
  "faster than @iptv/xmltv, peak $(r guide-parse) MB"
echo "guide parse and store: ${guide_ratio}x ($(ratio "$(c peer_xmltv)" "$(c guide-store)")x) faster than" \
  "@iptv/xmltv's parse (goal 3x: $(goal "$guide_ratio" ge 3)), peak $(r guide-store) MB" \
  "(goal < 150 MB: $(goal "$(r guide-store)" lt 150)), longest event-loop gap" \
  "$(field longest_ui_gap_ms "${line[guide-store]}") ms (goal <= 16 ms: $(goal "$(field longest_ui_gap_ms "${line[guide-store]}")" le 16))"
echo "peers' peak: iptv-playlist-parser $(r peer_m3u) MB, @iptv/xmltv $(r peer_xmltv) MB"
