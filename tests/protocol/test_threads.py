"""Helper threads: starting and stopping them, and searches with 8 threads."""
import os
import re

from engine_driver import Engine, RunDir, handshake, main

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")

# Sanitizer builds run a lighter load (QUORLEN_FAST=1).
FAST = os.environ.get("QUORLEN_FAST") == "1"
DEPTH = 7 if FAST else 9
ROUNDS = 10 if FAST else 40

POSITIONS = [
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "2r3k1/pp3ppp/8/3p4/3P4/1P3N2/P4PPP/2R3K1 w - - 0 1",
]


def stderr_clean(e):
    err = e.proc.stderr.read().decode("latin-1")
    assert "ThreadSanitizer" not in err and "AddressSanitizer" not in err, err[:4000]


def test_thread_count_lines(args):
    rd = RunDir("")
    e = Engine(args.engine, rd)
    handshake(e)
    e.send("mt 20")
    got = e.expect("processors [", timeout=30)
    assert got == ["+ Thread %d started." % i for i in range(1, 8)] + ["processors [8]"], got
    e.send("mt 3")
    got = e.expect("processors [", timeout=30)
    assert got == ["- Thread %d terminated." % i for i in range(7, 2, -1)] + ["processors [3]"], got
    e.send("cores 0")
    got = e.expect("processors [", timeout=30)
    assert got == ["- Thread 2 terminated.", "- Thread 1 terminated.", "processors [1]"], got
    # a slot started again at once gets one thread, not the old one as well
    for n in ("2", "1", "2"):
        e.send("mt " + n)
        e.expect("processors [", timeout=30)
    e.send("sd 6")
    e.send("setboard " + POSITIONS[0])
    e.send("go")
    e.expect("move ", timeout=120)
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0
    stderr_clean(e)


def test_searches_with_eight_threads(args):
    rd = RunDir("mt 8\n")
    e = Engine(args.engine, rd)
    handshake(e)
    total_splits = 0
    for fen in POSITIONS:
        e.send("setboard " + fen)
        e.send("sd %d" % DEPTH)
        e.send("go")
        got = e.expect(lambda l: l.startswith("move "), timeout=240)
        stats = [l for l in got if l.startswith("lazy_eval")]
        if stats:
            total_splits += int(re.search(r"splits = (\d+)", stats[0]).group(1))
        # builds with the node audit: the merged statistics count every node once
        audit = [l for l in got if l.startswith("node audit = ")]
        if audit:
            nodes = [l for l in got if l.startswith("nodes = ")][0].split()[2]
            assert audit[0].split()[3] == nodes, (audit, nodes)
        e.send("force")
    assert total_splits > 0, "no split in any search"
    # "?" during a search with helpers, then "quit" during another
    e.send("new")
    e.send("st 60")
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=120)
    e.send("?")
    e.expect("move ", timeout=60)
    e.send("force")
    e.send("setboard " + POSITIONS[0])
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 5, timeout=120)
    e.send("quit")
    e.expect("Bye Bye", timeout=60)
    assert e.finish()[0] == 0
    stderr_clean(e)


def test_many_short_searches(args):
    # every search ends and answers with a legal move (checked by making it on the game)
    rd = RunDir("mt 8\n")
    with open(rd.file("many.epd"), "w") as f:
        for _ in range(ROUNDS):
            for fen in POSITIONS:
                f.write(" ".join(fen.split()[:4]) + "\n")
    e = Engine(args.engine, rd)
    handshake(e)
    e.send("sd 5")
    e.send("pvstyle 1")
    e.send("runsearch many.epd")
    row = re.compile(r"^ +\d+ +[\d.]+ +\d+ +\d+ +\d+$")
    rows = 0
    while rows < ROUNDS * len(POSITIONS):
        line = e.next_line(timeout=120)
        assert line is not None, "engine ended"
        rows += row.match(line) is not None
    e.send("pvstyle 0")
    for fen in POSITIONS:
        e.send("setboard " + fen)
        e.send("go")
        move = e.expect("move ", timeout=120)[-1].split()[1]
        e.send("force")
        e.send("setboard " + fen)
        e.send(move)
        e.send("name legal")
        got = e.expect("Hello legal!", timeout=30)
        assert not any(l.startswith("Error") for l in got), (fen, move, got)
        e.send("force")
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0
    stderr_clean(e)


if __name__ == "__main__":
    main([test_thread_count_lines, test_searches_with_eight_threads, test_many_short_searches])
