#!/bin/bash
# Chess960 games under XBoard (-variant fischerandom) against Fairy-Stockfish,
# from the start positions of tests/xboard/xbmatch.py (CHESS960_STARTS, each
# twice with colours changed); prints wins, draws, losses, forfeits, illegal
# moves, crashes and protocol errors. With UCI=on quorlen plays in UCI mode
# through polyglot, which turns UCI_Chess960 on; UCI=both plays both matches.
#   bench/chess960_match.sh [ENGINE]
# Settings (environment): GAMES=40 (per protocol)  TC=10+0.1  PONDER=on|off
#   JOBS=3 (XBoards at a time)  PER_XBOARD=4 (games per engine process)  OUT=dir
set -e
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
[ -x "$ENGINE" ] || { echo "no engine at $ENGINE (build it first)"; exit 2; }
GAMES=${GAMES:-40}
TC=${TC:-10+0.1}
JOBS=${JOBS:-3}
PER_XBOARD=${PER_XBOARD:-4}
UCI=${UCI:-off}
tests/xboard/ensure_tools.sh fairy-stockfish polyglot
status=0
for mode in off on; do
  [ "$UCI" = both ] || [ "$UCI" = "$mode" ] || continue
  args=(--engine "$ENGINE" --opponent "fairy-stockfish:$GAMES" --variant fischerandom --tc "$TC"
        --jobs "$JOBS" --per-instance "$PER_XBOARD")
  [ "${PONDER:-on}" = on ] && args+=(--ponder)
  [ "$mode" = on ] && args+=(--uci)
  [ -n "$OUT" ] && args+=(--out "$OUT/uci-$mode")
  echo "=== quorlen in $([ "$mode" = on ] && echo "UCI mode (UCI_Chess960 through polyglot)" || echo "xboard mode")"
  python3 tests/xboard/xbmatch.py "${args[@]}" || status=1
done
exit $status
