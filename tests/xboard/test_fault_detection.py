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
# kinds that must all be reported against quorlen in that game (an empty set:
# none may be), summary columns that must count at least so much for that
# game, and the opponent's issue kinds that must be reported). Earlier games
# end by resignation and must be clean.
CASES = {
    "resign": ("resign", 4, 1, set(), {}, set()),
    "invalid": ("invalid", 4, 1, {"illegal"}, {"illegal": 1}, set()),
    "illegal": ("illegal", 1, 1, {"illegal"}, {"illegal": 1}, set()),
    "crash": ("crash", 4, 1, {"crash"}, {"crashes": 1, "forfeits": 0}, set()),
    "hang": ("hang", 4, 1, {"forfeit", "stall"}, {"stalls": 1}, set()),
    "error": ("error", 4, 1, {"protocol"}, {"errors": 1}, set()),
    "falseclaim": ("falseclaim", 4, 1, {"false claim"}, {"protocol": 1}, set()),
    "stderr": ("stderr", 4, 1, {"crash"}, {"crashes": 1}, set()),
    "crashquit": ("crashquit", 4, 1, {"crash"}, {"crashes": 1}, set()),
    "sigpipe": ("sigpipe", 4, 1, {"crash"}, {"crashes": 1}, set()),
    "noquit": ("noquit", 4, 1, {"hang"}, {"crashes": 1}, set()),
    "crash_game2": ("crash", 4, 2, {"crash"}, {"crashes": 1}, set()),
    "error_game3": ("error", 3, 3, {"protocol"}, {"errors": 1}, set()),
    # A UCI opponent under polyglot dies: its crash, not a loss on time.
    "opponent_crash": ("resign", 20, 1, set(), {"opp.faults": 1, "forfeits": 0}, {"crash"}),
}
# The opponent of a case, when not fairymax: a UCI engine that dies at its third move.
OPPONENT = {"opponent_crash": "dying_uci"}
xbmatch.OPPONENTS["dying_uci"] = {"cmd": [sys.executable, os.path.join(HERE, "fault_uci.py"),
                                          "/usr/games/toga2", "3"], "computer": None, "uci": True}


def run_case(args):
    case, engine, base = args
    fault, at, game = CASES[case][:3]
    job = {"name": case, "workdir": os.path.join(base, case),
            "engine": [sys.executable, os.path.join(HERE, "fault_engine.py"), engine, fault,
                       str(at), str(game)],
            "opponent": OPPONENT.get(case, "fairymax"), "games": game, "first_game": 0,
            "first_black": False, "opening_index": None, "tc": xbmatch.parse_tc("40/10"),
            "ponder": False, "ini": "ht 16\n", "strict": True, "timeout": 240 * game}
    return case, xbmatch.run_instance(job)


def verdict(case, recs):
    """(ok, what was seen) for one case."""
    _, _, game, expected, columns, opp_expected = CASES[case]
    rec = recs[-1]
    mine = {i[1] for i in rec["issues"] if i[0] == "quorlen"}
    theirs = {i[1] for i in rec["issues"] if i[0] == "opponent"}
    earlier = [r for r in recs[:-1] if r["issues"] or r["end"] != "normal"]
    c = xbmatch.counts([rec])
    short = ["%s %s < %s" % (k, c[k], v) if v else "%s %s" % (k, c[k])
             for k, v in columns.items() if (c[k] < v if v else c[k] != 0)]
    ok = rec["result"] is not None and not earlier and not short
    if expected:
        ok = ok and expected <= mine
        what = "caught as %s" % ", ".join(sorted(mine)) if expected <= mine else "NOT caught"
    else:
        ok = ok and not mine and (rec["end"] == "normal" or bool(opp_expected))
        what = "clean" if not mine else "flagged wrongly"
    if opp_expected:
        ok = ok and opp_expected <= theirs and "forfeit" not in theirs
        what += "; opponent %s" % (", ".join(sorted(theirs)) or "clean")
    if short:
        what += "; counts off: " + ", ".join(short)
    if earlier:
        what += "; an earlier game was flagged"
    return ok, what


def resume_after_opponent_death():
    """An opponent that dies ends its XBoard run and leaves the rest of the
    run's games unplayed; the match gives those games to a new XBoard, with
    the colours and openings they would have had. (ok, what was seen)"""
    job = {"name": "gnuchess-050", "workdir": "/runs/gnuchess-050", "opponent": "gnuchess",
           "games": 10, "first_game": 50, "first_black": False, "opening_index": 25}
    died = ("opponent", "crash", "POLYGLOT: pipex_exit(): /usr/games/gnuchess -u: child terminated with signal 6.")

    def run(crash_at, crash=True):
        recs = []
        for k in range(50, 60):
            rec = {"index": k, "issues": [], "end": "normal", "result": "1-0"}
            if k == crash_at and crash:
                rec["issues"].append(died)
            if crash_at is not None and k > crash_at:
                rec.update(end="missing", result=None, issues=[("xboard", "missing", "no game record saved")])
            recs.append(rec)
        return recs

    seen = []
    # (game at which the opponent died, or None; whether it died): the resumed
    # games' first index, whether quorlen then starts with Black, their opening index
    cases = [((51, True), (52, False, 26)), ((52, True), (53, True, 26)), ((58, True), (59, True, 29)),
             ((59, True), None), ((None, True), None), ((51, False), None)]
    for (at, crash), want in cases:
        rest = xbmatch.resumed_job(job, run(at, crash))
        got = rest and (rest["first_game"], rest["first_black"], rest["opening_index"])
        if got != want:
            seen.append("died at %s: %s, not %s" % (at, got, want))
        elif rest and (rest["games"] != 60 - rest["first_game"] or rest["workdir"] == job["workdir"]):
            seen.append("died at %s: %d games in %s" % (at, rest["games"], rest["workdir"]))
    # a run that played nothing is not repeated
    nothing = run(49)
    nothing[0]["issues"] = [died, ("xboard", "missing", "no game record saved")]
    for r in nothing:
        r.update(end="missing", result=None)
    if xbmatch.resumed_job(job, nothing) is not None:
        seen.append("a run without a game was repeated")
    return not seen, "; ".join(seen) or "the unplayed games go to a new run"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--keep")
    a = ap.parse_args()
    xbmatch.install_signal_handlers()
    missing = xbmatch.check_tools(["fairymax", "toga2"])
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
            game = CASES[case][2]
            rec = recs[-1]
            ok, what = verdict(case, recs)
            passed += ok
            failed += not ok
            print("%s %-12s %s in game %d (%s)" % ("PASS" if ok else "FAIL", case, what, game,
                                                  xbmatch.describe(rec)))
            if not ok:
                for r in recs:
                    for i in r["issues"]:
                        print("     game %d: %s %s: %s" % ((r["index"] + 1,) + i))
                print("     files: %s" % rec["workdir"])
    ok, what = resume_after_opponent_death()
    passed += ok
    failed += not ok
    print("%s %-12s %s" % ("PASS" if ok else "FAIL", "resume", what))
    print("%d passed, %d failed" % (passed, failed))
    if failed == 0 and not a.keep:
        shutil.rmtree(base, ignore_errors=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
