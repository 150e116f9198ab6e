#!/bin/bash
# Sets up quorlen on a fresh Debian machine: installs what is missing, builds
# the release binaries, prepares a run directory (quorlen.ini, log/, book,
# bitbases) and starts the engine there.
#   scripts/setup.sh [RUN_DIR] [--no-start] [--five-men]
# --five-men also generates every 5-men bitbase into RUN_DIR/egbb (see the
# README for the time and disk it takes) and sets quorlen.ini to probe them.
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RUN_DIR=run
START=1
FIVE=0
for a in "$@"; do
  case "$a" in
    --no-start) START=0 ;;
    --five-men) FIVE=1 ;;
    *) RUN_DIR="$a" ;;
  esac
done

scripts/install_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
echo "Built: $(ls build/quorlen build/quorlen32 2>/dev/null | tr '\n' ' ')"

mkdir -p "$RUN_DIR/log" "$RUN_DIR/egbb"
RUN_DIR=$(cd "$RUN_DIR" && pwd)
[ -f "$RUN_DIR/quorlen.ini" ] || cp scripts/quorlen.ini.default "$RUN_DIR/quorlen.ini"
for b in quorlen quorlen32; do
  [ -f "build/$b" ] && cp "build/$b" "$RUN_DIR/$b"
done

# Endgame bitbases: the library and every 3- and 4-men ending (existing files are kept).
if [ -x build/egbb/egbbgen ]; then
  for lib in endprobe64.so endprobe.so; do
    [ -f "build/egbb/$lib" ] && cp "build/egbb/$lib" "$RUN_DIR/egbb/"
  done
  echo "Generating endgame bitbases into $RUN_DIR/egbb (existing files are skipped)"
  build/egbb/egbbgen "$RUN_DIR/egbb"
  if [ "$FIVE" = 1 ]; then
    # Every 5-men ending, within 12 GB of memory; then load them all at start
    # with a 256 MB block cache.
    echo "Generating the 5-men bitbases into $RUN_DIR/egbb (existing files are skipped)"
    build/egbb/egbbgen --five-men -m 12000 "$RUN_DIR/egbb"
    ini="$RUN_DIR/quorlen.ini"
    for setting in "egbb_load_type 3" "egbb_cache_size 256"; do
      key=${setting%% *}
      if grep -q "^$key " "$ini"; then
        sed -i "s/^$key .*/$setting/" "$ini"
      else
        echo "$setting" >>"$ini"
      fi
    done
    echo "quorlen.ini: egbb_load_type 3, egbb_cache_size 256"
  fi
fi

# Opening book from the shipped games.
if [ ! -f "$RUN_DIR/book.dat" ]; then
  echo "Building the opening book"
  (cd "$RUN_DIR" && ./quorlen build "$ROOT/book/data/engine_games.pgn" book.dat 100000 20 both quit </dev/null \
     | grep -E "positions|Finished|Incorrect|overflow" || true)
fi

echo "Run directory ready: $RUN_DIR"
echo "Point a GUI at it, for example: xboard -fcp ./quorlen -fd $RUN_DIR"
if [ "$START" = 1 ]; then
  cd "$RUN_DIR"
  exec ./quorlen
fi
