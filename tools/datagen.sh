#!/bin/bash
# Runs the training-data generator on several cores: one process per seed
# (1..PROCS), each appending to OUT/chunk-SEED.bin; the same command again
# resumes every chunk after its last game. Prints the totals every minute.
#   tools/datagen.sh [--out DIR] [--procs N] [--nodes N] [--games N] [--build DIR] [--net FILE]
# --games is the games each chunk is to hold (0: until stopped); --net has
# the games played by that net instead of the hand-written evaluation. Stop it with kill on the
# process group that this script leads.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
OUT=$HOME/quorlen-nnue-data
PROCS=$(nproc)
NODES=6000
GAMES=0
BUILD=$ROOT/build
NET=
while [ $# -gt 0 ]; do
  case "$1" in
    --out) OUT="$2"; shift ;;
    --procs) PROCS="$2"; shift ;;
    --nodes) NODES="$2"; shift ;;
    --games) GAMES="$2"; shift ;;
    --build) BUILD="$2"; shift ;;
    --net) NET=$(realpath "$2"); shift ;;
    *) echo "usage: tools/datagen.sh [--out DIR] [--procs N] [--nodes N] [--games N] [--build DIR] [--net FILE]"; exit 2 ;;
  esac
  shift
done
mkdir -p "$OUT"
[ -x "$BUILD/datagen" ] && [ -x "$BUILD/quorlen" ] || { echo "datagen: build first ($BUILD/datagen, $BUILD/quorlen)"; exit 1; }
# The processes run copies, so that a rebuild does not change them midway.
BIN="$OUT/bin"
mkdir -p "$BIN"
cp "$BUILD/datagen" "$BUILD/quorlen" "$BIN/"
# A folder holds the games of one player: the hand-written evaluation, or the
# net it keeps a copy of. A resume with another one would mix them.
NET_ARGS=()
if ls "$OUT"/chunk-*.bin >/dev/null 2>&1; then
  if [ -f "$BIN/net.qnn" ] && { [ -z "$NET" ] || ! cmp -s "$NET" "$BIN/net.qnn"; }; then
    echo "datagen: $OUT holds games of the net $BIN/net.qnn: resume with --net $BIN/net.qnn or use another folder"; exit 1
  fi
  if [ ! -f "$BIN/net.qnn" ] && [ -n "$NET" ]; then
    echo "datagen: $OUT holds games of the hand-written evaluation: use another folder for a net's games"; exit 1
  fi
fi
if [ -n "$NET" ]; then
  [ "$NET" -ef "$BIN/net.qnn" ] || cp "$NET" "$BIN/net.qnn"
  NET_ARGS=(--net "$BIN/net.qnn")
fi
# The opening book from the shipped games, as scripts/setup.sh builds it.
if [ ! -f "$OUT/book.dat" ]; then
  [ -f "$OUT/quorlen.ini" ] || : > "$OUT/quorlen.ini"
  (cd "$OUT" && "$BIN/quorlen" build "$ROOT/book/data/engine_games.pgn" book.dat 100000 20 both quit </dev/null >/dev/null)
fi
pids=()
for seed in $(seq 1 "$PROCS"); do
  "$BIN/datagen" --out "$OUT" --seed "$seed" --nodes "$NODES" --games "$GAMES" --book "$OUT/book.dat" "${NET_ARGS[@]}" &
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null' INT TERM
start=$(date +%s)
count() { local n=0 s; for f in "$OUT"/chunk-*.bin; do [ -f "$f" ] && s=$(stat -c %s "$f") && n=$((n + s / 32)); done; echo $n; }
first=$(count)
alive() { for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && return 0; done; return 1; }
while alive; do
  for i in $(seq 60); do alive || break; sleep 1; done
  now=$(count)
  el=$(( $(date +%s) - start ))
  echo "total: $now positions, $(( (now - first) / (el > 0 ? el : 1) )) positions/s over ${el} s"
done
wait
echo "total: $(count) positions"
