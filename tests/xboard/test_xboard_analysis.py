#!/usr/bin/env python3
"""XBoard analysing with quorlen as its engine, as a user sets it up: the
engine's MultiPV option set to 3 from XBoard (-firstOptions), XBoard started
in analysis mode from a position the book knows. XBoard's debug file shows
what it sent and what it read: the option, "analyze", and thinking lines in
threes (one per principal variation, each with its own first move).

  test_xboard_analysis.py --engine PATH [--keep DIR]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xbmatch  # noqa: E402

THINKING = re.compile(r"^\d+ <first\s*: (\d+) (-?\d+) (\d+) (\d+)\s+(\S+)")
SECONDS = 8


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--keep", help="directory for all files (kept)")
    a = ap.parse_args()
    workdir = a.keep or tempfile.mkdtemp(prefix="quorlen-xb-analysis-")
    run, home = os.path.join(workdir, "run"), os.path.join(workdir, "home")
    for d in (run, os.path.join(run, "log"), home):
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(run, "quorlen.ini"), "w") as f:
        f.write("ht 16\n")
    debug = os.path.join(workdir, "xboard.log")
    cmd = [xbmatch.which("xboard"), "-fcp", os.path.abspath(a.engine), "-fd", run, "-fn", "quorlen",
           "-initialMode", "Analysis", "-firstOptions", "MultiPV=3", "-debug", "-nameOfDebugFile", debug,
           "-saveSettingsOnExit", "false", "-soundProgram", "", "-popupMoveErrors", "false"]
    env = dict(os.environ)
    env.update({"HOME": home, "LC_ALL": "C", "LANG": "C", "LANGUAGE": "C"})
    faults = []
    with xbmatch.VirtualDisplay(os.path.join(workdir, "xvfb.log")) as disp:
        env["DISPLAY"] = disp.display
        with open(os.path.join(workdir, "xboard.out"), "w") as out:
            proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            try:
                time.sleep(SECONDS)
            finally:
                xbmatch.stop_xboard(proc)
                xbmatch.kill_session(proc.pid, 5)
    text = open(debug, errors="replace").read().splitlines() if os.path.exists(debug) else []
    sent = [l for l in text if re.match(r"^\d+ >first\s*: ", l)]
    if not any("option MultiPV=3" in l for l in sent):
        faults.append("XBoard sent no option MultiPV=3")
    if not any(l.rstrip().endswith(": analyze") for l in sent):
        faults.append("XBoard sent no analyze")
    depths = {}
    for l in text:
        m = THINKING.match(l)
        if m:
            depths.setdefault(int(m.group(1)), []).append(m.group(5))
    complete = {d: moves for d, moves in depths.items() if len(moves) % 3 == 0 and moves}
    if len(complete) < 4:
        faults.append("fewer than 4 iterations of three lines read: %r" % sorted(depths.items())[:6])
    for d, moves in complete.items():
        for k in range(0, len(moves), 3):
            if len(set(moves[k:k + 3])) != 3:
                faults.append("depth %d: the three lines share a first move: %r" % (d, moves[k:k + 3]))
    if any(re.search(r"<first\s*: (Error|Illegal)", l) for l in text):
        faults.append("the engine printed an error line")
    print("depths read: %s" % ", ".join("%d (%d lines)" % (d, len(m)) for d, m in sorted(depths.items())))
    for f in faults:
        print("FAULT", f)
    if not a.keep:
        if faults:
            print("files kept in", workdir)
        else:
            shutil.rmtree(workdir, ignore_errors=True)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
