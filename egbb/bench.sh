#!/usr/bin/env bash
# Benchmark of the bitbases: generation time per ending and in total, peak
# memory, size on disk, load time, and probes per second from 1 and 8 threads.
#   egbb/bench.sh [--five-men] [BUILD_DIR] [THREADS]   (defaults: /tmp/egbb-bench, all cores)
# With --five-men all 110 5-men endings are generated as well (see the README
# for the time and the disk this takes) and their probes measured with a warm
# block cache and with random positions.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
five=()
if [ "${1:-}" = "--five-men" ]; then five=(--five-men); shift; fi
build=${1:-/tmp/egbb-bench}
threads=${2:-$(nproc)}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$threads" --target egbbgen egbbbench endprobe64 >/dev/null
files="$build/bench-files"
rm -rf "$files"
mkdir -p "$files"
echo "== generation with $threads threads on $(nproc) cores"
/usr/bin/time -f "peak memory %M kB, %e s" "$build/egbbgen" -j "$threads" "${five[@]}" "$files"
echo "== size on disk"
echo "$(ls "$files"/*.qbb | wc -l) files, $(du -sh "$files" | cut -f1) ($(du -sb "$files" | cut -f1) bytes)"
echo "== probing"
"$build/egbbbench" "$build/endprobe64.so" "$files"
