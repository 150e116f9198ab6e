#!/usr/bin/env bash
# Checks every position of every ending against its successors; one PASS/FAIL
# line per ending.
#   egbb/verify_all.sh [--five-men] [-j THREADS] [BUILD_DIR] [FOLDER]
#     (defaults: all cores, /tmp/egbb-verify, BUILD_DIR/files)
# The 3- and 4-men files are checked through the built library, the 5-men ones
# (with --five-men) on their decompressed values, each position with a double
# step that may be taken en passant through the library. Missing files in
# FOLDER are generated first; existing ones are checked as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
five=()
threads=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --five-men) five=(--five-men); shift ;;
    -j) threads=$2; shift 2 ;;
    *) break ;;
  esac
done
build=${1:-/tmp/egbb-verify}
files=${2:-$build/files}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$threads" --target egbbgen egbbverify endprobe64 >/dev/null
mkdir -p "$files"
"$build/egbbgen" -j "$threads" "${five[@]}" "$files"
"$build/egbbverify" -j "$threads" "${five[@]}" ${five:+--fast} "$build/endprobe64.so" "$files"
