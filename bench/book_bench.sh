#!/bin/sh
# Builds a book from the shipped games through the engine binary, in a
# temporary run directory, and prints the build speed and the book's size.
# Usage: bench/book_bench.sh [ENGINE] [PGN]
# Environment: ROUNDS (builds timed, default 5), BOOK_SIZE (default 100000),
# HALF_PLIES (default 20).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(cd "$(dirname "${1:-$root/build/quorlen}")" && pwd)/$(basename "${1:-$root/build/quorlen}")
pgn=$(cd "$(dirname "${2:-$root/book/data/engine_games.pgn}")" && pwd)/$(basename "${2:-$root/book/data/engine_games.pgn}")
rounds=${ROUNDS:-5}
size=${BOOK_SIZE:-100000}
half_plies=${HALF_PLIES:-20}

[ -x "$engine" ] || { echo "no engine at $engine" >&2; exit 1; }
[ -r "$pgn" ] || { echo "no PGN at $pgn" >&2; exit 1; }
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
echo "ht 1" > "$run/quorlen.ini"

now() { date +%s.%N; }
# Start-up and quit alone, to take out of the timing.
t0=$(now)
(cd "$run" && echo quit | "$engine" > /dev/null)
t1=$(now)
i=0
: > "$run/commands"
while [ "$i" -lt "$rounds" ]; do
    echo "build $pgn book.dat $size $half_plies both" >> "$run/commands"
    i=$((i + 1))
done
echo quit >> "$run/commands"
t2=$(now)
(cd "$run" && "$engine" < commands | tr '\r' '\n' > output)
t3=$(now)

finished=$(grep -c '^Finished$' "$run/output" || true)
if [ "$finished" -ne "$rounds" ]; then
    grep -v '^Game' "$run/output" >&2
    echo "build failed" >&2
    exit 1
fi
games=$(grep '^Game ' "$run/output" | tail -n 1 | awk '{print $2}')
w=$(grep '^w_positions ' "$run/output" | tail -n 1 | awk '{print $2}')
b=$(grep '^b_positions ' "$run/output" | tail -n 1 | awk '{print $2}')
bytes=$(wc -c < "$run/book.dat")
awk -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" -v rounds="$rounds" \
    -v games="$games" -v w="$w" -v b="$b" -v bytes="$bytes" -v pgn="$pgn" -v hp="$half_plies" 'BEGIN {
    base = t1 - t0; total = t3 - t2
    t = total - base; if (t <= 0) t = total
    printf "pgn          %s\n", pgn
    printf "half_plies   %d\n", hp
    printf "games        %d\n", games
    printf "rounds       %d\n", rounds
    printf "seconds      %.3f per build\n", t / rounds
    printf "games/s      %.0f\n", games * rounds / t
    printf "w_positions  %d\n", w
    printf "b_positions  %d\n", b
    printf "book bytes   %d\n", bytes
}'
