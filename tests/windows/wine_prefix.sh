#!/bin/bash
# A fresh Wine prefix for one run of the Windows build's tests; fails with a
# clear line where Wine cannot run Windows programs here. The program given,
# one that names its use when called without arguments (pipe_host.exe), must
# run too.
#   tests/windows/wine_prefix.sh PREFIX [PROGRAM.exe]
prefix=$1
program=$2
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }
command -v wine >/dev/null || fail "Wine is not installed, so the Windows build cannot be tested (scripts/install_deps.sh --tests installs wine and wine64)"
# No .NET or HTML installers, no menu entries in the user's home.
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
started=$(date +%s)
timeout 300 wineboot --init > "$prefix.log" 2>&1 || fail "wineboot could not make the Wine prefix $prefix (see $prefix.log)"
timeout 120 wineserver --wait
out=$(timeout 60 wine cmd /c echo ready </dev/null 2>&1)
case "$out" in
  *ready*) ;;
  *) fail "Wine ($(wine --version 2>/dev/null)) does not run Windows programs here: $out" ;;
esac
if [ -n "$program" ]; then
  out=$(timeout 60 wine "$program" </dev/null 2>&1)
  case "$out" in
    *usage:*) ;;
    *) fail "Wine does not run $program here: $out" ;;
  esac
fi
echo "$(wine --version 2>/dev/null) ready in $prefix ($(( $(date +%s) - started )) s)"
echo "1 passed, 0 failed"
