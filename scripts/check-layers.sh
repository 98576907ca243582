#!/usr/bin/env bash
# Checks that includes between the layers point downwards only:
#   base  <-  project, render, devices  <-  mcp  <-  tools  <-  server
# (render may use project; mcp uses base only), so that MCP (mcp/ headers,
# protocol types, arguments, results) stays out of project, render and
# devices; and that the JSON library stays out of base and render. project
# and devices may read JSON as the file formats they own (project.json, the
# simulator list). Test files are exempt (their helpers live in tests/).
# Prints each offence. Runs on bash 3.2 (macOS).
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers a layer's files may include from.
allowed() {
  case "$1" in
    base) echo "base" ;;
    project) echo "base project" ;;
    render) echo "base project render" ;;
    devices) echo "base devices" ;;
    mcp) echo "base mcp" ;;
    tools) echo "base project render devices mcp tools" ;;
    server) echo "base project render devices mcp tools server" ;;
  esac
}
layers="base|project|render|devices|mcp|tools|server"
status=0
for layer in base project render devices mcp tools server; do
  permitted=$(allowed "$layer")
  for file in "$layer"/*.cc "$layer"/*.h; do
    [ -e "$file" ] || continue
    case "$file" in *_test.cc) continue ;; esac
    while IFS= read -r line; do
      target=$(sed -E "s#^\#include \"(${layers})/.*#\1#" <<<"$line")
      if [[ " $permitted " != *" $target "* ]]; then
        echo "$file: $line (a $layer file may include only: $permitted)"
        status=1
      fi
    done < <(grep -E "^#include \"($layers)/" "$file" || true)
  done
done
for file in base/* render/*; do
  case "$file" in *_test.cc) continue ;; esac
  if [ -f "$file" ] && grep -q 'nlohmann' "$file"; then
    echo "$file: uses the JSON library"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "Layers: every include points downwards."
exit "$status"
