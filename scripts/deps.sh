#!/usr/bin/env bash
# Installs the Debian packages that the named parts of the work need, skipping those already
# present. Every Debian package the project uses is listed here once, under the part that needs it;
# each make target names its parts, so `make demo` installs neither the test nor the benchmark tools.
#
# Usage: deps.sh [--list] [PART...]   (no part: all of them; --list prints the packages, one a
# line, and installs nothing)
set -euo pipefail
declare -A parts=(
  # The compiler and the libraries the program links.
  [build]="g++ cmake ninja-build pkg-config make
           libyaml-dev libcli11-dev nlohmann-json3-dev libfmt-dev libicu-dev
           libsnappy-dev zlib1g-dev libzstd-dev libbrotli-dev liblz4-dev"
  # The demo's scripts and the Typst compiler it installs from npm (scripts/typst).
  [demo]="nodejs npm"
  # The unit tests' libraries and the independent programs the interop checks run (unzip,
  # xmllint, poppler's pdftotext and its siblings, cmark, headless Chromium, Python's zipfile).
  [test]="libgtest-dev libgmock-dev nodejs npm unzip libxml2-utils poppler-utils cmark chromium python3"
  [format]="clang-format-14"
  # libFuzzer: clang 16 or later (see the Makefile).
  [fuzz]="clang-16 libclang-rt-16-dev"
  # Google Benchmark, DuckDB through npm, and R's fits the benchmarks compare with (Debian's own
  # builds of the CRAN packages).
  [bench]="libbenchmark-dev nodejs npm r-cran-psych r-cran-psychotools r-cran-erm"
)
order=(build demo test format fuzz bench)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
wanted=("$@")
if [ ${#wanted[@]} -eq 0 ]; then
  wanted=("${order[@]}")
fi
packages=()
for part in "${wanted[@]}"; do
  if [ -z "${parts[$part]+set}" ]; then
    echo "deps.sh: unknown part '$part' (parts: ${order[*]})" >&2
    exit 2
  fi
  for p in ${parts[$part]}; do
    case " ${packages[*]} " in
      *" $p "*) ;;
      *) packages+=("$p") ;;
    esac
  done
done
if [ $list -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    continue
  fi
  # node and npm may come from outside Debian's packages; a working binary is enough.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
