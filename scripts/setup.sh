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
#   scripts/setup.sh --windows DIR [--five-men | --five-men-from FOLDER]
# There --five-men generates every 5-men bitbase natively into DIR/egbb (the
# same files, read by endprobe64.dll's own decoder); --five-men-from takes
# the 5-men files FOLDER holds instead (hard links where it can). Both set
# the folder's quorlen.ini to probe them.
# Or a ready folder for 64-bit ARM Linux (quorlen cross-built as a static
# aarch64 binary with the bitbase library linked in, quorlen.ini, book.dat,
# egbb/ with the 3- and 4-men bitbases), the same 5-men options:
#   scripts/setup.sh --arm64 DIR [--five-men | --five-men-from FOLDER]
set -e
cd "$(dirname "$0")/.."
ROOT=$(pwd)

# The engine in the browser: writes DIR with the analysis page (index.html),
# the WebAssembly engine with book.dat built in (threaded, and one thread for
# pages without the isolation headers), its JavaScript wrapper and
# package.json, and the 3- and 4-men bitbases in DIR/egbb:
#   scripts/setup.sh --web DIR [--no-bitbases]
# then scripts/serve-web.sh DIR, and open the address it prints.
if [ "$1" = "--web" ]; then
  [ -n "$2" ] || { echo "usage: scripts/setup.sh --web DIR [--no-bitbases]"; exit 2; }
  WEB_DIR="$2"
  scripts/install_deps.sh --web
  # Debian's emscripten finds its node modules only through NODE_PATH.
  export NODE_PATH="${NODE_PATH:-/usr/share/nodejs:/usr/lib/nodejs}"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target quorlen egbbgen >/dev/null
  files="$ROOT/build-web/files"
  mkdir -p "$files" "$WEB_DIR"
  WEB_DIR=$(cd "$WEB_DIR" && pwd)
  cp scripts/quorlen.ini.default "$files/quorlen.ini"
  if [ ! -s "$files/book.dat" ]; then
    echo "Building the opening book"
    (cd "$files" && "$ROOT/build/quorlen" build "$ROOT/book/data/engine_games.pgn" book.dat 100000 20 both quit \
       </dev/null | grep -E "positions|Finished|Incorrect|overflow" || true)
  fi
  emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEN_WEB_FILES="$files" >/dev/null
  cmake --build build-web -j"$(nproc)" >/dev/null
  for f in quorlen.js quorlen.wasm quorlen.worker.js quorlen-single.js quorlen-single.wasm; do
    cp "build-web/$f" "$WEB_DIR/"
  done
  (cd web && { [ -f node_modules/.package-lock.json ] && [ ! package-lock.json -nt node_modules/.package-lock.json ] ||
               npm ci --no-audit --no-fund --loglevel=error >/dev/null; } && node build.mjs "$WEB_DIR")
  cp web/engine/package.json web/engine/README.md "$WEB_DIR/"
  echo "Built: the engine (quorlen.js, quorlen-single.js), the page, package.json"
  if [ "$3" != "--no-bitbases" ]; then
    echo "Generating endgame bitbases into $WEB_DIR/egbb (existing files are skipped)"
    mkdir -p "$WEB_DIR/egbb"
    build/egbb/egbbgen "$WEB_DIR/egbb" | grep -E "^total|built again" || true
    # the list the page's worker reads: name and size of each file
    (cd "$WEB_DIR/egbb" && for f in *.qbb; do echo "$f $(stat -c %s "$f")"; done > files.txt)
  fi
  echo "Browser folder ready: $WEB_DIR"
  echo "Serve it with: scripts/serve-web.sh $WEB_DIR  (then open the address it prints)"
  exit 0
fi
RUN_DIR=run
START=1
FIVE=0
WINDOWS_DIR=""
ARM_DIR=""
FIVE_FROM=""
while [ $# -gt 0 ]; do
  case "$1" in
    --no-start) START=0 ;;
    --five-men) FIVE=1 ;;
    --windows)
      [ -n "$2" ] || { echo "usage: scripts/setup.sh --windows DIR"; exit 2; }
      WINDOWS_DIR="$2"
      shift ;;
    --arm64)
      [ -n "$2" ] || { echo "usage: scripts/setup.sh --arm64 DIR"; exit 2; }
      ARM_DIR="$2"
      shift ;;
    --five-men-from)
      [ -d "$2" ] || { echo "--five-men-from: not a folder: $2"; exit 2; }
      FIVE_FROM=$(cd "$2" && pwd)
      shift ;;
    *) RUN_DIR="$1" ;;
  esac
  shift
