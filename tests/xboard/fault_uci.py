#!/usr/bin/env python3
"""A UCI engine that dies: relays to a real UCI engine and kills itself with
SIGSEGV instead of sending its N-th bestmove, so that a crash under polyglot
can be shown to count as a crash.

  fault_uci.py ENGINE N
"""
import os
import signal
import subprocess
import sys
import threading


def main():
    engine, at = sys.argv[1], int(sys.argv[2])
    child = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)

    def feed():
        for line in sys.stdin:
            try:
                child.stdin.write(line.encode())
                child.stdin.flush()
            except OSError:
                break
    threading.Thread(target=feed, daemon=True).start()
    moves = 0
    for raw in child.stdout:
        line = raw.decode(errors="replace")
        if line.startswith("bestmove"):
            moves += 1
            if moves == at:
                child.kill()
                signal.signal(signal.SIGSEGV, signal.SIG_DFL)
                os.kill(os.getpid(), signal.SIGSEGV)
        sys.stdout.write(line)
        sys.stdout.flush()
    sys.exit(child.wait())


if __name__ == "__main__":
    main()
