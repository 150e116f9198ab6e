#!/bin/bash
# The shipped net from nothing: builds the engine and the generator, plays
# the self-play games (resuming whatever DATA already holds), trains, and
# writes nnue/quorlen-nnue.qnn, nnue/fixture.txt and nnue/wdl_model.txt.
#   nnue/reproduce.sh [DATA_DIR]   (default ~/quorlen-nnue-data)
# Settings (environment): PROCS=10 generator processes, GAMES=33600 games per
# process, NODES=6000 nodes a move, EPOCHS=10, ACTIVATION=crelu (or screlu),
# THREADS=$(nproc) for training.
set -e
cd "$(dirname "$0")/.."
DATA=${1:-$HOME/quorlen-nnue-data}
PROCS=${PROCS:-10}
GAMES=${GAMES:-33600}
NODES=${NODES:-6000}
EPOCHS=${EPOCHS:-10}
ACTIVATION=${ACTIVATION:-crelu}
THREADS=${THREADS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 --target quorlen datagen >/dev/null
echo "generating: $PROCS processes, $GAMES games each, $NODES nodes a move, into $DATA"
nice -n 19 tools/datagen.sh --out "$DATA" --procs "$PROCS" --nodes "$NODES" --games "$GAMES" | grep "^total" | tail -1
# A chunk that a longer run made holds more games than asked: the trainer takes the first GAMES of each.
/usr/bin/python3 nnue/train.py --data "$DATA" --chunks "$PROCS" --games-per-chunk "$GAMES" --epochs "$EPOCHS" --activation "$ACTIVATION" \
  --threads "$THREADS" --out nnue/quorlen-nnue.qnn --fixture nnue/fixture.txt --wdl nnue/wdl_model.txt
bench/fingerprint.sh build/quorlen 10 nnue/quorlen-nnue.qnn | grep Bench
