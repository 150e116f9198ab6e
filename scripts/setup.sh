#!/bin/bash
# Sets up quorlen on a fresh Debian machine: installs what is missing, builds
# the release binaries, prepares a run directory (quorlen.ini, log/, book,
# bitbases) and starts the engine there.
#   scripts/setup.sh [RUN_DIR] [--no-start] [--five-men]
# --five-men also generates every 5-men bitbase into RUN_DIR/egbb (see the
# README for the time and disk it takes) and sets quorlen.ini to probe them.
# Or writes a ready folder for Windows (quorlen.exe cross-built, its
# quorlen.ini, book.dat, egbb\ with endprobe64.dll and the 3- and 4-men
# bitbases, a README):
#   scripts/setup.sh --windows DIR
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RUN_DIR=run
START=1
FIVE=0
WINDOWS_DIR=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-start) START=0 ;;
    --five-men) FIVE=1 ;;
    --windows)
      [ -n "$2" ] || { echo "usage: scripts/setup.sh --windows DIR"; exit 2; }
      WINDOWS_DIR="$2"
      shift ;;
    *) RUN_DIR="$1" ;;
  esac
  shift
done

# Text files for Windows users get Windows line ends.
crlf() { sed 's/\r*$/\r/' "$1"; }

# The opening book from the shipped games, built by the Linux engine ($1) in folder $2.
build_book() {
  (cd "$2" && "$1" build "$ROOT/book/data/engine_games.pgn" book.dat 100000 20 both quit </dev/null \
     | grep -E "positions|Finished|Incorrect|overflow" || true)
}

if [ -n "$WINDOWS_DIR" ]; then
  scripts/install_deps.sh --windows
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target quorlen egbbgen >/dev/null
  cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli >/dev/null
  cmake --build build-win -j"$(nproc)" --target quorlen endprobe64 >/dev/null
  mkdir -p "$WINDOWS_DIR/egbb" "$WINDOWS_DIR/log"
  WINDOWS_DIR=$(cd "$WINDOWS_DIR" && pwd)
  cp build-win/quorlen.exe "$WINDOWS_DIR/"
  cp build-win/egbb/endprobe64.dll "$WINDOWS_DIR/egbb/"
  echo "Built: quorlen.exe, egbb\\endprobe64.dll"
  [ -f "$WINDOWS_DIR/quorlen.ini" ] ||
    sed 's|^egbb_path ./egbb/$|egbb_path .\\egbb\\|' scripts/quorlen.ini.default | crlf /dev/stdin > "$WINDOWS_DIR/quorlen.ini"
  crlf scripts/README-windows.txt > "$WINDOWS_DIR/README.txt"
  # The table files and the book are the same on both systems: the Linux
  # programs make them here.
  echo "Generating endgame bitbases into $WINDOWS_DIR/egbb (existing files are skipped)"
  build/egbb/egbbgen "$WINDOWS_DIR/egbb" | grep -E "^total|built again" || true
  if [ ! -f "$WINDOWS_DIR/book.dat" ]; then
    echo "Building the opening book"
    scratch=$(mktemp -d)
    touch "$scratch/quorlen.ini"
    build_book "$ROOT/build/quorlen" "$scratch"
    mv "$scratch/book.dat" "$WINDOWS_DIR/book.dat"
    rm -rf "$scratch"
  fi
  cp nnue/quorlen-nnue.qnn "$WINDOWS_DIR/"
  echo "Windows folder ready: $WINDOWS_DIR"
  echo "Copy it to Windows and add quorlen.exe to a GUI as a UCI or WinBoard engine (see README.txt there)."
  exit 0
fi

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
# The shipped net of the learned evaluation (option "Use NNUE").
cp nnue/quorlen-nnue.qnn "$RUN_DIR/"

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
  build_book ./quorlen "$RUN_DIR"
fi

echo "Run directory ready: $RUN_DIR"
echo "Point a GUI at it, for example: xboard -fcp ./quorlen -fd $RUN_DIR"
if [ "$START" = 1 ]; then
  cd "$RUN_DIR"
  exec ./quorlen
fi