done

[ -z "$FIVE_FROM" ] || [ -n "$WINDOWS_DIR$ARM_DIR" ] ||
  { echo "--five-men-from goes with --windows DIR or --arm64 DIR"; exit 2; }

# Text files for Windows users get Windows line ends.
crlf() { sed 's/\r*$/\r/' "$1"; }

# quorlen.ini ($1) set to load every 5-men file at start with a 256 MB block
# cache; line ends as the file has them.
five_men_ini() {
  local cr="" setting key
  grep -q $'\r$' "$1" && cr=$'\r'
  for setting in "egbb_load_type 3" "egbb_cache_size 256"; do
    key=${setting%% *}
    if grep -q "^$key " "$1"; then
      sed -i "s/^$key .*/$setting$cr/" "$1"
    else
      echo "$setting$cr" >>"$1"
    fi
  done
  echo "quorlen.ini: egbb_load_type 3, egbb_cache_size 256"
}

# Every 5-men ending into $1/egbb, within 12 GB of memory (existing files
# are skipped); then quorlen.ini there loads them all at start.
generate_five_men() {
  echo "Generating the 5-men bitbases into $1/egbb (existing files are skipped)"
  build/egbb/egbbgen --five-men -m 12000 "$1/egbb"
  five_men_ini "$1/quorlen.ini"
}

# A folder for another system ($1): its 3- and 4-men bitbases made by the
# Linux generator, the 5-men ones as asked, and the opening book.
folder_tables_and_book() {
  echo "Generating endgame bitbases into $1/egbb (existing files are skipped)"
  build/egbb/egbbgen "$1/egbb" | grep -E "^total|built again" || true
  if [ -n "$FIVE_FROM" ]; then
    local n=0 t
    for t in "$FIVE_FROM"/?????.qbb; do
      [ -e "$t" ] || continue
      ln -f "$t" "$1/egbb/" 2>/dev/null || cp "$t" "$1/egbb/"
      n=$((n + 1))
    done
    [ "$n" -gt 0 ] || { echo "--five-men-from: no 5-men files in $FIVE_FROM"; exit 1; }
    echo "Took $n 5-men bitbases from $FIVE_FROM"
    five_men_ini "$1/quorlen.ini"
  elif [ "$FIVE" = 1 ]; then
    generate_five_men "$1"
  fi
  # the learned evaluation's net, which EvalFile names by default
  cp "$ROOT/nnue/quorlen-nnue.qnn" "$1/"
  if [ ! -f "$1/book.dat" ]; then
    echo "Building the opening book"
    local scratch
    scratch=$(mktemp -d)
    touch "$scratch/quorlen.ini"
    build_book "$ROOT/build/quorlen" "$scratch"
    mv "$scratch/book.dat" "$1/book.dat"
    rm -rf "$scratch"
  fi
}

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
  folder_tables_and_book "$WINDOWS_DIR"
  echo "Windows folder ready: $WINDOWS_DIR"
  echo "Copy it to Windows and add quorlen.exe to a GUI as a UCI or WinBoard engine (see README.txt there)."
  exit 0
fi

if [ -n "$ARM_DIR" ]; then
  scripts/install_deps.sh --arm64
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target quorlen egbbgen >/dev/null
  cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-arm64 -j"$(nproc)" --target quorlen >/dev/null
  mkdir -p "$ARM_DIR/egbb" "$ARM_DIR/log"
  ARM_DIR=$(cd "$ARM_DIR" && pwd)
  cp build-arm64/quorlen "$ARM_DIR/"
  echo "Built: quorlen (static aarch64, the bitbase library inside)"
  [ -f "$ARM_DIR/quorlen.ini" ] || cp scripts/quorlen.ini.default "$ARM_DIR/quorlen.ini"
  folder_tables_and_book "$ARM_DIR"
  echo "ARM64 folder ready: $ARM_DIR"
  echo "Copy it to the ARM machine and run ./quorlen there (here: qemu-aarch64-static $ARM_DIR/quorlen)."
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
    generate_five_men "$RUN_DIR"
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
