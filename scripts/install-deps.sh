#!/usr/bin/env bash
# Installs what panelora-mcp needs to build, test and run: compilers, libraries,
# fonts and the test client's Node.js. Safe to run again; installs only what is missing.
#   --fuzz   also clang with its sanitizer and libFuzzer runtimes (for make fuzz)
#   --tsan   also clang with its sanitizer runtimes and libc++ (for make tsan)
#   --peers  also what the benchmark's peer programs run on: Pillow, and sharp
#            from bench/peers/package-lock.json (for make bench-export)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# sharp's install step is not run: it only checks for its prebuilt binaries,
# which the lockfile's platform packages hold.
install_sharp() {
  (cd "$root/bench/peers" && npm ci --ignore-scripts --no-audit --no-fund)
}

fuzz=false
tsan=false
peers=false
for arg in "$@"; do
  case "$arg" in
    --fuzz) fuzz=true ;;
    --tsan) tsan=true ;;
    --peers) peers=true ;;
    *) echo "usage: $0 [--fuzz] [--tsan] [--peers]" >&2; exit 2 ;;
  esac
done

# The workflow schema validator `make check` runs, pinned by
# tests/workflows/package-lock.json; installed again when the lock file changes.
install_workflow_check() {
  local folder="$root/tests/workflows"
  [ "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ] && return 0
  (cd "$folder" && npm ci --no-audit --no-fund)
}

# Installs the Brewfile's font casks one by one: a family fontconfig already
# lists is skipped (Homebrew refuses to put a cask over a font installed by
# hand), and a cask that fails is a warning, not the end of the script. Then
# refreshes fontconfig's caches, so that the first drawing does not rescan.
install_font_casks() {
  local cask family warned=0
  while read -r cask family; do
    if [ -n "$(fc-list "$family" family 2>/dev/null)" ]; then continue; fi
    brew list --cask "$cask" >/dev/null 2>&1 && continue
    if ! brew install --cask "$cask"; then
      echo "warning: could not install the font cask $cask (family $family); text meant for it is drawn in a fallback font" >&2
      warned=1
    fi
  done < <(sed -nE 's/^cask "(font-[^"]+)"[[:space:]]*# family: (.+)$/\1 \2/p' "$root/Brewfile")
  fc-cache || echo "warning: fc-cache failed; the first drawing rescans the fonts" >&2
  [ "$warned" -eq 0 ] || echo "warning: some fonts are missing; panelora-mcp names them when it starts" >&2
}

if [ "$(uname -s)" = "Darwin" ]; then
  # macOS: Homebrew's libraries and casks, listed in the Brewfile; the
  # compilers come with Xcode's command line tools. Apple's clang has no
  # libFuzzer, Homebrew's llvm does. A failing install of a library stops the
  # script; the font casks are installed on their own (install_font_casks).
  command -v brew >/dev/null 2>&1 || { echo "Homebrew (https://brew.sh) is needed to install the libraries." >&2; exit 1; }
  export HOMEBREW_NO_AUTO_UPDATE=1
  libraries="$(mktemp "${TMPDIR:-/tmp}/panelora-brewfile.XXXXXX")"
  trap 'rm -f "$libraries"' EXIT
  grep -v '^cask "font-' "$root/Brewfile" > "$libraries"
  brew bundle check --file="$libraries" >/dev/null 2>&1 || brew bundle install --file="$libraries"
  install_font_casks
  install_workflow_check
  if $fuzz; then brew list llvm >/dev/null 2>&1 || brew install llvm; fi
  # Homebrew's Pillow is for Homebrew's python3: name it in PEERS_PYTHON.
  if $peers; then
    brew list pillow >/dev/null 2>&1 || brew install pillow
    install_sharp
  fi
  exit 0
fi

packages=(
  build-essential cmake pkg-config git clang-format dpkg-dev file
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libcairo2-dev libpango1.0-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libturbojpeg0-dev libexif-dev liblcms2-dev
  fontconfig fonts-inter fonts-quicksand fonts-noto-core fonts-jetbrains-mono
  fonts-noto-cjk fonts-noto-color-emoji
  fonts-dejavu-core  # the one font of the end-to-end tests' bare fontconfig set-up
  nodejs npm adb xdg-utils
  ruby  # make check reads the Homebrew formula with ruby -c
)
# libclang-rt-dev holds the default clang's sanitizer and libFuzzer runtimes.
if $fuzz; then packages+=(clang libclang-rt-dev); fi
# The thread sanitizer build is made with clang 14 against LLVM's libc++ (as
# on macOS); libclang-rt-14-dev holds the sanitizer runtimes.
if $tsan; then packages+=(clang libclang-rt-14-dev libc++-14-dev libc++abi-14-dev); fi
if $peers; then packages+=(python3-pil); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from outside Debian's packages; any node 18 or newer with npm will do.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [ "$p" = nodejs ] || [ "$p" = npm ] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

install_workflow_check
if $peers; then install_sharp; fi
