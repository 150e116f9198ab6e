#!/bin/bash
# Games of the Windows build under Wine: XBoard runs the Windows folder's
# quorlen.exe (`wine quorlen.exe`, with its own quorlen.ini, book.dat and
# bitbases) against fairymax with pondering, in xboard mode and, through
# polyglot, in UCI mode; prints wins, draws, losses, forfeits, illegal moves,
# crashes, protocol errors and stalls for each.
#   bench/windows_games.sh [FOLDER]   (default build-win/folder; made by
#                                      scripts/setup.sh --windows when missing)
# Settings (environment): GAMES=20 (per protocol)  TC=10+0.1  JOBS=2 (XBoards at
#   a time)  PER_XBOARD=4 (games per engine process)  OPPONENT=fairymax  OUT=dir
set -e
cd "$(dirname "$0")/.."
FOLDER=${1:-build-win/folder}
GAMES=${GAMES:-20}
TC=${TC:-10+0.1}
JOBS=${JOBS:-2}
PER_XBOARD=${PER_XBOARD:-4}
OPPONENT=${OPPONENT:-fairymax}
[ -x "$FOLDER/quorlen.exe" ] || scripts/setup.sh --windows "$FOLDER"
FOLDER=$(realpath "$FOLDER")
tests/xboard/ensure_tools.sh "$OPPONENT" polyglot wine wine64
scratch=$(mktemp -d)
trap 'WINEPREFIX="$scratch/wineprefix" wineserver -w 2>/dev/null; rm -rf "$scratch"' EXIT
prefix=$(tests/windows/wine_prefix.sh "$scratch/wineprefix") || { echo "$prefix" | head -1; exit 2; }
echo "$prefix" | head -1
status=0
for mode in xboard uci; do
  args=(--engine "$FOLDER/quorlen.exe" --wine "$scratch/wineprefix" --own-folder --ponder
        --opponent "$OPPONENT:$GAMES" --tc "$TC" --jobs "$JOBS" --per-instance "$PER_XBOARD")
  [ "$mode" = uci ] && args+=(--uci)
  [ -n "$OUT" ] && args+=(--out "$OUT/$mode")
  echo "=== quorlen.exe under Wine in $([ "$mode" = uci ] && echo "UCI mode through polyglot" || echo "xboard mode")"
  python3 tests/xboard/xbmatch.py "${args[@]}" || status=1
done
exit $status
