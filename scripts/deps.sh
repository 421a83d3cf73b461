#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config make
  libyaml-dev libcli11-dev nlohmann-json3-dev libfmt-dev libicu-dev
  libsnappy-dev zlib1g-dev libzstd-dev libbrotli-dev liblz4-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-16 libclang-rt-16-dev clang-format-14 nodejs npm
  unzip libxml2-utils poppler-utils cmark chromium
  # R's fits the benchmarks compare with (Debian's own builds of the CRAN packages).
  r-cran-psych r-cran-psychotools r-cran-erm
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# node and npm may come from outside Debian's packages; a working binary is enough.
filtered=()
for p in "${missing[@]}"; do
  case "$p" in
    nodejs) command -v node >/dev/null || filtered+=("$p") ;;
    npm) command -v npm >/dev/null || filtered+=("$p") ;;
    *) filtered+=("$p") ;;
  esac
done
if [ ${#filtered[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${filtered[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${filtered[@]}"
