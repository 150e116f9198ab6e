#!/bin/bash
# Nodes per second of the hand-written evaluation and of the net, one thread,
# over the fingerprint's positions at a fixed depth, in turns (ROUNDS pairs),
# so that a change of the machine's load touches both alike.
#   bench/nnue_nps.sh [ENGINE] [NET] [DEPTH] [ROUNDS]
cd "$(dirname "$0")/.."
ENGINE=${1:-build/quorlen}
NET=${2:-nnue/quorlen-nnue.qnn}
DEPTH=${3:-9}
ROUNDS=${4:-3}
for r in $(seq "$ROUNDS"); do
  hand=$(bench/fingerprint.sh "$ENGINE" "$DEPTH" | sed -n 's/^nps //p')
  net=$(bench/fingerprint.sh "$ENGINE" "$DEPTH" "$NET" | sed -n 's/^nps //p')
  echo "round $r: hand-written $hand nps, net $net nps"
done
