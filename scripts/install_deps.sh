#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing;
# when everything is there it only looks (a second or less).
#   scripts/install_deps.sh [--tests | --quick-tests | --windows | --web | --arm64]
# --quick-tests: what the release build's unit and protocol tests need
# (scripts/test.sh --quick); --tests: every stage of scripts/test.sh.
set -e
packages="cmake g++ g++-multilib make ninja-build python3 libgtest-dev liblzma-dev"
# The Windows build: Debian's mingw-w64 cross compiler; its tests run it under Wine.
windows="g++-mingw-w64-x86-64-posix"
[ "$1" = "--windows" ] && packages="$packages $windows"
# The browser build: Debian's emscripten; the page's packages come from npm;
# its tests drive the page in headless Chromium through selenium.
web="emscripten"
[ "$1" = "--web" ] && packages="$packages $web"
# The ARM64 build: clang aimed at aarch64 with Debian's cross libraries (the
# cross g++ cannot be installed beside g++-multilib); its tests run it under qemu.
arm64="clang libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross libgcc-12-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user-static"
[ "$1" = "--arm64" ] && packages="$packages $arm64"
if [ "$1" = "--tests" ]; then
  packages="$packages xboard xvfb fairymax fairy-stockfish polyglot toga2 clang libclang-rt-14-dev libgaviotatb-dev gaviotatb"
  packages="$packages pychess $windows wine wine64 $web chromium chromium-driver python3-selenium $arm64"
fi
# PyChess's own reader of thinking lines checks the engine's.
[ "$1" = "--quick-tests" ] && packages="$packages polyglot pychess"
# The UCI client test and the page's build run on node; any node and npm on the path will do.
if [ "$1" = "--tests" ] || [ "$1" = "--quick-tests" ] || [ "$1" = "--web" ]; then
  command -v node >/dev/null 2>&1 || packages="$packages nodejs"
  command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi
# One query for all: a package removed with its configuration kept is not
# installed, though dpkg still knows it.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null | awk '$4 == "installed" {print $1}')
missing=""
for p in $packages; do
  echo "$installed" | grep -qx "$p" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
fi

# The UCI client test's npm packages, at the versions of its lockfile.
if [ "$1" = "--tests" ] || [ "$1" = "--quick-tests" ]; then
  uci_node="$(dirname "$0")/../tests/clients/uci_node"
  if [ ! -f "$uci_node/node_modules/.package-lock.json" ] ||
     [ "$uci_node/package-lock.json" -nt "$uci_node/node_modules/.package-lock.json" ]; then
    echo "Installing the UCI client test's npm packages"
    (cd "$uci_node" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
  web_dir="$(dirname "$0")/../web"
  if [ ! -f "$web_dir/node_modules/.package-lock.json" ] ||
     [ "$web_dir/package-lock.json" -nt "$web_dir/node_modules/.package-lock.json" ]; then
    echo "Installing the analysis page's npm packages"
    (cd "$web_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
fi
