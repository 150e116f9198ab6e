#!/bin/bash
# Installs XBoard, Xvfb and the named opponent engines (Debian packages of the
# same names) when they are missing.
#   tests/xboard/ensure_tools.sh fairymax phalanx
missing=""
for p in xboard xvfb "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
