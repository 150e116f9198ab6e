#!/bin/bash
# Perft speed on one thread: leaf nodes per second.
#   bench/perft_speed.sh [ENGINE]
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
: > "$RUN/quorlen.ini"
run() {
  local name=$1 depth=$2
  shift 2
  (cd "$RUN" && "$ENGINE" "$@" perft "$depth" quit < /dev/null) | sed 's/^\.*//' |
    awk -v name="$name" -v d="$depth" '/^nodes/ {n = $2} /^time/ {t = $2}
      END {printf "%-10s depth %d: %d leaves in %.2f s = %.1f M leaves/s\n", name, d, n, t, (t > 0 ? n / t / 1e6 : 0)}'
}
run start 6 new
run kiwipete 5 setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1
rm -rf "$RUN"
