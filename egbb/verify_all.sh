#!/usr/bin/env bash
# Checks every position of every 3- and 4-men ending against its successors,
# through the built library; one PASS/FAIL line per ending.
#   egbb/verify_all.sh [BUILD_DIR] [FOLDER]   (defaults: /tmp/egbb-verify, BUILD_DIR/files)
# Missing files in FOLDER are generated first; existing ones are checked as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-/tmp/egbb-verify}
files=${2:-$build/files}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target egbbgen egbbverify endprobe64 >/dev/null
mkdir -p "$files"
"$build/egbbgen" "$files"
"$build/egbbverify" "$build/endprobe64.so" "$files"
