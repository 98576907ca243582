#!/usr/bin/env bash
# Times whole short sessions of the real binary: start, initialize, tools/list,
# end of input, exit. Prints the average wall-clock and CPU time per session.
# Usage: scripts/bench-startup.sh [sessions]   (binary: $PANELORA_BIN or build/panelora-mcp)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${PANELORA_BIN:-build/panelora-mcp}"
runs="${1:-100}"
input='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/list"}'

# Every session must answer both requests.
replies=$(printf '%s\n' "$input" | "$bin" | wc -l)
[ "$replies" -eq 2 ] || { echo "expected 2 replies, got $replies" >&2; exit 1; }

TIMEFORMAT='%R %U %S'
times=$( { time (for ((i = 0; i < runs; i++)); do printf '%s\n' "$input" | "$bin" >/dev/null; done) ; } 2>&1 )
read -r real user sys <<<"$times"
awk -v r="$real" -v u="$user" -v s="$sys" -v n="$runs" \
  'BEGIN { printf "%d sessions: %.2f ms wall, %.2f ms CPU per session\n", n, 1000 * r / n, 1000 * (u + s) / n }'
