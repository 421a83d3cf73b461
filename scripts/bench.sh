#!/usr/bin/env bash
# Runs every benchmark binary (*_bench) in the given build directory, then every comparison
# script bench/*.mjs with the directory the benchmarks left their data in. Benchmarks print
# numbers; they do not pass or fail on time.
set -euo pipefail
dir="${1:?usage: bench.sh BUILD_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
shopt -s nullglob
for bin in "$dir"/*_bench; do
  [ -x "$bin" ] || continue
  echo "== $(basename "$bin")"
  QB_BENCH_OUT="$out" "$bin"
done
scripts=("$root"/bench/*.mjs)
if [ ${#scripts[@]} -gt 0 ]; then
  if [ ! -d "$root/tests/interop/node_modules" ]; then
    (cd "$root/tests/interop" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  for script in "${scripts[@]}"; do
    echo "== $(basename "$script")"
    node "$script" "$out"
  done
fi

# Course loading: a generated course of 10,000 items in 20 banks (about 20 MB of YAML), and the
# times of `validate` and `lint --no-fail` on it as ratios to a bare libyaml scan of its files.
echo "== course_load"
"$dir/gen_course" "$out/course"
"$dir/course_load" "$out/course" "$dir/quillbrook"
