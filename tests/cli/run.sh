#!/usr/bin/env bash
# Runs the end-to-end cases of the built binary (argument: its path). Each directory under cases/
# is one case; README.md describes the files of a case.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 path/to/quillbrook" >&2
    exit 2
fi
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
only=${QB_CASES:-}  # optional: run only the cases whose name matches this pattern

passed=0
failed=0
failures=()

# Compares actual output with an expected file (a missing file expects nothing).
check() {
    local what=$1 actual=$2 expected=$3
    if [ -f "$expected" ]; then
        diff -u --label "expected $what" --label "actual $what" "$expected" "$actual" >"$actual.diff"
    else
        diff -u --label "expected $what" --label "actual $what" /dev/null "$actual" >"$actual.diff"
    fi
}

for dir in "$here"/cases/*/; do
    name=$(basename "$dir")
    if [ -n "$only" ] && [[ $name != $only ]]; then
        continue
    fi
    work=$(mktemp -d)
    results=$(mktemp -d)
    # The shared fixture course named by `base` (into an optional subdirectory), then the case's
    # own files over it.
    if [ -f "$dir/base" ]; then
        read -r base into <"$dir/base"
        if [ ! -d "$here/courses/$base" ]; then
            echo "FAIL $name: no fixture course courses/$base" >&2
            exit 2
        fi
        mkdir -p "$work/${into:-.}"
        cp -R "$here/courses/$base/." "$work/${into:-.}/"
    fi
    if [ -d "$dir/course" ]; then
        cp -R "$dir/course/." "$work/"
    fi
    envs=()
    if [ -f "$dir/env" ]; then
        mapfile -t envs <"$dir/env"
    fi
    # A clean colour environment: cases that want colour say so in their env file.
    clean=(env -u NO_COLOR -u CLICOLOR -u CLICOLOR_FORCE TERM=dumb "${envs[@]}")
    if [ -f "$dir/script" ]; then
        (cd "$work" && "${clean[@]}" QB="$bin" bash "$dir/script") >"$results/stdout" 2>"$results/stderr"
        status=$?
    else
        args=()
        if [ -f "$dir/cmd" ]; then
            mapfile -t args <"$dir/cmd"
        fi
        (cd "$work" && "${clean[@]}" "$bin" "${args[@]}") >"$results/stdout" 2>"$results/stderr"
        status=$?
    fi
    # The temporary course directory is shown as <tmp> so that golden files stay stable.
    for stream in stdout stderr; do
        sed -i "s|$work|<tmp>|g" "$results/$stream"
    done
    echo "$status" >"$results/status"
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
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        failures+=("$name")
        echo "FAIL $name"
        printf '%s' "$report" | sed 's/^/    /'
    fi
    rm -rf "$work" "$results"
done

echo "$passed passed, $failed failed"
if [ $failed -ne 0 ]; then
    echo "failed: ${failures[*]}"
    exit 1
fi
