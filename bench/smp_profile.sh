#!/bin/bash
# Where the time of the parallel search goes: builds the measurement engine
# (build-smpstats, compiled with QUORLEN_SMP_STATS) and searches the
# positions of bench/threads.sh once; prints the totals: idle time, waits on
# the search locks, helper start and stop latencies, the shares of the splits
# by size and their speed, splits by depth and node type, cutoffs at splits.
#   bench/smp_profile.sh [THREADS] [DEPTH]
# The settings of the parallel search can be varied without a rebuild:
#   SMP_TRIGGER_DEPTH=16 SMP_MIN_DEPTH=32 SMP_DEPTH_STEP=0 (added to the split depth at each doubling of the threads beyond 8) SMP_JOIN_DEPTH=32 (eighths of a ply) SMP_LOCK_SPINS=1000 SMP_IDLE_SPIN_US=200
#   SMP_HAND_OUT=1 (0: no shares handed out at a split; every helper joins by itself)
#   SMP_ROOT_SPLIT=1 (0: the root's moves searched one after the other, each split below the root)
# SMP_SAMPLE=1 adds how many threads work, by iteration and by the ply of the
# main search block (a sampler thread, which takes some of a core itself).
cd "$(dirname "$0")/.."
THREADS=${1:-8}
DEPTH=${2:-14}
cmake -S . -B build-smpstats -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEN_BUILD_32=OFF \
  -DCMAKE_CXX_FLAGS="-DQUORLEN_SMP_STATS" > /dev/null || exit 1
cmake --build build-smpstats --target quorlen > /dev/null || exit 1
ENGINE=$(realpath build-smpstats/quorlen)
RUN=$(mktemp -d)
trap 'rm -rf "$RUN"' EXIT
mkdir -p "$RUN/log"
echo "ht ${HT:-128}" > "$RUN/quorlen.ini"
cat tests/data/bratko-kopec.epd tests/data/kaufman.epd | head -24 > "$RUN/positions.epd"
echo "threads: $THREADS   depth: $DEPTH   load: $(uptime | sed 's/.*load average: //')"
(cd "$RUN" && "$ENGINE" mt "$THREADS" book off pvstyle 1 sd "$DEPTH" runsearch positions.epd quit < /dev/null > out.txt 2>&1)
awk '/^ +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+$/ {n += $1; s += $2; sp += $4; b += $5}
     END {printf "nodes %d  time %.2f s  nps %d  splits %d  cutoffs at splits %d\n", n, s, (s > 0 ? n / s : 0), sp, b}' \
  "$RUN/out.txt"
# the totals after the last search
tac "$RUN/out.txt" | awk '/^smp:/ {print; seen = 1; next} seen {exit}' | tac | sed 's/^smp: //'
