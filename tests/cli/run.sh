#!/usr/bin/env bash
# Runs the end-to-end cases of the built binary (argument: its path). Each directory under cases/
# is one case; README.md describes the files of a case. Cases run side by side (as many at once as
# the machine has processors), each in its own temporary directories; the failures are printed
# afterwards, one whole block per case, in the order of the case names.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 path/to/quillbrook" >&2
    exit 2
fi
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
only=${QB_CASES:-}  # optional: run only the cases whose name matches this pattern
slots=$(nproc)

# Each case leaves its verdict (pass, fail or setup) and its printed report here.
verdicts=$(mktemp -d)
trap 'rm -rf "$verdicts"' EXIT

# Compares actual output with an expected file (a missing file expects nothing).
check() {
    local what=$1 actual=$2 expected=$3
    if [ -f "$expected" ]; then
        diff -u --label "expected $what" --label "actual $what" "$expected" "$actual" >"$actual.diff"
    else
        diff -u --label "expected $what" --label "actual $what" /dev/null "$actual" >"$actual.diff"
    fi
}

# Runs one case; prints its failure report (nothing when it passes) and writes its verdict.
run_case() {
    local name=$1 dir=$here/cases/$1 verdict=$verdicts/$1.verdict
    local work results base into status expected_status ok report stream
    work=$(mktemp -d)
    results=$(mktemp -d)
    # The shared fixture course named by `base` (into an optional subdirectory), then the case's
    # own files over it.
    if [ -f "$dir/base" ]; then
        read -r base into <"$dir/base"
        if [ ! -d "$here/courses/$base" ]; then
            echo "FAIL $name: no fixture course courses/$base"
            echo setup >"$verdict"
            rm -rf "$work" "$results"
            return
        fi
        mkdir -p "$work/${into:-.}"
        cp -R "$here/courses/$base/." "$work/${into:-.}/"
    fi
    if [ -d "$dir/course" ]; then
        cp -R "$dir/course/." "$work/"
    fi
    local envs=()
    if [ -f "$dir/env" ]; then
        mapfile -t envs <"$dir/env"
    fi
    # A clean colour environment: cases that want colour say so in their env file.
    local clean=(env -u NO_COLOR -u CLICOLOR -u CLICOLOR_FORCE TERM=dumb "${envs[@]}")
    if [ -f "$dir/script" ]; then
        (cd "$work" && "${clean[@]}" QB="$bin" CLI="$here" bash "$dir/script") >"$results/stdout" 2>"$results/stderr" </dev/null
        status=$?
    else
        local args=()
        if [ -f "$dir/cmd" ]; then
            mapfile -t args <"$dir/cmd"
        fi
        (cd "$work" && "${clean[@]}" "$bin" "${args[@]}") >"$results/stdout" 2>"$results/stderr" </dev/null
        status=$?
    fi
    # The temporary course directory is shown as <tmp> so that golden files stay stable.
    for stream in stdout stderr; do
        sed -i "s|$work|<tmp>|g" "$results/$stream"
    done
    expected_status=0
    if [ -f "$dir/status" ]; then
        expected_status=$(tr -d '[:space:]' <"$dir/status")
    fi

    ok=1
    report=""
    for stream in stdout stderr; do
        if ! check "$stream" "$results/$stream" "$dir/$stream"; then
            ok=0
            report+=$(cat "$results/$stream.diff")$'\n'
        fi
    done
    if [ "$status" != "$expected_status" ]; then
        ok=0
        report+="status: expected $expected_status, got $status"$'\n'
    fi
    if [ $ok -eq 1 ]; then
        echo pass >"$verdict"
    else
        echo "FAIL $name"
        printf '%s' "$report" | sed 's/^/    /'
        echo fail >"$verdict"
    fi
    rm -rf "$work" "$results"
}

names=()
for dir in "$here"/cases/*/; do
    name=$(basename "$dir")
    if [ -n "$only" ] && [[ $name != $only ]]; then
        continue
    fi
    names+=("$name")
done

for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
        wait -n
    done
    run_case "$name" >"$verdicts/$name.report" 2>&1 &
done
wait

passed=0
failed=0
failures=()
for name in "${names[@]}"; do
    verdict=$(cat "$verdicts/$name.verdict" 2>/dev/null || echo fail)
    case $verdict in
        pass) passed=$((passed + 1)) ;;
        setup)
            cat "$verdicts/$name.report" >&2
            exit 2
            ;;
        *)
            failed=$((failed + 1))
            failures+=("$name")
            if [ -s "$verdicts/$name.report" ]; then
                cat "$verdicts/$name.report"
            else
                echo "FAIL $name: the case ended without a verdict"
            fi
            ;;
    esac
done

echo "$passed passed, $failed failed"
if [ $failed -ne 0 ]; then
    echo "failed: ${failures[*]}"
    exit 1
fi
