#!/usr/bin/env bash
# Runs the named test suites of a build directory one after the other, each printing as it goes,
# then one table of how many tests each suite ran, passed, failed and skipped, every skipped test
# with its reason, and a closing total. A suite that ends without its closing counts (a crash, a
# runner that could not start) is a failure, and so under CI (CI set) is a suite that ran no test
# (a GTEST_FILTER or QB_CASES left in the environment, say). Exits 1 when any test or suite failed.
#
# Usage: test.sh BUILD_DIR SUITE...   with the suites:
#   unit     the GoogleTest binary (quillbrook_tests)
#   cli      the end-to-end cases of tests/cli
#   interop  the checks of tests/interop with independent programs (node --test)
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SUITE..." >&2
  exit 2
fi
dir=$(cd "$1" && pwd) || exit 2
shift
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The number after `label` (an extended regular expression) on the last line that starts with
# both; empty when no line does.
count_after() {
  local label=$1 log=$2
  grep -oE "^$label +[0-9]+" "$log" | tail -n 1 | grep -oE '[0-9]+$'
}

# Runs one suite with its output shown and kept in $logs/SUITE.log; sets run, passed, failed,
# skipped (empty when the suite printed no counts) and writes its skipped tests, one
# "name: reason" a line, to $logs/SUITE.skipped.
run_suite() {
  local suite=$1 log=$logs/$1.log status
  : >"$logs/$suite.skipped"
  run="" passed="" failed="" skipped=""
  case $suite in
    unit)
      (cd "$dir" && QB_BIN="$dir/quillbrook" ./quillbrook_tests --gtest_brief=1 \
        --gtest_output="xml:$logs/unit.xml") 2>&1 | tee "$log"
      status=${PIPESTATUS[0]}
      run=$(count_after '\[==========\]' "$log")
      passed=$(count_after '\[  PASSED  \]' "$log")
      if [ -n "$run" ] && [ -n "$passed" ]; then
        skipped=$(count_after '\[  SKIPPED \]' "$log")
        skipped=${skipped:-0}
        failed=$((run - passed - skipped))
      fi
      # Brief output gives a skip's reason without the test's name; the XML report has both.
      if [ -f "$logs/unit.xml" ]; then
        sed -nE '/result="skipped"/{
            s/.* name="([^"]*)".* classname="([^"]*)".*/\2.\1/; h; n
            s/.*<skipped message="([^"]*)".*/\1/; s/&#x0A;/ /g; s/&quot;/"/g; s/&apos;/'"'"'/g
            s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g; H; x; s/\n/: /; p
          }' "$logs/unit.xml" >"$logs/unit.skipped"
      fi
      ;;
    cli)
      (cd "$dir" && "$root/tests/cli/run.sh" "$dir/quillbrook") 2>&1 | tee "$log"
      status=${PIPESTATUS[0]}
      local line
      line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
      if [ -n "$line" ]; then
        passed=${line%% *}
        failed=$(echo "$line" | sed -E 's/.*, ([0-9]+) failed/\1/')
        skipped=0
        run=$((passed + failed))
      fi
      ;;
    interop)
      "$root/tests/interop/run.sh" "$dir/quillbrook" 2>&1 | tee "$log"
      status=${PIPESTATUS[0]}
      # node's closing counts: "# tests N" (TAP, the reporter for a pipe) or "ℹ tests N" (spec).
      run=$(count_after '(#|ℹ) tests' "$log")
      passed=$(count_after '(#|ℹ) pass' "$log")
      if [ -n "$run" ] && [ -n "$passed" ]; then
        skipped=$(count_after '(#|ℹ) skipped' "$log")
        skipped=${skipped:-0}
        failed=$((run - passed - skipped))
      fi
      sed -nE 's/^ *ok [0-9]+ - (.*) # SKIP ?(.*)$/\1: \2/p' "$log" >"$logs/interop.skipped"
      ;;
    *)
      echo "test.sh: unknown suite '$suite' (suites: unit, cli, interop)" >&2
      exit 2
      ;;
  esac
  if [ -z "$run" ] && [ "$status" -eq 0 ]; then
    status=1  # a runner that printed no counts has not shown that anything passed
  fi
  return "$status"
}

summary=()
skips=()
total_passed=0 total_failed=0 total_skipped=0 broken=0
for suite in "$@"; do
  echo "== $suite"
  run_suite "$suite"
  status=$?
  if [ -z "$run" ]; then
    summary+=("$(printf '%-8s ended with status %d before printing its counts' "$suite" "$status")")
    broken=1
    continue
  fi
  summary+=("$(printf '%-8s %6d %7d %7d %8d' "$suite" "$run" "$passed" "$failed" "$skipped")")
  if [ "$run" -eq 0 ] && [ -n "${CI:-}" ]; then
    summary[-1]+="   (ran no test, which under CI is a failure)"
    broken=1
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    # Every test passed, yet the runner failed (a leak report at exit, say): its output says why.
    summary[-1]+="   (exit status $status)"
    broken=1
  fi
  while IFS= read -r skip; do
    skips+=("$suite $skip")
  done <"$logs/$suite.skipped"
done

echo
echo "== tests of $(basename "$dir")"
printf '%-8s %6s %7s %7s %8s\n' suite run passed failed skipped
printf '%s\n' "${summary[@]}"
for skip in "${skips[@]}"; do
  echo "skipped: $skip"
done
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
if [ "$total_failed" -ne 0 ] || [ "$broken" -ne 0 ]; then
  exit 1
fi
