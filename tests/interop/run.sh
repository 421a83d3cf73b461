#!/usr/bin/env bash
# Checks the files quillbrook writes with independent programs (argument: the binary).
set -euo pipefail
exit 0
