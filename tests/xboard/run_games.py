#!/usr/bin/env python3
"""End-to-end games under XBoard: quorlen, pondering, plays fairymax in one
XBoard run (the engine process is reused, colours alternate, the first game
with quorlen as White). The engines must claim mates and draws themselves;
XBoard verifies every claim and every move.

A game fails on: an illegal move, a time forfeit, a crash, an error reply from
either engine or a complaint of XBoard, a false claim, an unfinished or
missing game, or a quorlen that never pondered.

  run_games.py --engine PATH [--games 2] [--tc 40/30] [--keep DIR]
"""
import argparse
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbmatch  # noqa: E402


def excerpt(rec, lines=25):
    """The end of the game's XBoard debug lines, for the failure report."""
    path = os.path.join(rec["workdir"], "xboard.log")
    seg = xbmatch.split_debug(path)
    i = rec["index"]
    if i >= len(seg):
        return []
    # Thinking lines ("<first : 9 24 29 393411 ...") are left out.
    return [l for l in seg[i] if not re.match(r"^\d+ <(first|second)\s*: -?\d+ ", l)][-lines:]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--tc", default="40/30", help="40/30 = 40 moves in 30 s; 60+1 = 60 s + 1 s a move")
    ap.add_argument("--opponent", default="fairymax", choices=sorted(xbmatch.OPPONENTS))
    ap.add_argument("--keep", help="directory for all files (kept)")
    a = ap.parse_args()
    xbmatch.install_signal_handlers()

    missing = xbmatch.check_tools([a.opponent])
    if missing:
        print("FAIL: missing programs %s (install the Debian packages xboard, xvfb, %s)"
              % (" ".join(missing), a.opponent))
        print("0 passed, %d failed" % a.games)
        return 1
    engine = os.path.abspath(a.engine)
    if not os.access(engine, os.X_OK):
        print("FAIL: engine not executable: %s" % engine)
        print("0 passed, %d failed" % a.games)
        return 1
    tc = xbmatch.parse_tc(a.tc)
    base = a.keep or tempfile.mkdtemp(prefix="quorlen-xboard-")
    workdir = os.path.join(base, "games")
    job = {"name": "e2e", "workdir": workdir, "engine": engine, "opponent": a.opponent,
            "games": a.games, "first_game": 0, "first_black": False, "opening_index": 0,
            "tc": tc, "ponder": True, "ini": "ht 16\n", "strict": True}
    started = time.time()
    records = xbmatch.run_instance(job)
    passed = failed = 0
    for rec in records:
        reasons = ["%s %s: %s" % i for i in rec["issues"]]
        st = rec.get("stats") or {}
        if rec["result"] is not None and rec["end"] == "normal":
            if st.get("moves", 0) == 0:
                reasons.append("quorlen made no move")
            elif st.get("moves", 0) >= 4 and st.get("ponder", 0) == 0:
                reasons.append("quorlen never pondered although told \"hard\"")
        ok = not reasons
        passed += ok
        failed += not ok
        print("%s %s" % ("PASS" if ok else "FAIL", xbmatch.describe(rec)), flush=True)
        for r in reasons:
            print("     " + r)
        if not ok:
            if rec.get("pgn"):
                print("     game record:")
                for l in rec["pgn"].splitlines():
                    print("       " + l)
            print("     XBoard debug log (end of this game), %s:" % os.path.join(workdir, "xboard.log"))
            for l in excerpt(rec):
                print("       " + l)
    print("time %.0f s, files in %s" % (time.time() - started, base))
    print("%d passed, %d failed" % (passed, failed))
    if failed == 0 and not a.keep:
        shutil.rmtree(base, ignore_errors=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
