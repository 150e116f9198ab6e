#!/bin/bash
# Soak under XBoard: many games against several Debian engines, in one or more
# configurations, each engine process playing many games in a row. For each
# configuration prints games, wins, draws, losses, forfeits, illegal moves,
# crashes, protocol errors, "Error" lines printed by quorlen and stalls per
# opponent, and every faulty game with the place of its files.
#   bench/soak.sh [ENGINE]
# Configurations (CONFIGS, run in turn):
#   ponder8  pondering, 8 search threads, 40 moves in 20 s
#   fast     2 s + 0.1 s a move, 1 thread, no pondering
# Settings (environment):
#   GAMES=1000 (per configuration, split evenly over the opponents)
#   OPPONENTS="fairymax phalanx hoichess sjeng toga2 gnuchess" (toga2, gnuchess -u
#     and stockfish play through polyglot)
#   CONFIGS="ponder8 fast"  UCI=off|on (quorlen through polyglot)  HT=64 (MB)
#   JOBS=(cores/(threads+1))  PER_XBOARD=10  BOOK=path/to/book.dat  OUT=dir (keep all files)
#   TC, THREADS, PONDER override the configuration's own values.
set -e
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
[ -x "$ENGINE" ] || { echo "no engine at $ENGINE (build it first)"; exit 2; }
GAMES=${GAMES:-1000}
OPPONENTS=${OPPONENTS:-fairymax phalanx hoichess sjeng toga2 gnuchess}
CONFIGS=${CONFIGS:-ponder8 fast}
HT=${HT:-64}
PER_XBOARD=${PER_XBOARD:-10}
read -r -a opps <<< "$OPPONENTS"
packages=(polyglot)
for o in "${opps[@]}"; do packages+=("$o"); done
tests/xboard/ensure_tools.sh "${packages[@]}"
status=0
for config in $CONFIGS; do
  case $config in
    ponder8) tc=40/20; threads=8; ponder=on ;;
    fast) tc=2+0.1; threads=1; ponder=off ;;
    *) echo "unknown configuration $config (ponder8, fast)"; exit 2 ;;
  esac
  tc=${TC:-$tc}; threads=${THREADS:-$threads}; ponder=${PONDER:-$ponder}
  jobs=${JOBS:-$(( $(nproc) / (threads + 1) > 0 ? $(nproc) / (threads + 1) : 1 ))}
  args=(--engine "$ENGINE" --tc "$tc" --threads "$threads" --ht "$HT" --jobs "$jobs"
        --per-instance "$PER_XBOARD")
  n=${#opps[@]}
  for i in "${!opps[@]}"; do
    # The first opponents take the remainder.
    g=$(( GAMES / n + (i < GAMES % n ? 1 : 0) ))
    [ "$g" -gt 0 ] && args+=(--opponent "${opps[$i]}:$g")
  done
  [ "$ponder" = on ] && args+=(--ponder)
  [ "${UCI:-off}" = on ] && args+=(--uci)
  [ -n "$BOOK" ] && args+=(--book "$(realpath "$BOOK")")
  [ -n "$OUT" ] && args+=(--out "$OUT/$config")
  echo "=== configuration $config: tc $tc, $threads thread(s), ponder $ponder ==="
  python3 tests/xboard/xbmatch.py "${args[@]}" || status=1
  echo
done
exit $status
