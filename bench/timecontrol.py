#!/usr/bin/env python3
"""Time control under XBoard: plays quorlen against fairymax at 40 moves in
10 seconds and at 2 seconds plus 0.1 second a move, and prints the losses on
time and how far the engine's answers ran past the hard limit ("mt") that it
announced for each move (from XBoard's time-stamped debug logs).

  bench/timecontrol.py [--engine build/quorlen] [--games 4] [--jobs 4]
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TRAFFIC = re.compile(r"^(\d+) ([<>])(first|second)\s*: ?(.*)$")
LIMITS = re.compile(r"^\[st = (-?\d+)ms, mt = (-?\d+)ms")


def overruns(debug_log):
    """(move count, [elapsed - mt for each engine move]) from one XBoard debug log."""
    last_sent = None
    limit = None
    result = []
    with open(debug_log, errors="replace") as f:
        for line in f:
            m = TRAFFIC.match(line.rstrip("\n"))
            if not m:
                continue
            ms, direction, who, text = int(m.group(1)), m.group(2), m.group(3), m.group(4)
            if who != "first":
                continue
            if direction == ">":
                # the opponent's move or "go" starts the engine's clock
                if re.match(r"^([a-h][1-8][a-h][1-8][qrbn]?|go)$", text):
                    last_sent = ms
            else:
                lm = LIMITS.match(text)
                if lm:
                    limit = int(lm.group(2))
                elif text.startswith("move ") and last_sent is not None and limit is not None:
                    result.append(ms - last_sent - limit)
                    limit = None
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--games", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    for tc in ("40/10", "2+0.1"):
        out = tempfile.mkdtemp(prefix="quorlen-tc-")
        proc = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "xboard", "xbmatch.py"),
                               "--engine", os.path.realpath(args.engine), "--opponent", "fairymax:%d" % args.games,
                               "--tc", tc, "--jobs", str(args.jobs), "--out", out, "--quiet"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        summary = proc.stdout
        values = []
        for log in glob.glob(os.path.join(out, "**", "xboard.log"), recursive=True):
            values += overruns(log)
        worst = max(values) if values else 0
        print("tc %-6s games %d  moves timed %d  largest overrun of mt %d ms  moves past mt %d" %
              (tc, args.games, len(values), worst, sum(1 for v in values if v > 0)))
        # the match table: its forfeits column counts losses on time
        table = [l for l in summary.splitlines() if l.strip()][-4:]
        print("\n".join("         " + l for l in table))
        print("         (files in %s)" % out)


if __name__ == "__main__":
    main()
