#!/bin/bash
# Soak under XBoard: many games against two Debian engines with pondering on
# and 8 search threads ("mt 8" in quorlen.ini), each engine process playing
# many games in a row; prints wins, draws, losses, forfeits, illegal moves,
# crashes and protocol errors per opponent, and every faulty game with the
# place of its files.
#   bench/soak.sh [ENGINE]
# Settings (environment):
#   GAMES=200 (split evenly)  OPPONENTS="fairymax sjeng"  TC=40/20
#   THREADS=8  PONDER=on|off  HT=64 (MB)  JOBS=(cores/(THREADS+1))  PER_XBOARD=10
#   BOOK=path/to/book.dat  OUT=dir (keep all files)
set -e
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
[ -x "$ENGINE" ] || { echo "no engine at $ENGINE (build it first)"; exit 2; }
GAMES=${GAMES:-200}
OPPONENTS=${OPPONENTS:-fairymax sjeng}
TC=${TC:-40/20}
THREADS=${THREADS:-8}
PONDER=${PONDER:-on}
HT=${HT:-64}
JOBS=${JOBS:-$(( $(nproc) / (THREADS + 1) > 0 ? $(nproc) / (THREADS + 1) : 1 ))}
PER_XBOARD=${PER_XBOARD:-10}
read -r -a opps <<< "$OPPONENTS"
tests/xboard/ensure_tools.sh "${opps[@]}"
args=(--engine "$ENGINE" --tc "$TC" --threads "$THREADS" --ht "$HT" --jobs "$JOBS"
      --per-instance "$PER_XBOARD")
n=${#opps[@]}
for i in "${!opps[@]}"; do
  # The first opponents take the remainder.
  g=$(( GAMES / n + (i < GAMES % n ? 1 : 0) ))
  [ "$g" -gt 0 ] && args+=(--opponent "${opps[$i]}:$g")
done
[ "$PONDER" = on ] && args+=(--ponder)
[ -n "$BOOK" ] && args+=(--book "$(realpath "$BOOK")")
[ -n "$OUT" ] && args+=(--out "$OUT")
exec python3 tests/xboard/xbmatch.py "${args[@]}"
