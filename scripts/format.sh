#!/usr/bin/env bash
# Formats the C++ sources by .clang-format, or with --check fails on a file that is not formatted.
# Pinned to clang-format 14 (Debian 12): other versions lay some constructs out differently.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14
command -v "$tool" >/dev/null || tool=clang-format
mapfile -t files < <(find src bench tests/interop -maxdepth 4 -path tests/interop/node_modules -prune -o \
    \( -name '*.cc' -o -name '*.h' \) -type f -print | sort)
if [ "${1:-}" = "--check" ]; then
    log="$(mktemp)"
    trap 'rm -f "$log"' EXIT
    if ! "$tool" --dry-run --Werror "${files[@]}" 2>"$log"; then
        grep 'code should be clang-formatted' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
        echo "run 'make format' to format them" >&2
        exit 1
    fi
else
    "$tool" -i "${files[@]}"
fi
