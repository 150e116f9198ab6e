#!/usr/bin/env python3
"""How long a resize of the transposition table holds up the engine: each
size is set with "ht N" in a running engine, and the time from the command
to the answer of a "ping" behind it is the stall (the table allocated and
all its pages touched). Prints each size's median over the runs, the
engine's resident memory and how much of it is in huge pages afterwards,
and the time of "new", which clears the table.

  bench/hash_alloc.py [--engine build/quorlen] [--sizes 1024,4096,16384] [--runs 3]

The measurement build (build-smpstats, see bench/smp_profile.sh) run with
SMP_HUGE_PAGES=0 asks for no huge pages, for the comparison. Sizes beyond
the free memory give the largest table that fits (the engine says so).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def process_memory(pid):
    """(resident MB, MB of it in transparent huge pages)"""
    rss = huge = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1]) // 1024
            elif line.startswith("AnonHugePages:"):
                huge = int(line.split()[1]) // 1024
    return rss, huge


class Engine:
    def __init__(self, binary, cwd):
        self.proc = subprocess.Popen([binary], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.pings = 0
        self.send("xboard")
        self.send("protover 2")
        self.sync()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def sync(self):
        """Seconds until the engine has done every earlier command; the lines it printed meanwhile."""
        self.pings += 1
        start = time.monotonic()
        self.send("ping %d" % self.pings)
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise SystemExit("the engine ended")
            if line.strip() == "pong %d" % self.pings:
                return time.monotonic() - start, lines
            lines.append(line.strip())

    def timed(self, command):
        start = time.monotonic()
        self.send(command)
        _, lines = self.sync()
        return time.monotonic() - start, lines

    def quit(self):
        self.send("quit")
        self.proc.wait(timeout=60)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--sizes", default="1024,4096,16384")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    args.engine = os.path.realpath(args.engine)
    run = tempfile.mkdtemp(prefix="quorlen-hash-")
    os.mkdir(os.path.join(run, "log"))
    open(os.path.join(run, "quorlen.ini"), "w").close()
    print("engine %s  cores %d  huge pages: %s" % (args.engine, len(os.sched_getaffinity(0)),
                                                  os.environ.get("SMP_HUGE_PAGES", "asked for")))
    print("%8s %9s %9s %9s %9s %s" % ("ht_mb", "resize_s", "new_s", "rss_mb", "huge_mb", "answer"))
    for mb in (int(x) for x in args.sizes.split(",")):
        resize, clear, answer = [], [], ""
        rss = huge = 0
        for _ in range(args.runs):
            e = Engine(args.engine, run)
            e.timed("ht 1")
            t, lines = e.timed("ht %d" % mb)
            resize.append(t)
            answer = " / ".join(l for l in lines if l.startswith("ht") or "memory" in l or "Error" in l)
            clear.append(e.timed("new")[0])
            rss, huge = process_memory(e.proc.pid)
            e.quit()
        print("%8d %9.2f %9.2f %9d %9d %s" % (mb, statistics.median(resize), statistics.median(clear), rss, huge,
                                             answer))
    shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    main()
