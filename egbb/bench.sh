#!/usr/bin/env bash
# Benchmark of the bitbases: generation time per ending and in total, size on
# disk, load time, and probes per second from 1 and 8 threads.
#   egbb/bench.sh [BUILD_DIR] [THREADS]     (defaults: /tmp/egbb-bench, all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-/tmp/egbb-bench}
threads=${2:-$(nproc)}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$threads" --target egbbgen egbbbench endprobe64 >/dev/null
files="$build/bench-files"
rm -rf "$files"
mkdir -p "$files"
echo "== generation with $threads threads on $(nproc) cores"
"$build/egbbgen" -j "$threads" "$files"
echo "== size on disk"
echo "$(ls "$files"/*.qbb | wc -l) files, $(du -sh "$files" | cut -f1) ($(du -sb "$files" | cut -f1) bytes)"
echo "== probing"
"$build/egbbbench" "$build/endprobe64.so" "$files"
