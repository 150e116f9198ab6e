#!/bin/bash
# The library's own LZMA2 block decoder (the Windows and ARM builds' 5-men
# reads) against liblzma: egbbbench's 5-men figures through a native library
# built with each, on the same files. FOLDER holds 5-men files (by default
# the test fixture's, from `ctest -R egbb.generate_five` in build/).
#   bench/lzma_decode_bench.sh [FOLDER] [CACHE_MB]
cd "$(dirname "$0")/.."
FOLDER=${1:-build/egbb/tests/files}
CACHE=${2:-256}
cmake --build build -j4 --target endprobe64 endprobe64_own egbbbench >/dev/null || exit 1
ls "$FOLDER"/?????.qbb >/dev/null 2>&1 || { echo "no 5-men files in $FOLDER"; exit 1; }
for lib in endprobe64 endprobe64_own; do
  echo "== $lib.so ($([ $lib = endprobe64 ] && echo liblzma || echo own decoder))"
  build/egbb/egbbbench "build/egbb/$lib.so" "$FOLDER" "$CACHE" |
    sed -n '/== 5-men/,$p' | grep -E "first pass|mostly misses|load type"
done
