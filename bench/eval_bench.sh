#!/bin/sh
# Builds the evaluation benchmark in Release (core library through CMake,
# the benchmark linked against it) and runs it on the perft suite.
#   bench/eval_bench.sh [seconds per figure]     build dir: $BUILD_DIR or /tmp/quorlen-eval-bench
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-/tmp/quorlen-eval-bench}
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORLEN_BUILD_32=OFF >/dev/null
cmake --build "$BUILD" --target quorlen_core -j"$(nproc)" >/dev/null
${CXX:-g++} -std=c++17 -O2 -DNDEBUG -Wall -Wextra -I"$ROOT" "$ROOT/bench/eval_bench.cpp" "$BUILD/libquorlen_core.a" \
    -lpthread -ldl -o "$BUILD/eval_bench"
exec "$BUILD/eval_bench" "$ROOT/tests/data/perftsuite.epd" "${1:-2}"
