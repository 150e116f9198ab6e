#!/bin/bash
# The whole perft suite to its deepest listed depths: one pass/fail line per position.
#   bench/perft_full.sh [ENGINE] [MAX_DEPTH]
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
MAX=${2:-99}
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
: > "$RUN/quorlen.ini"
pass=0
fail=0
while IFS= read -r line; do
  fen=$(echo "$line" | cut -d';' -f1 | sed 's/ *$//')
  last=$(echo "$line" | tr ';' '\n' | grep -E '^ *D[0-9]+ ' | sed 's/^ *//' | awk -v m="$MAX" '{d = substr($1, 2) + 0; if (d <= m) print}' | tail -1)
  depth=$(echo "$last" | awk '{print substr($1, 2)}')
  want=$(echo "$last" | awk '{print $2}')
  got=$(cd "$RUN" && "$ENGINE" setboard $fen perft "$depth" quit < /dev/null | sed 's/^\.*//' | awk '/^nodes/ {print $2}')
  if [ "$got" = "$want" ]; then pass=$((pass + 1)); status=pass; else fail=$((fail + 1)); status=FAIL; fi
  echo "$status depth $depth $got/$want $fen"
done < tests/data/perftsuite.epd
echo "$pass passed, $fail failed"
rm -rf "$RUN"
[ "$fail" = 0 ]
