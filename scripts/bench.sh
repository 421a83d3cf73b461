#!/usr/bin/env bash
# Runs every benchmark binary (*_bench) in the given build directory, then every comparison
# script bench/*.mjs with the directory the benchmarks left their data in, then the course-loading
# benchmark. Benchmarks print numbers; they do not pass or fail on time. Every ratio that has a
# target is also added to summary.tsv there, printed at the end as one table per case.
# The whole run takes about 12 minutes (measured with a load average of 10 on 8 cores), a third of it
# in classical_bench's class of 10,000,000 responses (its export and stores, over half a GB, are
# removed once compared).
#
# QB_BENCH_ONLY=NAME runs only the benchmark NAME_bench and the scripts bench/NAME_*.mjs (or, for
# course_load, only the course loading); e.g. the large classes alone, on a quiet machine:
#   QB_BENCH_ONLY=classical QB_BENCH_CLASSES=1m,10m make bench
set -euo pipefail
dir="${1:?usage: bench.sh BUILD_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
only="${QB_BENCH_ONLY:-}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
shopt -s nullglob
for bin in "$dir"/${only:-*}_bench; do
  [ -x "$bin" ] || continue
  echo "== $(basename "$bin")"
  QB_BENCH_OUT="$out" "$bin"
done
scripts=("$root"/bench/${only:+${only}_}*.mjs)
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
# The two load ratios go to the summary table.
stem_kinds=(everyday topical small)
if [ -n "$only" ] && [ "$only" != course_load ]; then stem_kinds=(); fi
for stems in "${stem_kinds[@]}"; do
  echo "== course_load ($stems stems)"
  "$dir/gen_course" "$out/course-$stems" --stems "$stems"
  "$dir/gen_course" "$out/course-$stems-2x" --stems "$stems" --items 20000 >/dev/null
  "$dir/course_load" "$out/course-$stems" "$dir/quillbrook" --double "$out/course-$stems-2x" | tee "$out/course_load.txt"
  rm -rf "$out/course-$stems" "$out/course-$stems-2x"
  case "$stems" in
    everyday) vocabulary="Zipf vocabulary" ;;
    small) vocabulary="58-word vocabulary" ;;
    *) vocabulary="$stems vocabulary" ;;
  esac
  awk -v kase="course loading, 10,000 items ($vocabulary)" '
    function row(what, value, limit) {
      met = value == "n/a" ? "n/a" : (value + 0 <= limit ? "yes" : "NO")
      printf "%s\t%s\t%s\t<= %sx\t%s\n", kase, what, value, limit, met
    }
    $1 == "validate" && $2 == "/" && $3 == "scan" { row("validate / bare libyaml event scan", $4, 1.5) }
    $1 == "lint" && $2 == "/" && $3 == "scan" { row("lint --no-fail / bare libyaml event scan", $4, 2.5) }
  ' "$out/course_load.txt" >>"$out/summary.tsv"
done

# The summary: every ratio with a target, grouped by case in the order the benchmarks met them.
echo
echo "== summary (best of 3 unless noted; course loading: median of rounds; time growth: k of n^k)"
if [ -s "$out/summary.tsv" ]; then
  awk -F '\t' '
    { if (!($1 in seen)) { seen[$1] = 1; order[n++] = $1 } rows[$1] = rows[$1] $0 "\n" }
    END {
      for (i = 0; i < n; i++) {
        printf "\n%s\n  %-76s %15s %10s  %s\n", order[i], "ratio", "value", "target", "met?"
        count = split(rows[order[i]], lines, "\n")
        for (j = 1; j <= count; j++) {
          if (lines[j] == "") continue
          split(lines[j], f, "\t")
          printf "  %-76s %15s %10s  %s\n", f[2], f[3], f[4], f[5]
        }
      }
    }
  ' "$out/summary.tsv"
else
  echo "no ratios were measured"
fi
