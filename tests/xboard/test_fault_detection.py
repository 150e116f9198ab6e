#!/usr/bin/env python3
"""Shows that the game checker of run_games.py catches each kind of fault: one
short game under XBoard per fault, with fault_engine.py between XBoard and
quorlen. A control game (a plain resignation) must come out clean.

  test_fault_detection.py --engine PATH [--keep DIR]
"""
import argparse
import os
import shutil
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import xbmatch  # noqa: E402

# case -> (fault, move at which it strikes, game in which it strikes, issue
# kinds of which one must be reported against quorlen in that game; an empty
# set means the game must be clean). Earlier games end by resignation and must
# be clean.
CASES = {
    "resign": ("resign", 4, 1, set()),
    "invalid": ("invalid", 4, 1, {"illegal"}),
    "illegal": ("illegal", 1, 1, {"illegal"}),
    "crash": ("crash", 4, 1, {"crash"}),
    "hang": ("hang", 4, 1, {"forfeit"}),
    "error": ("error", 4, 1, {"protocol"}),
    "falseclaim": ("falseclaim", 4, 1, {"false claim"}),
    "stderr": ("stderr", 4, 1, {"crash"}),
    "crashquit": ("crashquit", 4, 1, {"crash"}),
    "noquit": ("noquit", 4, 1, {"hang"}),
    "crash_game2": ("crash", 4, 2, {"crash"}),
    "error_game3": ("error", 3, 3, {"protocol"}),
}


def run_case(args):
    case, engine, base = args
    fault, at, game, _ = CASES[case]
    job = {"name": case, "workdir": os.path.join(base, case),
            "engine": [sys.executable, os.path.join(HERE, "fault_engine.py"), engine, fault,
                       str(at), str(game)],
            "opponent": "fairymax", "games": game, "first_game": 0, "first_black": False,
            "opening_index": None, "tc": xbmatch.parse_tc("40/10"), "ponder": False,
            "ini": "ht 16\n", "strict": True, "timeout": 240 * game}
    return case, xbmatch.run_instance(job)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--keep")
    a = ap.parse_args()
    xbmatch.install_signal_handlers()
    missing = xbmatch.check_tools(["fairymax"])
    if missing:
        print("FAIL: missing programs %s" % " ".join(missing))
        print("0 passed, %d failed" % len(CASES))
        return 1
    engine = os.path.abspath(a.engine)
    base = a.keep or tempfile.mkdtemp(prefix="quorlen-xbfault-")
    jobs = min(len(CASES), max(2, os.cpu_count() or 2))
    passed = failed = 0
    with ThreadPoolExecutor(jobs) as pool:
        for case, recs in pool.map(run_case, [(c, engine, base) for c in CASES]):
            _, _, game, expected = CASES[case]
            rec = recs[-1]
            mine = {i[1] for i in rec["issues"] if i[0] == "quorlen"}
            earlier = [r for r in recs[:-1] if r["issues"] or r["end"] != "normal"]
            if expected:
                ok = bool(mine & expected) and rec["result"] is not None and not earlier
                what = "caught as %s" % ", ".join(sorted(mine)) if ok else "NOT caught"
            else:
                ok = not rec["issues"] and rec["end"] == "normal"
                what = "clean" if ok else "flagged wrongly"
            if earlier:
                what += "; an earlier game was flagged"
            passed += ok
            failed += not ok
            print("%s %-12s %s in game %d (%s)" % ("PASS" if ok else "FAIL", case, what, game,
                                                  xbmatch.describe(rec)))
            if not ok:
                for r in recs:
                    for i in r["issues"]:
                        print("     game %d: %s %s: %s" % ((r["index"] + 1,) + i))
                print("     files: %s" % rec["workdir"])
    print("%d passed, %d failed" % (passed, failed))
    if failed == 0 and not a.keep:
        shutil.rmtree(base, ignore_errors=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
