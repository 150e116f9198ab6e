#!/bin/bash
# The whole perft suite to its deepest listed depths: one pass/fail line per position.
#   bench/perft_full.sh [ENGINE] [MAX_DEPTH] [JOBS]
#   SUITE=tests/data/perft_960.epd bench/perft_full.sh   (the Chess960 positions)
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
MAX=${2:-99}
JOBS=${3:-$(nproc)}
SUITE=$(realpath "${SUITE:-tests/data/perftsuite.epd}")
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
: > "$RUN/quorlen.ini"
one() {
  local line=$1
  fen=$(echo "$line" | cut -d';' -f1 | sed 's/ *$//')
  last=$(echo "$line" | tr ';' '\n' | grep -E '^ *D[0-9]+ ' | sed 's/^ *//' |
    awk -v m="$MAX" '{d = substr($1, 2) + 0; if (d <= m) print}' | tail -1)
  depth=$(echo "$last" | awk '{print substr($1, 2)}')
  want=$(echo "$last" | awk '{print $2}')
  got=$(cd "$RUN" && "$ENGINE" setboard $fen perft "$depth" quit < /dev/null | sed 's/^\.*//' | awk '/^nodes/ {print $2}')
  if [ "$got" = "$want" ]; then echo "pass depth $depth $got $fen"; else echo "FAIL depth $depth $got/$want $fen"; fi
}
export -f one
export ENGINE MAX RUN
tr -d '\r' < "$SUITE" | grep -v '^#' | xargs -d '\n' -P "$JOBS" -I{} bash -c 'one "$@"' _ {} | tee "$RUN/results.txt"
pass=$(grep -c '^pass' "$RUN/results.txt")
fail=$(grep -c '^FAIL' "$RUN/results.txt")
echo "$pass passed, $fail failed"
rm -rf "$RUN"
[ "$fail" = 0 ]
