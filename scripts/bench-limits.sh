#!/usr/bin/env bash
# Times single tool calls of the real binary on extreme inputs and prints the
# wall-clock time, the CPU time and the peak memory (max RSS) of the whole
# server process, with the start of the tool's answer:
#   - render_preview of hand-edited projects: caption shadow blur 15, 50, 700
#     and 1e300 (% of the shorter side); caption offset, shadow offset and
#     screenshot offset of 1e300 and -1e300; captions of 250 and 500 lines
#     (taller than the canvas many times over) with shadow blurs of 700 and
#     3000, whose shadows reach the canvas from all of their lines; a
#     32767 x 32767 canvas; a 10 MB caption;
#   - add_screen importing a 16384 x 16384 progressive JPEG and a 10000 x 10000
#     interlaced PNG (then render_preview of the PNG's screen);
#   - add_screen importing files that ask for far more decoding than their
#     size: a 1 x 1 PNG whose 4 MB of image data inflate to 4 GiB, and
#     progressive JPEGs of 10000 scans (16 x 16, and 8192 x 8192, where each
#     scan is a pass over a million blocks);
#   - export of a group whose three screens hold 4000 x 8000 screenshots.
# Each case is one session (initialize, then the calls) of a fresh process.
# The images are written by make_images (tests/make_images.cc), built in the
# Release build folder (build/); python3 hand-edits project.json and times
# each run (GNU time's -f is not on macOS).
# Usage: scripts/bench-limits.sh [binary...]   (default: build/panelora-mcp)
# BENCH_ONLY=<regex> runs only the cases whose names match it.
# Work files go to ${BENCH_DIR:-/tmp/panelora-bench-limits}; the images are
# made once and kept there.
set -euo pipefail
cd "$(dirname "$0")/.."
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=(build/panelora-mcp)
work="${BENCH_DIR:-/tmp/panelora-bench-limits}"
mkdir -p "$work"
images="$work/images"
mkdir -p "$images"
wanted() {  # wanted <case>
  [[ -z "${BENCH_ONLY:-}" || "$1" =~ $BENCH_ONLY ]]
}

# ---- The images ----
# Those of the chosen cases that the folder lacks.
missing=()
need() {  # need <case> <file>
  if wanted "$1" && [ ! -s "$images/$2" ]; then missing+=("$2"); fi
}
need import-jpeg-16384-progr progressive-16384.jpg
need import+preview-png-10000-il interlaced-10000.png
need import-inflates-4GiB inflates-4GiB.png
for side in 16 8192; do need "import-scans-10000-$side" "scans-10000-$side.jpg"; done
for i in 1 2 3; do need export-3x-4000x8000 "shot-$i.png"; done
if [ ${#missing[@]} -gt 0 ]; then
  [ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
  cmake --build --preset release --target make_images >/dev/null
  build/make_images "$images" "${missing[@]}"
fi

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}'
call() {  # call <id> <tool> <arguments json>
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' "$1" "$2" "$3"
}

# A project (the usual groups) whose first group gets one more screen, then
# is hand-edited by a python snippet that sees the document as `doc`, the
# group as `group` and the new screen as `screen`. Prints the screen's id.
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
group = doc["groups"][0]
screen = group["screens"][-1]
exec(edit)
json.dump(doc, open(path, "w"))
print(screen["id"])
PY
}

# Runs a command (standard input and output passed on) and writes
# "<wall seconds> <user seconds> <system seconds> <max RSS in KB>" to the
# file given first, as GNU time's -f '%e %U %S %M' would.
timer='
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[2:])
wall = time.monotonic() - start
used = resource.getrusage(resource.RUSAGE_CHILDREN)
kilobytes = used.ru_maxrss // 1024 if sys.platform == "darwin" else used.ru_maxrss  # bytes on macOS
with open(sys.argv[1], "w") as stats:
    stats.write("%.2f %.2f %.2f %d\n" % (wall, used.ru_utime, used.ru_stime, kilobytes))
'
timed() {  # timed <stats file> <command...>
  python3 -c "$timer" "$@"
}

