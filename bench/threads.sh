#!/bin/bash
# Parallel search: a fixed set of middle-game positions searched to a fixed
# depth with 1, 2, 4 and 8 threads.
#   bench/threads.sh [ENGINE] [DEPTH]
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
DEPTH=${2:-12}
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
echo "ht 128" > "$RUN/quorlen.ini"
# middle-game positions of the tactical suites
cat tests/data/bratko-kopec.epd tests/data/kaufman.epd | head -24 > "$RUN/positions.epd"
echo "cores: $(nproc)   positions: $(wc -l < "$RUN/positions.epd")   depth: $DEPTH"
printf "%8s %10s %12s %10s %10s %10s %10s\n" threads time_s nodes nps ttd_speedup nps_speedup "splits/bad"
base_time=""
base_nps=""
for t in 1 2 4 8; do
  (cd "$RUN" && "$ENGINE" mt "$t" book off pvstyle 1 sd "$DEPTH" runsearch positions.epd quit < /dev/null > out$t.txt)
  read -r nodes time splits bad < <(awk '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ {n += $1; s += $2; sp += $4; b += $5}
      END {printf "%d %.2f %d %d\n", n, s, sp, b}' "$RUN/out$t.txt")
  nps=$(awk -v n="$nodes" -v s="$time" 'BEGIN {printf "%d", (s > 0 ? n / s : 0)}')
  [ -z "$base_time" ] && base_time=$time && base_nps=$nps
  ttd=$(awk -v a="$base_time" -v b="$time" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
  nsp=$(awk -v a="$base_nps" -v b="$nps" 'BEGIN {printf "%.2f", (a > 0 ? b / a : 0)}')
  printf "%8d %10s %12d %10d %10s %10s %10s\n" "$t" "$time" "$nodes" "$nps" "$ttd" "$nsp" "$splits/$bad"
done
rm -rf "$RUN"
