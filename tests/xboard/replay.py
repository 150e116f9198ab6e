#!/usr/bin/env python3
"""Replays what XBoard sent to quorlen ("first") in an XBoard debug file, with
the original timing, to reproduce a fault seen in a game.

  replay.py --engine PATH --log xboard.log [--ini "ht 16"] [--speed 1.0] [--until MS]

Prints the engine's exit status; the engine's output goes to replay.out in the
run directory, which is kept and named at the end.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

SEND = re.compile(r"^(\d+) >first\s*: (.*)$")
# Lines XBoard sends in one piece with the line before (the start and new-game strings).
CONTINUATION = re.compile(r"^(protover \d+|random|post|nopost|hard|easy|computer)$")


def commands(path, until=None):
    out = []
    last = None
    with open(path, errors="replace") as f:
        for line in f.read().splitlines():
            m = SEND.match(line)
            if m:
                last = int(m.group(1))
                if until is not None and last > until:
                    break
                out.append((last, m.group(2)))
            elif last is not None and CONTINUATION.match(line.strip()) and out and out[-1][0] == last:
                out.append((last, line.strip()))
            else:
                last = None
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ini", default="ht 16")
    ap.add_argument("--speed", type=float, default=1.0, help="2.0 replays twice as fast")
    ap.add_argument("--until", type=int, help="stop sending after this time stamp (ms)")
    ap.add_argument("--linger", type=float, default=10.0, help="seconds to wait after the last line")
    a = ap.parse_args()
    cmds = commands(a.log, a.until)
    run = tempfile.mkdtemp(prefix="quorlen-replay-")
    os.mkdir(os.path.join(run, "log"))
    with open(os.path.join(run, "quorlen.ini"), "w") as f:
        f.write(a.ini.replace("\\n", "\n") + "\n")
    outpath = os.path.join(run, "replay.out")
    with open(outpath, "w") as out:
        eng = subprocess.Popen([os.path.abspath(a.engine)], cwd=run, stdin=subprocess.PIPE,
                               stdout=out, stderr=subprocess.STDOUT, bufsize=0)
        t0 = time.time()
        base = cmds[0][0] if cmds else 0
        try:
            for stamp, text in cmds:
                delay = (stamp - base) / 1000.0 / a.speed - (time.time() - t0)
                if delay > 0:
                    if eng.poll() is not None:
                        break
                    time.sleep(delay)
                if eng.poll() is not None:
                    break
                eng.stdin.write((text + "\n").encode())
            else:
                deadline = time.time() + a.linger
                while eng.poll() is None and time.time() < deadline:
                    time.sleep(0.1)
        except BrokenPipeError:
            pass
        if eng.poll() is None:
            try:
                eng.stdin.close()
            except OSError:
                pass
            try:
                eng.wait(a.linger)
            except subprocess.TimeoutExpired:
                eng.kill()
                eng.wait()
                print("engine still running after the end of its input: killed")
    rc = eng.returncode
    what = "killed by signal %d" % -rc if rc < 0 else "exit status %d" % rc
    print("sent %d lines; engine %s; output in %s" % (len(cmds), what, outpath))
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
