#!/usr/bin/env bash
# Builds the Debian package in a configured build folder and checks it: its
# file name and fields, that the program it installs runs, answers the
# protocol and draws (with the drawing module from where the package puts
# it), and that its dependencies name the fonts and the libraries the program
# and the module link.
#
#   scripts/check-package.sh [build folder]    (default: build; JOBS=2 parallel jobs)
#
# Where dpkg-deb is missing (macOS) there is no Debian package to check, and
# the script says so and succeeds.
set -euo pipefail

build="${1:-build}"
jobs="${JOBS:-2}"
fonts=(fontconfig fonts-inter fonts-quicksand fonts-noto-core fonts-jetbrains-mono fonts-noto-cjk
  fonts-noto-color-emoji)
# Libraries the program links whose package names are the same on every
# Debian release; libc6 shows that dpkg-shlibdeps ran at all.
libraries=(libc6 libcairo2 libturbojpeg0 libexif12)

fail() {
  echo "package-check: $*" >&2
  exit 1
}

if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "package-check: skipped, dpkg-deb is not installed (the package is built on Debian)"
  exit 0
fi

rm -f "$build"/panelora-mcp_*.deb
cmake --build "$build" -j"$jobs" --target package

version="$("$build/panelora-mcp" --version)"
version="${version#panelora-mcp }"
arch="$(dpkg --print-architecture)"
deb="$build/panelora-mcp_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; the build folder holds: $(cd "$build" && ls -- *.deb 2>/dev/null || true)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = panelora-mcp ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the program says $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"

# The names in Depends, one a line, without versions or alternatives.
depends="$(field Depends)"
names="$(tr ',' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/|.*//' -e 's/[[:space:]]//g')"
for name in "${fonts[@]}" "${libraries[@]}"; do
  grep -qx -- "$name" <<<"$names" || fail "Depends does not name $name: $depends"
done

# Only the program and its drawing module are installed: no static libraries
# or headers of the build.
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)"
expected="$(printf '%s\n' ./usr/bin/panelora-mcp ./usr/lib/panelora-mcp/panelora-render.so)"
[ "$files" = "$expected" ] || fail "unexpected contents: $files"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/panelora-mcp"
[ -x "$program" ] || fail "the package does not install an executable /usr/bin/panelora-mcp"
said="$("$program" --version)"
[ "$said" = "panelora-mcp $version" ] || fail "the installed program says '$said'"
reply="$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"ping"}' | "$program")"
[ "$reply" = '{"id":1,"jsonrpc":"2.0","result":{}}' ] || fail "the installed program answered '$reply' to a ping"

# An export of a one-screen project writes a PNG: the program found its module.
mkdir -p "$root/work/Check.panelora/Images"
cat >"$root/work/Check.panelora/project.json" <<'JSON'
{"version": 2, "exportFormat": "png", "jpegQuality": 0.9, "groups": [{"id": "8E0C2D1A-5B7F-4C3E-9A6D-2F1B0E4C7A93",
 "platform": "android", "kind": "featureGraphic", "name": "", "canvasWidth": 1024, "canvasHeight": 500,
 "screens": [{"id": "3B9F6E2C-1D4A-4F8B-A7C5-6E0D9B2F1A48", "topText": {"text": "Check"}}]}]}
JSON
request='{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"export","arguments":{"project":"'"$root/work/Check.panelora"'","folder":"'"$root/work/out"'"}}}'
reply="$(printf '%s\n' "$request" | "$program" 2>"$root/stderr")"
exported="$(find "$root/work/out" -name '*.png' 2>/dev/null | head -n 1)"
[ -n "$exported" ] && [ "$(head -c 8 "$exported" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the installed program exported no PNG: $reply $(cat "$root/stderr")"

echo "package-check: $deb"
echo "  installs /usr/bin/panelora-mcp and its drawing module; extracted, it prints '$said', answers a ping and exports a PNG"
echo "  Depends: $depends"
