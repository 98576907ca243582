#!/usr/bin/env bash
# Times describe_project on a small project whose Images folder also holds one
# large file nobody references, with the real binary: wall time and peak
# memory (max RSS, from /usr/bin/time: -v with GNU time on Linux, -l on
# macOS) of a session that initializes and makes one call.
#   scripts/time-describe.sh [binary] [size in MB, default 400]
set -euo pipefail
binary=${1:-build/panelora-mcp}
megabytes=${2:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project="$work/Big.panelora"

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"time","version":"1"}}}'
ready='{"jsonrpc":"2.0","method":"notifications/initialized"}'
call() { printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"%s","arguments":%s}}' "$1" "$2"; }

printf '%s\n%s\n%s\n' "$init" "$ready" "$(call create_project "{\"project\":\"$project\"}")" | "$binary" > /dev/null
head -c $((megabytes * 1024 * 1024)) /dev/urandom > "$project/Images/UNUSED.bin"

for run in 1 2 3; do
  if [ "$(uname -s)" = Darwin ]; then
    printf '%s\n%s\n%s\n' "$init" "$ready" "$(call describe_project "{\"project\":\"$project\"}")" \
      | /usr/bin/time -l "$binary" 2> "$work/time.txt" > "$work/out.txt"
    # "  0.42 real  0.30 user  0.10 sys" and "  123456789  maximum resident set size" (bytes)
    wall="$(awk '/ real / { print $1; exit }' "$work/time.txt") s"
    rss=$(awk '/maximum resident set size/ { print int($1 / 1024); exit }' "$work/time.txt")
  else
    printf '%s\n%s\n%s\n' "$init" "$ready" "$(call describe_project "{\"project\":\"$project\"}")" \
      | /usr/bin/time -v "$binary" 2> "$work/time.txt" > "$work/out.txt"
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  fi
  grep -q '"isError":true' "$work/out.txt" && { echo "describe_project failed"; cat "$work/out.txt"; exit 1; }
  echo "run $run: describe_project with a ${megabytes} MB unreferenced file: wall $wall, max RSS $((rss / 1024)) MB"
done
