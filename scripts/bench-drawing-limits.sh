#!/usr/bin/env bash
# Times render_preview of hand-edited designs whose numbers reach far beyond
# what a picture shows, and prints the wall-clock time and the peak memory
# (max RSS) of the whole server process, with the start of the tool's answer:
#   - caption shadow blur 15, 50, 700 and 1e300 (% of the shorter side);
#   - caption offset, shadow offset and screenshot offset of 1e300 and -1e300;
#   - captions of 250 and 500 lines at the largest size (taller than the
#     canvas many times over) with shadow blurs of 700 and 3000, whose shadows
#     reach the canvas from all of their lines.
# Each case is one session (initialize, render_preview) of a fresh process on
# the default 1320 x 2868 group. Needs python3 (to hand-edit project.json)
# and GNU time (/usr/bin/time).
# Usage: scripts/bench-drawing-limits.sh [binary...]   (default: build/panelora-mcp)
# Work files go to ${BENCH_DIR:-/tmp/panelora-bench-drawing-limits}.
set -euo pipefail
cd "$(dirname "$0")/.."
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=(build/panelora-mcp)
work="${BENCH_DIR:-/tmp/panelora-bench-drawing-limits}"
mkdir -p "$work"

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}'
call() {  # call <id> <tool> <arguments json>
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' "$1" "$2" "$3"
}

# A new project whose first group gets one more screen, hand-edited by a
# python snippet that sees that screen as `screen`. Prints the screen's id.
project() {  # project <binary> <folder> <python snippet>
  local bin="$1" dir="$2" edit="$3" group
  rm -rf "$dir"
  { printf '%s\n' "$init"; call 1 create_project "{\"project\":\"$dir\"}"; } | "$bin" >/dev/null 2>&1
  group=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["groups"][0]["id"])' "$dir/project.json")
  { printf '%s\n' "$init"; call 1 add_screen "{\"project\":\"$dir\",\"group\":\"$group\"}"; } |
    "$bin" >/dev/null 2>&1
  python3 - "$dir/project.json" "$edit" <<'PY'
import json, sys
path, edit = sys.argv[1], sys.argv[2]
doc = json.load(open(path))
screen = doc["groups"][0]["screens"][-1]
exec(edit)
json.dump(doc, open(path, "w"))
print(screen["id"])
PY
}

# Runs one render_preview session; prints case, wall and user seconds, max
# RSS in MB and the answer's start.
preview() {  # preview <binary> <case> <python snippet>
  local bin="$1" name="$2" dir="$work/$2.panelora" id out="$work/out.jsonl" stats="$work/time.txt"
  id=$(project "$bin" "$dir" "$3")
  { printf '%s\n' "$init"; call 1 render_preview "{\"project\":\"$dir\",\"screen\":\"$id\"}"; } |
    /usr/bin/time -f '%e %U %M' -o "$stats" "$bin" >"$out" 2>/dev/null || true
  read -r seconds user kilobytes <"$stats"
  local answer
  answer=$(python3 -c '
import json, sys
for line in open(sys.argv[1]):
    m = json.loads(line)
    if "result" in m and "content" in m["result"]:
        r = m["result"]
        text = next((c["text"] for c in r["content"] if c["type"] == "text"), "")
        kinds = "+".join(c["type"] for c in r["content"])
        print(("ERROR " if r.get("isError") else "ok ") + kinds + ": " + text[:40].replace("\n", " "))
        break
else:
    print("no answer")
' "$out")
  printf '%-22s %6.2f s (user %5.2f s) %5d MB  %s\n' "$name" "$seconds" "$user" "$((kilobytes / 1024))" "$answer"
}

shadow='t = screen["topText"]; t["shadow"] = True; t["text"] = "Shadow"; '
for bin in "${bins[@]}"; do
  echo "== $bin"
  preview "$bin" default 'pass'
  for blur in 15 50 700 1e300; do
    preview "$bin" "blur-$blur" "${shadow}t[\"shadowBlur\"] = $blur"
  done
  for value in 1e300 -1e300; do
    preview "$bin" "offsets-$value" "${shadow}t[\"offset\"] = $value; t[\"shadowOffset\"] = $value; screen[\"screenshotOffset\"] = $value"
  done
  preview "$bin" 250-lines-blur-700 \
    "${shadow}t[\"text\"] = \"\\n\".join([\"WWW\"] * 250); t[\"size\"] = 30; t[\"shadowBlur\"] = 700"
  preview "$bin" 500-lines-blur-3000 \
    "${shadow}t[\"text\"] = \"\\n\".join([\"W\"] * 500); t[\"size\"] = 30; t[\"shadowBlur\"] = 3000"
done
