#!/bin/bash
# Match under XBoard (one private virtual display per XBoard, several in
# parallel) against fairymax and a second Debian engine; prints wins, draws,
# losses, forfeits, illegal moves, crashes and protocol errors per opponent.
#   bench/match.sh [ENGINE]
# Settings (environment):
#   GAMES_FAIRYMAX=30  GAMES_OTHER=20  OTHER=phalanx (or sjeng, hoichess; toga2,
#     gnuchess -u and stockfish through polyglot)
#   UCI=off|on (quorlen in UCI mode through polyglot)
#   TC=40/60 (40 moves in 60 s; 60+1 = 60 s plus 1 s a move)
#   THREADS=1  PONDER=on|off  HT=16 (MB)  JOBS=(cores/2)  PER_XBOARD=4 (games per engine process)
#   BOOK=path/to/book.dat (none by default)  OUT=dir (keep all files)
set -e
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
[ -x "$ENGINE" ] || { echo "no engine at $ENGINE (build it first)"; exit 2; }
GAMES_FAIRYMAX=${GAMES_FAIRYMAX:-30}
GAMES_OTHER=${GAMES_OTHER:-20}
OTHER=${OTHER:-phalanx}
TC=${TC:-40/60}
THREADS=${THREADS:-1}
PONDER=${PONDER:-on}
HT=${HT:-16}
JOBS=${JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
PER_XBOARD=${PER_XBOARD:-4}
tests/xboard/ensure_tools.sh fairymax "$OTHER" polyglot
args=(--engine "$ENGINE" --tc "$TC" --threads "$THREADS" --ht "$HT" --jobs "$JOBS"
      --per-instance "$PER_XBOARD")
[ "$GAMES_FAIRYMAX" -gt 0 ] && args+=(--opponent "fairymax:$GAMES_FAIRYMAX")
[ "$GAMES_OTHER" -gt 0 ] && args+=(--opponent "$OTHER:$GAMES_OTHER")
[ "$PONDER" = on ] && args+=(--ponder)
[ "${UCI:-off}" = on ] && args+=(--uci)
[ -n "$BOOK" ] && args+=(--book "$(realpath "$BOOK")")
[ -n "$OUT" ] && args+=(--out "$OUT")
exec python3 tests/xboard/xbmatch.py "${args[@]}"
