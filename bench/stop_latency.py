#!/usr/bin/env python3
"""How long the engine takes to answer "stop" in an analysis with many
threads: under UCI, "go infinite" on each position, "stop" after a while,
and the time from "stop" to "bestmove" (measured here, so it includes the
pipe both ways). Prints each position's median and the largest over all.

  bench/stop_latency.py [--engine build/quorlen] [--threads 32] [--runs 5] [--think 2.0] [--hash 256]

Pin it on a shared machine: taskset -c 1-14 bench/stop_latency.py --threads 32
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def positions():
    """The middle-game positions of bench/threads.sh (the first 24 of the tactical suites)."""
    fens = []
    for name in ("bratko-kopec.epd", "kaufman.epd"):
        with open(os.path.join(ROOT, "tests", "data", name)) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 4:
                    fens.append(" ".join(fields[:4]) + " 0 1")
    return fens[:24]


class Engine:
    def __init__(self, binary, cwd):
        self.proc = subprocess.Popen([binary], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise SystemExit("the engine ended")
            if line.startswith(prefix):
                return line.strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--threads", type=int, default=32)
    ap.add_argument("--runs", type=int, default=5, help="stops per position")
    ap.add_argument("--positions", type=int, default=6)
    ap.add_argument("--think", type=float, default=2.0, help="seconds of analysis before the stop")
    ap.add_argument("--hash", type=int, default=256)
    args = ap.parse_args()
    run = tempfile.mkdtemp(prefix="quorlen-stop-")
    os.mkdir(os.path.join(run, "log"))
    open(os.path.join(run, "quorlen.ini"), "w").close()
    e = Engine(os.path.realpath(args.engine), run)
    e.send("uci")
    e.wait_for("uciok")
    e.send("setoption name Threads value %d" % args.threads)
    e.send("setoption name Hash value %d" % args.hash)
    e.send("isready")
    e.wait_for("readyok")
    print("threads %d  cores %d  think %.1f s  load %s" % (args.threads, len(os.sched_getaffinity(0)), args.think,
                                                          " ".join("%.2f" % x for x in os.getloadavg())))
    print("%4s %10s %10s" % ("pos", "median_ms", "max_ms"))
    every = []
    for k, fen in enumerate(positions()[:args.positions]):
        times = []
        for _ in range(args.runs):
            e.send("position fen " + fen)
            e.send("go infinite")
            e.wait_for("info depth")
            time.sleep(args.think)
            start = time.monotonic()
            e.send("stop")
            e.wait_for("bestmove")
            times.append((time.monotonic() - start) * 1000)
            e.send("isready")
            e.wait_for("readyok")
        every += times
        print("%4d %10.1f %10.1f" % (k + 1, statistics.median(times), max(times)))
    print("all  %10.1f %10.1f   (%d stops)" % (statistics.median(every), max(every), len(every)))
    e.send("quit")
    e.proc.wait(timeout=60)


if __name__ == "__main__":
    main()
