#!/bin/bash
# Figures of the browser build on a folder written by scripts/setup.sh --web
# (build-web/folder by default): the gzipped size of the engine's wasm and
# JavaScript, the full bench count and speed under node against the native
# engine, and in headless Chromium the speed of one thread, of N threads
# against one, and the time from opening the page to its first analysis line.
#   bench/web_figures.sh [FOLDER] [THREADS]
cd "$(dirname "$0")/.."
FOLDER=$(realpath "${1:-build-web/folder}")
THREADS=${2:-4}
ENGINE=$(realpath build/quorlen)
[ -f "$FOLDER/quorlen.wasm" ] && [ -x "$ENGINE" ] || { echo "usage: bench/web_figures.sh [FOLDER] [THREADS] (after scripts/setup.sh --web FOLDER)"; exit 2; }

gz() { local n=0; for f in "$@"; do n=$((n + $(gzip -9 -c "$FOLDER/$f" | wc -c))); done; echo "$n"; }
echo "gzipped engine, threaded build (quorlen.js, .wasm, .worker.js, quorlen-worker.js, quorlen.mjs): $(gz quorlen.js quorlen.wasm quorlen.worker.js quorlen-worker.js quorlen.mjs) bytes"
echo "gzipped engine, one-thread build (quorlen-single.js, .wasm): $(gz quorlen-single.js quorlen-single.wasm) bytes"
echo "gzipped both builds and the wrapper: $(gz quorlen.js quorlen.wasm quorlen.worker.js quorlen-single.js quorlen-single.wasm quorlen-worker.js quorlen.mjs) bytes"

# The full bench, native and under node in turn, in a run directory with the
# quorlen.ini built into the browser engine.
RUN=$(mktemp -d)
cp scripts/quorlen.ini.default "$RUN/quorlen.ini"
for round in 1 2; do
  for e in "$ENGINE" "node $FOLDER/quorlen.js" "node $FOLDER/quorlen-single.js"; do
    out=$(cd "$RUN" && $e bench </dev/null)
    echo "round $round, $(basename "${e##* }"): $(echo "$out" | grep '^Bench:') $(echo "$out" | grep '^nps')"
  done
done
# The native engine's threads on the search the browser's are measured on,
# for the same machine and load.
for t in 1 "$THREADS"; do
  nps=$( (printf 'uci\nsetoption name Threads value %s\nsetoption name Hash value 64\nisready\n' "$t"
          printf 'position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8\ngo movetime 8000\n'
          sleep 9; echo quit) | (cd "$RUN" && "$ENGINE") | grep ' nps ' | tail -1 | sed 's/.* nps \([0-9]*\).*/\1/')
  echo "native search nps, $t thread(s): $nps"
done
rm -rf "$RUN"

/usr/bin/python3 bench/web_browser.py "$FOLDER" --threads "$THREADS"
