#!/usr/bin/env bash
# Runs quillbrook on a demo course created fresh under demo/ (git-ignored).
set -euo pipefail
bin="$1"
cd "$(dirname "$0")/.."
rm -rf demo
mkdir -p demo
run() {
  echo "\$ quillbrook $*"
  "$bin" "$@" || true
  echo
}
run --help
