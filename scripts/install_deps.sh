#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
set -e
packages="cmake g++ g++-multilib make ninja-build python3 libgtest-dev"
if [ "$1" = "--tests" ]; then
  packages="$packages xboard xvfb fairymax clang libclang-rt-14-dev libgaviotatb-dev gaviotatb"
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
