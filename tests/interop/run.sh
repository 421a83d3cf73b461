#!/usr/bin/env bash
# Checks the files quillbrook writes with independent programs (Ajv, DuckDB, arrow-rs, hyparquet,
# Typst, poppler, libxml2, Info-ZIP, cmark).
# Argument: the quillbrook binary. Installs the npm packages from the lockfile when missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$here"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
tests=(*.test.mjs)
if [ ! -e "${tests[0]}" ]; then
  echo "interop: no tests"
  exit 0
fi
QB_BIN="$bin" node --test "${tests[@]}"
