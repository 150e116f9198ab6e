"""The browser build of the engine run by node as a console program, both
builds (threads, one thread) against the native binary: the same bench count,
the same moves at a fixed depth in both protocols, stop during a search,
long lines and the end of input as the native engine takes them, and
bitbases plainly absent.

  test_node.py --folder DIR --engine NATIVE --data DATA
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "protocol"))
sys.path.insert(0, os.path.join(HERE, "..", "clients"))
from engine_driver import Engine, RunDir  # noqa: E402
import chessboard  # noqa: E402
from runner import finish, run  # noqa: E402

ROOT = os.path.join(HERE, "..", "..")
BUILDS = ["quorlen.js", "quorlen-single.js"]
# Out of the book, so that the move comes from the search.
MIDDLE_GAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8"
KRK = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True, help="the folder scripts/setup.sh --web wrote")
    p.add_argument("--engine", required=True, help="the native engine")
    p.add_argument("--data", default="")
    return p.parse_known_args()[0]


def native_dir():
    """A run directory with the quorlen.ini built into the browser engine."""
    rd = RunDir(None)
    shutil.copy(os.path.join(ROOT, "scripts", "quorlen.ini.default"), rd.file("quorlen.ini"))
    return rd


def engines(args):
    """(name, command) for the native engine and each browser build."""
    out = [("native", [os.path.realpath(args.engine)])]
    for b in BUILDS:
        out.append((b, ["node", os.path.join(os.path.realpath(args.folder), b)]))
    return out


def start(command):
    rd = native_dir()
    return Engine(command[0], rd, args=command[1:]), rd


def bench_count(command, depth):
    rd = native_dir()
    try:
        out = subprocess.run(command + ["bench", str(depth)], cwd=rd.path, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=300).stdout
    finally:
        rd.cleanup()
    found = re.findall(r"^Bench: (\d+)$", out, re.M)
    assert len(found) == 1, out[-500:]
    return int(found[0])


def test_bench_count_equals_native(args):
    counts = {name: bench_count(cmd, 6) for name, cmd in engines(args)}
    assert len(set(counts.values())) == 1, counts


def uci_moves(command):
    """Best move at depth 8, three MultiPV lines at depth 6, and a stopped infinite search."""
    e, rd = start(command)
    try:
        e.send("uci")
        options = sorted(l.split(" type ")[0] for l in e.expect("uciok") if l.startswith("option name "))
        e.send("position fen " + MIDDLE_GAME)
        e.send("go depth 8")
        best = e.expect(lambda l: l.startswith("bestmove"), timeout=120)[-1].split()[1]
        assert best in chessboard.Board(MIDDLE_GAME).legal_moves(), best
        e.send("setoption name MultiPV value 3")
        e.send("go depth 6")
        got = e.expect(lambda l: l.startswith("bestmove"), timeout=120)
        firsts = {re.search(r" multipv (\d+) .* pv (\S+)", l).groups() for l in got if " depth 6 " in l and " pv " in l}
        assert {k for k, _ in firsts} == {"1", "2", "3"}, got[-8:]
        e.send("setoption name MultiPV value 1")
        e.send("go infinite")
        e.expect(lambda l: l.startswith("info depth"), timeout=60)
        time.sleep(0.5)
        e.send("stop")
        stopped = e.expect(lambda l: l.startswith("bestmove"), timeout=10)[-1].split()[1]
        assert stopped in chessboard.Board(MIDDLE_GAME).legal_moves(), stopped
        e.send("quit")
        assert e.proc.wait(timeout=20) == 0
        return options, best, sorted(firsts)
    finally:
        e.kill()
        rd.cleanup()


def test_uci_dialogue_as_native(args):
    results = {name: uci_moves(cmd) for name, cmd in engines(args)}
    assert len({repr(r) for r in results.values()}) == 1, results


def xboard_move(command):
    e, rd = start(command)
    try:
        e.send("xboard")
        e.send("protover 2")
        e.expect(lambda l: "done=1" in l)
        for line in ("new", "force", "setboard " + MIDDLE_GAME, "sd 7", "go"):
            e.send(line)
        move = e.expect(lambda l: l.startswith("move "), timeout=120)[-1].split()[1]
        assert move in chessboard.Board(MIDDLE_GAME).legal_moves(), move
        # the tables' answer, where there are tables; a plain score where not
        e.send("setboard " + KRK)
        e.send("score")
        score = e.expect(lambda l: "score = " in l)[-1]
        e.send("quit")
        assert e.proc.wait(timeout=20) == 0
        return move, score
    finally:
        e.kill()
        rd.cleanup()


def test_xboard_dialogue_as_native_and_no_bitbases(args):
    native_move, native_score = xboard_move([os.path.realpath(args.engine)])
    assert native_score.startswith("score = "), native_score  # no tables in the native run directory either
    for name, cmd in engines(args)[1:]:
        assert xboard_move(cmd) == (native_move, native_score), name


def long_line_answers(command):
    """The engine's answers to a line of 100000 characters and two commands, to the end of input."""
    rd = native_dir()
    try:
        p = subprocess.run(command, cwd=rd.path, input="x" * 100000 + "\nuci\nisready\n", capture_output=True,
                           text=True, timeout=60)
    finally:
        rd.cleanup()
    answers = [l for l in p.stdout.splitlines() if l.startswith("Error")]
    return p.returncode, answers


def test_long_line_and_end_of_input_as_native(args):
    results = {name: long_line_answers(cmd) for name, cmd in engines(args)}
    native = results["native"]
    # the line is refused whole, in one line; the commands after it still run
    assert native[1] == ["Error (line too long): longer than 65535 characters, ignored"], native[1][-3:]
    for name, got in results.items():
        assert got == native, (name, got[0], len(got[1]), got[1][-2:])


def main():
    args = parse_args()
    finish(*run([test_bench_count_equals_native, test_uci_dialogue_as_native,
                 test_xboard_dialogue_as_native_and_no_bitbases, test_long_line_and_end_of_input_as_native], args))


if __name__ == "__main__":
    main()
