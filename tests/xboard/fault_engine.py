#!/usr/bin/env python3
"""Stands between XBoard and the real engine and injects one fault, so that the
game checker can be shown to catch it.

  fault_engine.py ENGINE FAULT N [G]

FAULT, applied at the engine's N-th move of game G (default 1; in the games
before it the engine resigns at its N-th move):
  invalid     the move is replaced by one that is no move at all (a1a1)
  illegal     the move is replaced by e2e5 (meant for White's first move)
  crash       the engine is killed by SIGSEGV and the pipe closes
  hang        the engine's output is swallowed from then on (it never moves)
  error       an "Error (unknown command)" line follows the move
  falseclaim  a false draw claim follows the move
  stderr      a sanitizer report is written to standard error
  resign      resigns (no fault: a control)
  crashquit   resigns, then exits with SIGSEGV when told to quit
  sigpipe     resigns, then dies of SIGPIPE when told to quit (as an engine
              does that writes its farewell after XBoard has closed the pipe)
  noquit      resigns, then ignores "quit" and the end of its input
After the faults that leave the game running, the engine resigns at its next
move, which keeps the run short.
"""
import os
import signal
import subprocess
import sys
import threading


def main():
    engine, fault, at = sys.argv[1], sys.argv[2], int(sys.argv[3])
    in_game = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    child = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    out = sys.stdout
    state = {"quit": False, "game": 1}

    def feed():
        for line in sys.stdin:
            if line.startswith("result"):
                state["game"] += 1
            if line.strip() == "quit":
                state["quit"] = True
                if fault == "noquit":
                    threading.Event().wait()
                if fault in ("crashquit", "sigpipe"):
                    child.kill()
                    out.flush()
                    sig = signal.SIGSEGV if fault == "crashquit" else signal.SIGPIPE
                    signal.signal(sig, signal.SIG_DFL)
                    os.kill(os.getpid(), sig)
            try:
                child.stdin.write(line.encode())
                child.stdin.flush()
            except (BrokenPipeError, OSError):
                break
        try:
            child.stdin.close()
        except OSError:
            pass

    threading.Thread(target=feed, daemon=True).start()
    moves = 0
    game = 1
    swallow = False
    resign_next = False
    for raw in child.stdout:
        line = raw.decode(errors="replace")
        is_move = line.startswith("move ")
        if game != state["game"]:
            game = state["game"]
            moves = 0
        if is_move:
            moves += 1
        if is_move and moves == at and game < in_game:
            out.write("resign\n")
            out.flush()
            continue
        if swallow:
            continue
        if is_move and resign_next:
            out.write("resign\n")
            out.flush()
            resign_next = False
            continue
        if is_move and moves == at and game == in_game:
            if fault in ("resign", "crashquit", "noquit", "sigpipe"):
                out.write("resign\n")
                out.flush()
                continue
            if fault == "invalid":
                line = "move a1a1\n"
            elif fault == "illegal":
                line = "move e2e5\n"
            elif fault == "crash":
                out.flush()
                child.send_signal(signal.SIGSEGV)
                child.wait()
                os.kill(os.getpid(), signal.SIGSEGV)
            elif fault == "hang":
                swallow = True
                continue
            elif fault in ("error", "falseclaim", "stderr"):
                out.write(line)
                if fault == "error":
                    out.write("Error (unknown command): xyzzy\n")
                elif fault == "falseclaim":
                    out.write("1/2-1/2 {Draw by repetition}\n")
                else:
                    sys.stderr.write("==1==ERROR: AddressSanitizer: heap-use-after-free\n")
                    sys.stderr.flush()
                out.flush()
                resign_next = True
                continue
        try:
            out.write(line)
            out.flush()
        except BrokenPipeError:
            # XBoard may be gone before the farewell line.
            break
    child.wait()
    sys.exit(child.returncode if child.returncode >= 0 else 128 - child.returncode)


if __name__ == "__main__":
    main()
