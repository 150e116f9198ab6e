#!/usr/bin/env python3
"""Milliseconds from starting the engine to its "uciok" (and from "uci" to it), as a GUI sees them.

    bench/uci_latency.py build/quorlen [runs]
Runs in a fresh folder with a quorlen.ini of "ht 16"; prints the median and the worst run."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def one_run(binary, folder):
    start = time.perf_counter()
    p = subprocess.Popen([binary], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    p.stdin.write(b"uci\n")
    sent = time.perf_counter()
    for line in iter(p.stdout.readline, b""):
        if line.startswith(b"uciok"):
            break
    done = time.perf_counter()
    p.stdin.write(b"quit\n")
    p.stdin.close()
    p.wait()
    return (done - start) * 1000, (done - sent) * 1000


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    folder = tempfile.mkdtemp(prefix="quorlen-latency-")
    try:
        with open(os.path.join(folder, "quorlen.ini"), "w") as f:
            f.write("ht 16\n")
        times = [one_run(binary, folder) for _ in range(runs)]
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for k, what in enumerate(("start to uciok", "uci to uciok")):
        t = [x[k] for x in times]
        print("%-15s median %6.1f ms  worst %6.1f ms  (%d runs)" % (what, statistics.median(t), max(t), runs))


if __name__ == "__main__":
    main()
