#!/usr/bin/env bash
# Won and drawn 5-men positions played against Stockfish under XBoard; see play_check.py.
#   egbb/play_check.sh ENGINE EGBB_FOLDER [play_check.py options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
engine=$1
folder=$2
shift 2
"$here/../tests/xboard/ensure_tools.sh" stockfish polyglot
exec python3 "$here/play_check.py" --engine "$engine" --egbb "$folder" "$@"
