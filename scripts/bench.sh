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

# Course loading: generated courses of 10,000 items in 20 banks (about 20 MB of YAML each), with
# stems of three kinds (everyday Zipf words; topical words per bank with planted near-copies; a
# vocabulary of 58 words). For each: `validate` and `lint --no-fail` as ratios to a bare
# libyaml scan, lint on 20,000 items as a ratio to lint on 10,000, and peak memory to YAML size.
for stems in everyday topical small; do
  echo "== course_load ($stems stems)"
  "$dir/gen_course" "$out/course-$stems" --stems "$stems"
  "$dir/gen_course" "$out/course-$stems-2x" --stems "$stems" --items 20000 >/dev/null
  "$dir/course_load" "$out/course-$stems" "$dir/quillbrook" --double "$out/course-$stems-2x"
  rm -rf "$out/course-$stems" "$out/course-$stems-2x"
done
