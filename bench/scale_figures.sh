#!/bin/bash
# The figures of the parallel search and the large tables on a machine of
# 15 cores or more, one after the other, each on the cores given: the
# speed-ups of 8, 14 and 28 threads over one (28 threads on 14 cores), the
# stop latency with 32 threads, the node speed with and without huge pages,
# the time of large table resizes, the memory after start-up, and the match
# of 14 threads against 4 under XBoard. They need the cores to themselves:
# with WAIT=1 the script first waits (up to 3 hours, looking every 5
# minutes) until the load average over one minute is below 2.
#   bench/scale_figures.sh [ENGINE] [BASE_ENGINE]
# Settings (environment): CORES=1-14  DEPTH=14  GAMES=40  WAIT=0
#   PARTS="speed stop huge alloc memory match" (any of them, in this order)
# BASE_ENGINE (optional): an engine to compare 8 threads, the one-thread node
# speed and the start-up memory with.
cd "$(dirname "$0")/.."
ENGINE=$(realpath "${1:-build/quorlen}")
BASE=${2:+$(realpath "$2")}
CORES=${CORES:-1-14}
DEPTH=${DEPTH:-14}
GAMES=${GAMES:-40}
PARTS=${PARTS:-speed stop huge alloc memory match}
PIN="taskset -c $CORES"
NCORES=$($PIN nproc)

if [ "${WAIT:-0}" = 1 ]; then
  for _ in $(seq 36); do
    awk '{exit !($1 < 2.0)}' /proc/loadavg && break
    echo "load $(cut -d' ' -f1-3 /proc/loadavg): waiting 5 minutes"
    sleep 300
  done
fi
echo "engine $ENGINE  cores $CORES ($NCORES)  load $(cut -d' ' -f1-3 /proc/loadavg)  $(date -u)"
want() { [[ " $PARTS " == *" $1 "* ]]; }
run() { echo; echo "\$ $*"; "$@"; }

if want speed; then
  # 8 and 14 threads against one; 28 threads on the same 14 cores
  run env THREADS="1 8 $NCORES $((2 * NCORES))" REPEAT=3 $PIN bench/threads.sh "$ENGINE" "$DEPTH"
  # 8 threads of the engine before, on the same cores
  [ -n "$BASE" ] && run env THREADS="1 8" REPEAT=3 $PIN bench/threads.sh "$BASE" "$DEPTH"
fi
if want stop; then
  run $PIN bench/stop_latency.py --engine "$ENGINE" --threads 32 --runs 5 --positions 6
fi
if want huge; then
  # the measurement build can refuse huge pages; a 4 GB table, 1 and 14 threads
  cmake -S . -B build-smpstats -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEN_BUILD_32=OFF \
    -DCMAKE_CXX_FLAGS="-DQUORLEN_SMP_STATS" > /dev/null && $PIN cmake --build build-smpstats --target quorlen > /dev/null
  for h in 1 0 1 0; do
    run env SMP_HUGE_PAGES=$h HT=4096 THREADS="1 $NCORES" REPEAT=1 $PIN bench/threads.sh build-smpstats/quorlen 13
  done
fi
if want alloc; then
  run $PIN bench/hash_alloc.py --engine "$ENGINE" --sizes 1024,4096,16384 --runs 3
  run env SMP_HUGE_PAGES=0 $PIN bench/hash_alloc.py --engine build-smpstats/quorlen --sizes 1024,4096,16384 --runs 3
fi
if want memory; then
  run env THREADS="1 8 14 32 256" $PIN bench/memory.sh "$ENGINE"
  [ -n "$BASE" ] && run env THREADS="1 8" $PIN bench/memory.sh "$BASE"
  if [ -n "$BASE" ]; then
    # one thread: the node speed of the fingerprint, the two engines taking turns on one core
    one=${CORES%%[-,]*}
    for _ in 1 2 3; do
      for e in "$BASE" "$ENGINE"; do echo "$e: $(taskset -c "$one" bench/fingerprint.sh "$e" 10 | grep -E '^(Bench|nps)' | tr '\n' ' ')"; done
    done
  fi
fi
if want match; then
  run $PIN bench/smp_match.py --engine "$ENGINE" --games "$GAMES" --threads "$NCORES" --opponent-threads 4 --tc 40/20
fi
echo; echo "load $(cut -d' ' -f1-3 /proc/loadavg)  $(date -u)"
