#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
#   scripts/install_deps.sh [--tests | --windows]
set -e
packages="cmake g++ g++-multilib make ninja-build python3 libgtest-dev liblzma-dev"
# The Windows build: Debian's mingw-w64 cross compiler; its tests run it under Wine.
windows="g++-mingw-w64-x86-64-posix"
[ "$1" = "--windows" ] && packages="$packages $windows"
if [ "$1" = "--tests" ]; then
  packages="$packages xboard xvfb fairymax fairy-stockfish polyglot toga2 clang libclang-rt-14-dev libgaviotatb-dev gaviotatb"
  # PyChess's own reader of thinking lines checks the engine's.
  packages="$packages pychess"
  packages="$packages $windows wine wine64"
  # The UCI client test runs on node; any node and npm on the path will do.
  command -v node >/dev/null 2>&1 || packages="$packages nodejs"
  command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi

# The UCI client test's npm packages, at the versions of its lockfile.
if [ "$1" = "--tests" ]; then
  uci_node="$(dirname "$0")/../tests/clients/uci_node"
  if [ ! -f "$uci_node/node_modules/.package-lock.json" ] ||
     [ "$uci_node/package-lock.json" -nt "$uci_node/node_modules/.package-lock.json" ]; then
    echo "Installing the UCI client test's npm packages"
    (cd "$uci_node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
fi
