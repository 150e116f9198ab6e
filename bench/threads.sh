#!/bin/bash
# Parallel search: a fixed set of middle-game positions searched to a fixed
# depth with 1, 2, 4 and 8 threads (or any counts up to 256), each count several times; prints the
# median time, nodes and speed of each count, the search overhead (nodes
# relative to one thread), the speed-ups over one thread, and how many of
# the script's cores other work took meanwhile (median of the runs).
#   bench/threads.sh [ENGINE] [DEPTH]
# Settings (environment): THREADS="1 2 4 8"  REPEAT=3  HT=128 (MB)
# On a shared machine pin it: taskset -c 6-14 bench/threads.sh ...
# More threads than cores: THREADS="1 14 28" taskset -c 1-14 bench/threads.sh
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
DEPTH=${2:-14}
THREADS=${THREADS:-1 2 4 8}
REPEAT=${REPEAT:-3}
RUN=$(mktemp -d)
trap 'rm -rf "$RUN"' EXIT
mkdir -p "$RUN/log"
echo "ht ${HT:-128}" > "$RUN/quorlen.ini"
# middle-game positions of the tactical suites
cat tests/data/bratko-kopec.epd tests/data/kaufman.epd | head -24 > "$RUN/positions.epd"
echo "cores: $(taskset -pc $$ 2>/dev/null | sed 's/.*: //')   positions: $(wc -l < "$RUN/positions.epd")   depth: $DEPTH   runs: $REPEAT"
echo "load: $(uptime | sed 's/.*load average: //')"

# Other work on the cores this script may use, so that a disturbed run shows:
# their busy time from /proc/stat less the engine's own processor time.
CPUS=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //')
cpu_ids() { local IFS=,; for r in $CPUS; do if [[ $r == *-* ]]; then seq "${r%-*}" "${r#*-}"; else echo "$r"; fi; done; }
IDS=$(cpu_ids | tr '\n' ' ')
busy_ticks() {
  awk -v ids="$IDS" 'BEGIN {n = split(ids, a, " "); for (i = 1; i <= n; i++) want["cpu" a[i]] = 1}
       $1 in want {b += $2 + $3 + $4 + $7 + $8 + $9} END {print b + 0}' /proc/stat
}
# (read in the calling process itself: a $(...) would be a process of its own)
child_ticks() { local st; read -ra st < "/proc/$BASHPID/stat"; CHILD_TICKS=$((st[15] + st[16])); }

# One run: "nodes time splits badsplits others", summed over the positions;
# others is the mean number of cores other work took meanwhile.
run_once() {
  local b0 c0 t0 b1 c1 t1
  child_ticks; c0=$CHILD_TICKS
  b0=$(busy_ticks) t0=$(date +%s.%N)
  # (the measurement build's "smp:" lines on standard error are left out)
  (cd "$RUN" && "$ENGINE" mt "$1" book off pvstyle 1 sd "$DEPTH" runsearch positions.epd quit < /dev/null > out.txt \
     2> >(grep -v '^smp:' >&2))
  b1=$(busy_ticks) t1=$(date +%s.%N)
  child_ticks; c1=$CHILD_TICKS
  awk -v o="$(awk -v b="$((b1 - b0))" -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN {v = (b - c) / hz / (t1 - t0); printf "%.2f", (v > 0 ? v : 0)}')" \
      '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ {n += $1; s += $2; sp += $4; b += $5}
       END {printf "%d %.2f %d %d %s\n", n, s, sp, b, o}' "$RUN/out.txt"
}
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

printf "%7s %8s %11s %10s %8s %8s %8s %11s %14s %7s\n" threads time_s nodes nps overhead ttd_x nps_x range_s "splits/bad" others
# The counts take turns, so that a machine that slows down or speeds up
# over the minutes affects them alike.
for t in $THREADS; do : > "$RUN/runs$t"; done
for ((r = 0; r < REPEAT; r++)); do
  for t in $THREADS; do
    read -r nodes time splits bad others < <(run_once "$t")
    nps=$(awk -v n="$nodes" -v s="$time" 'BEGIN {printf "%d", (s > 0 ? n / s : 0)}')
    echo "$nodes $time $nps $splits $bad $others" >> "$RUN/runs$t"
  done
done
base_time="" base_nodes="" base_nps=""
for t in $THREADS; do
  m_nodes=$(cut -d' ' -f1 "$RUN/runs$t" | median)
  m_time=$(cut -d' ' -f2 "$RUN/runs$t" | median)
  m_nps=$(cut -d' ' -f3 "$RUN/runs$t" | median)
  m_splits=$(cut -d' ' -f4 "$RUN/runs$t" | median)
  m_bad=$(cut -d' ' -f5 "$RUN/runs$t" | median)
  m_others=$(cut -d' ' -f6 "$RUN/runs$t" | median)
  range=$(cut -d' ' -f2 "$RUN/runs$t" | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.1f-%.1f", lo, hi}')
  [ -z "$base_time" ] && base_time=$m_time && base_nodes=$m_nodes && base_nps=$m_nps
  awk -v t="$t" -v s="$m_time" -v n="$m_nodes" -v p="$m_nps" -v bt="$base_time" -v bn="$base_nodes" -v bp="$base_nps" \
      -v r="$range" -v sb="$m_splits/$m_bad" -v o="$m_others" 'BEGIN {
    printf "%7d %8.2f %11d %10d %8.2f %8.2f %8.2f %11s %14s %7.2f\n", t, s, n, p, n / bn, bt / s, p / bp, r, sb, o }'
done
echo "load: $(uptime | sed 's/.*load average: //')"
