#!/bin/bash
# Functional fingerprint: a fixed-depth, single-thread search over fixed
# positions; prints the total node count and the speed.
#   bench/fingerprint.sh [ENGINE] [DEPTH] [NET]
# With NET (a net file) the searches use the learned evaluation.
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
DEPTH=${2:-10}
RUN=$(mktemp -d)
mkdir -p "$RUN/log"
echo "mt 1" > "$RUN/quorlen.ini"
if [ -n "$3" ]; then
  cp "$3" "$RUN/net.qnn"
  printf 'option EvalFile=net.qnn\noption Use_NNUE=1\n' >> "$RUN/quorlen.ini"
fi
cp bench/fingerprint.epd "$RUN/"
# Commands on the command line: standard input stays empty, so nothing interrupts the searches.
(cd "$RUN" && "$ENGINE" book off pvstyle 1 sd "$DEPTH" runeval fingerprint.epd runsearch fingerprint.epd quit \
  < /dev/null > out.txt)
awk '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ {n += $1; t += $2; c++}
     END {printf "positions %d\nBench: %d\ntime %.2f s\nnps %d\n", c, n, t, (t > 0 ? n / t : 0)}' "$RUN/out.txt"
grep -c "WRONG RESULT" "$RUN/out.txt" | sed 's/^/symmetry failures /'
rm -rf "$RUN"
