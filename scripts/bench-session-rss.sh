#!/usr/bin/env bash
# One long session over standard input, as a host holds it: a cycle of
# add_screen (importing a screenshot never seen before), render_preview and
# remove, for 2,000 calls in all. Prints the server's resident memory every
# 100 calls (VmRSS from /proc/<pid>/status on Linux, `ps -o rss` elsewhere),
# so that growth with every new image shows.
# Usage: scripts/bench-session-rss.sh [binary] [calls]   (default: build/panelora-mcp 2000)
# Needs python3, pkg-config and a C compiler with the libjpeg and libpng headers.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/panelora-mcp}"
calls="${2:-2000}"
work="${BENCH_DIR:-/tmp/panelora-bench-rss}"
mkdir -p "$work/images"
# The libraries' flags from pkg-config, which knows where Homebrew put them on macOS.
[ -x "$work/bench-fixtures" ] ||
  cc -O2 -o "$work/bench-fixtures" scripts/bench-fixtures.c $(pkg-config --cflags --libs libjpeg libpng)
count=$(((calls + 2) / 3))
for ((i = 0; i < count; i++)); do
  f="$work/images/shot-$i.png"
  [ -s "$f" ] || "$work/bench-fixtures" png "$f" 645 1398 0 "$i"
done

python3 - "$bin" "$calls" "$work" <<'PY'
import json, os, subprocess, sys, time

binary, calls, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
project = os.path.join(work, "session.panelora")
subprocess.run(["rm", "-rf", project], check=True)
server = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, bufsize=1)
next_id = 0

def request(method, params):
    global next_id
    next_id += 1
    server.stdin.write(json.dumps({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params}) + "\n")
    server.stdin.flush()
    while True:
        line = server.stdout.readline()
        if not line:
            raise SystemExit("the server ended")
        message = json.loads(line)
        if message.get("id") == next_id:
            return message

def tool(name, arguments):
    result = request("tools/call", {"name": name, "arguments": arguments})["result"]
    text = next((c["text"] for c in result["content"] if c["type"] == "text"), "")
    if result.get("isError"):
        raise SystemExit(f"{name} failed: {text}")
    return result, text

def rss_mb():
    try:
        with open(f"/proc/{server.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    out = subprocess.run(["ps", "-o", "rss=", "-p", str(server.pid)], capture_output=True, text=True).stdout
    return int(out.strip()) / 1024

request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                       "clientInfo": {"name": "bench-session-rss", "version": "1"}})
server.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
tool("create_project", {"project": project})
group = json.load(open(os.path.join(project, "project.json")))["groups"][0]["id"]

start = time.monotonic()
done = 0
image = 0
screen = None
print(f"{'calls':>6} {'VmRSS MB':>9} {'seconds':>8}")
print(f"{0:>6} {rss_mb():>9.1f} {0:>8.1f}")
while done < calls:
    step = done % 3
    if step == 0:
        _, text = tool("add_screen", {"project": project, "group": group,
                                      "screenshot_path": os.path.join(work, "images", f"shot-{image}.png")})
        screen = text.rsplit("screen: ", 1)[1].strip()
        image += 1
    elif step == 1:
        tool("render_preview", {"project": project, "screen": screen})
    else:
        tool("remove", {"project": project, "screen": screen})
    done += 1
    if done % 100 == 0:
        print(f"{done:>6} {rss_mb():>9.1f} {time.monotonic() - start:>8.1f}", flush=True)
server.stdin.close()
server.wait()
PY