# Runs one session and prints: case, wall-clock seconds, CPU seconds (user +
# system: what counts on a busy machine), max RSS in MB, the answer's start.
measure() {  # measure <binary> <case> <session text>
  local bin="$1" name="$2" session="$3" out="$work/out.jsonl" stats="$work/time.txt"
  wanted "$name" || return 0
  printf '%s\n' "$session" | timed "$stats" "$bin" >"$out" 2>/dev/null || true
  read -r seconds user system kilobytes <"$stats"
  local answer
  answer=$(python3 -c '
import json, sys
answers = []
for line in open(sys.argv[1]):
    m = json.loads(line)
    if "result" in m and "content" in m["result"]:
        r = m["result"]
        text = next((c["text"] for c in r["content"] if c["type"] == "text"), "")
        kinds = "+".join(c["type"] for c in r["content"])
        answers.append(("ERROR " if r.get("isError") else "ok ") + kinds + ": " + text[:100].replace("\n", " "))
print(" | ".join(answers) or "no answer")
' "$out")
  printf '%-28s %7.2f s %7.2f s CPU %7.0f MB  %s\n' "$name" "$seconds" "$(awk "BEGIN { print $user + $system }")" \
    "$((kilobytes / 1024))" "$answer"
}

preview() {  # preview <binary> <case> <python snippet>
  local dir="$work/$2.panelora" id
  wanted "$2" || return 0
  id=$(project "$1" "$dir" "$3")
  measure "$1" "$2" "$(printf '%s\n' "$init"; call 1 render_preview "{\"project\":\"$dir\",\"screen\":\"$id\"}")"
}

shadow='t = screen["topText"]; t["shadow"] = True; t["text"] = "Shadow"; '
for bin in "${bins[@]}"; do
  echo "== $bin"
  for blur in 15 50 700 1e300; do
    preview "$bin" "blur-$blur" "${shadow}t[\"shadowBlur\"] = $blur"
  done
  for value in 1e300 -1e300; do
    preview "$bin" "offsets-$value" \
      "${shadow}t[\"offset\"] = $value; t[\"shadowOffset\"] = $value; screen[\"screenshotOffset\"] = $value"
  done
  preview "$bin" 250-lines-blur-700 \
    "${shadow}t[\"text\"] = \"\\n\".join([\"WWW\"] * 250); t[\"size\"] = 30; t[\"shadowBlur\"] = 700"
  preview "$bin" 500-lines-blur-3000 \
    "${shadow}t[\"text\"] = \"\\n\".join([\"W\"] * 500); t[\"size\"] = 30; t[\"shadowBlur\"] = 3000"
  preview "$bin" canvas-32767 'group["canvasWidth"] = 32767; group["canvasHeight"] = 32767'
  preview "$bin" caption-10MB 'screen["topText"]["text"] = "Ten megabytes of caption " * 419431'

  dir="$work/import.panelora"
  id=$(project "$bin" "$dir" 'pass')
  group=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["groups"][0]["id"])' "$dir/project.json")
  measure "$bin" import-jpeg-16384-progr "$(printf '%s\n' "$init"
    call 1 add_screen "{\"project\":\"$dir\",\"group\":\"$group\",\"screenshot_path\":\"$images/progressive-16384.jpg\"}")"
  for bomb in inflates-4GiB.png scans-10000-16.jpg scans-10000-8192.jpg; do
    measure "$bin" "import-${bomb%.*}" "$(printf '%s\n' "$init"
      call 1 add_screen "{\"project\":\"$dir\",\"group\":\"$group\",\"screenshot_path\":\"$images/$bomb\"}")"
  done
  measure "$bin" import+preview-png-10000-il "$(printf '%s\n' "$init"
    call 1 update_screen "{\"project\":\"$dir\",\"screen\":\"$id\",\"screenshot_path\":\"$images/interlaced-10000.png\"}"
    call 2 render_preview "{\"project\":\"$dir\",\"screen\":\"$id\"}")"

  wanted export-3x-4000x8000 || continue
  dir="$work/export.panelora"
  project "$bin" "$dir" 'group["screens"].clear()' >/dev/null
  group=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["groups"][0]["id"])' "$dir/project.json")
  for i in 1 2 3; do
    { printf '%s\n' "$init"
      call 1 add_screen "{\"project\":\"$dir\",\"group\":\"$group\",\"screenshot_path\":\"$images/shot-$i.png\"}"; } |
      "$bin" >/dev/null 2>&1
  done
  rm -rf "$work/exported"
  measure "$bin" export-3x-4000x8000 "$(printf '%s\n' "$init"
    call 1 export "{\"project\":\"$dir\",\"folder\":\"$work/exported\",\"groups\":[\"$group\"]}")"
done
