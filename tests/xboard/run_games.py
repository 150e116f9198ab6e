#!/usr/bin/env python3
"""End-to-end games under XBoard: quorlen, pondering, plays fairymax in one
XBoard run (the engine process is reused, colours alternate, the first game
with quorlen as White). The engines must claim mates and draws themselves;
XBoard verifies every claim and every move.

A game fails on: an illegal move, a time forfeit, a crash, an error reply from
either engine or a complaint of XBoard, a false claim, an unfinished or
missing game, a quorlen that never pondered, or a ping XBoard sent that was
not answered (XBoard pings when the engine declares ping=1, as it must). The
run fails when XBoard never sent "memory" and "cores" (it does for engines
that declare memory=1 and smp=1).

With --uci quorlen plays in UCI mode through polyglot (Debian's UCI-to-xboard
adapter), pondering included; polyglot itself answers the pings.

With --wine PREFIX the engine is a Windows build run by Wine, and with
--own-folder it takes quorlen.ini, book.dat and its bitbases from beside its
executable, the games start from the standard position and the run fails
unless it loaded the bitbases and played from its book (see xbmatch.py).

With --variant fischerandom the games are Chess960 (XBoard's -variant
fischerandom) from the start positions of xbmatch.CHESS960_STARTS, each
twice, from --start on; a game in which quorlen never castled is reported
(a fault of the castling text would hide there), but does not fail.

  run_games.py --engine PATH [--games 2] [--tc 40/30] [--uci] [--keep DIR]
               [--opponent NAME] [--variant fischerandom] [--start N]
               [--wine PREFIX] [--own-folder]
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
    ap.add_argument("--uci", action="store_true", help="quorlen in UCI mode through polyglot")
    ap.add_argument("--variant", choices=["normal", "fischerandom"])
    ap.add_argument("--start", type=int, default=0, help="index of the first opening or start position")
    ap.add_argument("--keep", help="directory for all files (kept)")
    ap.add_argument("--wine", metavar="PREFIX", help="a Windows engine, run by Wine in this prefix")
    ap.add_argument("--own-folder", action="store_true", help="no quorlen.ini where XBoard starts the engine")
    a = ap.parse_args()
    xbmatch.install_signal_handlers()

    missing = xbmatch.check_tools([a.opponent], a.uci)
    if a.wine and not xbmatch.which("wine"):
        missing.append("wine")
    if missing:
        print("FAIL: missing programs %s (install the Debian packages xboard, xvfb, %s%s)"
              % (" ".join(missing), a.opponent, ", wine, wine64" if a.wine else ""))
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
    job = {"name": "e2e", "workdir": workdir, "opponent": a.opponent,
            "engine": xbmatch.wine_command(engine, a.wine) if a.wine else engine, "own_folder": a.own_folder,
            "games": a.games, "first_game": 0, "first_black": False, "opening_index": a.start,
            "tc": tc, "ponder": True, "ini": "ht 16\n", "strict": True, "uci": a.uci, "variant": a.variant}
    started = time.time()
    records = xbmatch.run_instance(job)
    passed = failed = 0
    for rec in records:
        reasons = ["%s %s: %s" % i for i in rec["issues"]]
        st = rec.get("stats") or {}
        if rec["result"] is not None and rec["end"] == "normal":
            if st.get("moves", 0) == 0:
                reasons.append("quorlen made no move")
            elif st.get("moves", 0) >= 4 and st.get("ponder", 0) == 0 and not a.uci:
                reasons.append("quorlen never pondered although told \"hard\"")
            if not st.get("pings"):
                reasons.append("XBoard sent quorlen no ping (feature ping=1 missing?)")
            else:
                # After the last game XBoard pings and quits without waiting.
                late = st["late_pings"] if rec is records[-1] else set()
                unanswered = st["pings"] - st["pongs"] - late
                if unanswered:
                    reasons.append("no pong to ping %s" % ", ".join(sorted(unanswered)))
        ok = not reasons
        passed += ok
        failed += not ok
        print("%s %s" % ("PASS" if ok else "FAIL", xbmatch.describe(rec)), flush=True)
        if a.variant == "fischerandom" and rec.get("pgn"):
            own, theirs = xbmatch.castlings(rec)
            print("     castled: quorlen %d, opponent %d%s" % (own, theirs, "" if own else " (quorlen never castled)"))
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
    if a.uci:
        pg_log = os.path.join(workdir, "quorlen-polyglot.log")
        ponders = hits = 0
        if os.path.exists(pg_log):
            with open(pg_log, errors="replace") as f:
                for l in f:
                    ponders += bool(re.search(r"Adapter->Engine: go( .*)? ponder\b", l))
                    hits += bool(re.search(r"Adapter->Engine: ponderhit\b", l))
        # quorlen's own ponder lines are not seen through polyglot: its commands are
        print("     through polyglot: %d ponder searches, %d ponder hits" % (ponders, hits))
        if ponders == 0:
            print("FAIL polyglot never had quorlen ponder (no \"go ... ponder\" in %s)" % pg_log)
            failed += 1
    else:
        for what in ("memory", "cores"):
            if not any((r.get("stats") or {}).get(what) for r in records):
                print("FAIL XBoard never sent \"%s\" (feature %s=1 missing?)"
                      % (what, "memory" if what == "memory" else "smp"))
                failed += 1
    print("time %.0f s, files in %s" % (time.time() - started, base))
    print("%d passed, %d failed" % (passed, failed))
    if failed == 0 and not a.keep:
        shutil.rmtree(base, ignore_errors=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
