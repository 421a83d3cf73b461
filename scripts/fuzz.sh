#!/usr/bin/env bash
# Runs every libFuzzer binary (*_fuzz) in the given build directory for a short while, each
# seeded from tests/fuzz/<target>/ when that directory exists. Any crash, leak or sanitizer
# report fails the run. FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
dir="$(cd "${1:?usage: fuzz.sh BUILD_DIR}" && pwd)"
seconds="${FUZZ_SECONDS:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
targets=("$dir"/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $dir"
  exit 0
fi
status=0
for bin in "${targets[@]}"; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  work="$(mktemp -d)"
  seeds=()
  if [ -d "$root/tests/fuzz/$name" ]; then
    seeds=("$root/tests/fuzz/$name")
  fi
  echo "fuzz: $name for ${seconds}s"
  # The first corpus directory receives new inputs; the checked-in seeds stay untouched.
  if ! (cd "$work" && "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
          -print_final_stats=1 "$work" "${seeds[@]}" >"$work/log" 2>&1); then
    echo "fuzz: $name FAILED; last lines of its log:"
    tail -n 40 "$work/log"
    ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
    status=1
  else
    grep -E "stat::number_of_executed_runs|cov:" "$work/log" | tail -n 2 || true
  fi
  rm -rf "$work"
done
exit $status
