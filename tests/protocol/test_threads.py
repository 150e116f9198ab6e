"""Helper threads: starting and stopping them, and searches with 8, 16 and 32 threads."""
import os
import re
import sys

from engine_driver import Engine, RunDir, handshake, main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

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
    got = e.expect("# processors [", timeout=30)
    assert got == ["# + Thread %d started." % i for i in range(1, 20)] + ["# processors [20]"], got
    e.send("mt 3")
    got = e.expect("# processors [", timeout=30)
    assert got == ["# - Thread %d terminated." % i for i in range(19, 2, -1)] + ["# processors [3]"], got
    e.send("cores 0")
    got = e.expect("# processors [", timeout=30)
    assert got == ["Error (bad value): Threads: 0 is out of range, using 1", "# - Thread 2 terminated.",
                   "# - Thread 1 terminated.", "# processors [1]"], got
    # a slot started again at once gets one thread, not the old one as well
    for n in ("2", "1", "2"):
        e.send("mt " + n)
        e.expect("# processors [", timeout=30)
    e.send("sd 6")
    e.send("setboard " + POSITIONS[0])
    e.send("go")
    e.expect("move ", timeout=120)
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0
    stderr_clean(e)


def searches_with_threads(args, threads, positions):
    rd = RunDir("mt %d\n" % threads)
    e = Engine(args.engine, rd)
    handshake(e)
    total_splits = 0
    for fen in positions:
        e.send("setboard " + fen)
        e.send("sd %d" % DEPTH)
        e.send("go")
        got = e.expect(lambda l: l.startswith("move "), timeout=240)
        stats = [l for l in got if l.startswith("# lazy_eval")]
        if stats:
            total_splits += int(re.search(r"splits = (\d+)", stats[0]).group(1))
        # builds with the node audit: the merged statistics count every node once
        audit = [l for l in got if l.startswith("node audit = ")]
        if audit:
            nodes = [l for l in got if l.startswith("# nodes = ")][0].split()[3]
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
    # the status line of an analysis whose root moves the helpers share
    e.send("force")
    e.send("setboard " + POSITIONS[3])
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=120)
    for _ in range(5):
        e.send(".")
        fields = e.expect("stat01: ", timeout=30)[-1].split()
        assert len(fields) == 7 and 0 <= int(fields[4]) < int(fields[5]), fields
    e.send("exit")
    e.send("force")
    e.send("setboard " + POSITIONS[0])
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 5, timeout=120)
    e.send("quit")
    e.expect("Bye Bye", timeout=60)
    assert e.finish()[0] == 0
    stderr_clean(e)


def test_searches_with_eight_threads(args):
    searches_with_threads(args, 8, POSITIONS)


def test_searches_with_sixteen_threads(args):
    # more threads than the cores of most machines that run the tests
    searches_with_threads(args, 16, POSITIONS[:3])


def test_analysis_with_32_threads_stops(args):
    # Every helper leaves its share on "stop", so that the move comes at once
    # (the latency itself is measured by bench/stop_latency.py); the engine
    # then searches on as before. Both protocols.
    e = Engine(args.engine, RunDir(""))
    e.send("uci")
    e.expect("uciok")
    e.send("setoption name Threads value 32")
    e.send("isready")
    e.expect("readyok", timeout=60)
    for fen in POSITIONS[:3]:
        e.send("position fen " + fen)
        e.send("go infinite")
        e.expect(lambda l: l.startswith("info depth ") and int(l.split()[2]) >= 5, timeout=120)
        e.send("stop")
        got = e.expect("bestmove", timeout=30)
        assert got[-1].split()[1] != "0000", got[-5:]
        e.send("isready")
        e.expect("readyok", timeout=30)
    e.send("position startpos")
    e.send("go depth 6")
    e.expect("bestmove", timeout=120)
    e.send("quit")
    assert e.finish()[0] == 0
    stderr_clean(e)
    e = Engine(args.engine, RunDir("mt 32\n"))
    handshake(e)
    e.send("setboard " + POSITIONS[3])
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 5, timeout=120)
    e.send("exit")
    e.send("ping 1")
    e.expect("pong 1", timeout=30)
    e.send("quit")
    e.expect("Bye Bye", timeout=60)
    assert e.finish()[0] == 0
    stderr_clean(e)


# Positions whose best move takes the lead only from depth 5 or 6 on, after
# the first root move: with helpers it is found inside a root split.
LATE_BEST_MOVES = [
    ("1nk1r1r1/pp2n1pp/4p3/q2pPp1N/b1pP1P2/B1P2R2/2P1B1PP/R2Q2K1 w - - 0 1", "h5f6"),
    ("3rr1k1/pp3pp1/1qn2np1/8/3p4/PP1R1P2/2P1NQPP/R1B3K1 b - - 0 1", "c6e5"),
    ("q3rn1k/2QR4/pp2pp2/8/P1P5/1P4N1/6n1/6K1 w - - 0 1", "g3f5"),
]


def test_root_split_tells_the_move_it_plays(args):
    # The root's later moves go to the helpers: the move one of them finds
    # best is played, and the last principal variation shown begins with it.
    rd = RunDir("mt 8\n")
    e = Engine(args.engine, rd)
    handshake(e)
    for fen, best in LATE_BEST_MOVES:
        e.send("setboard " + fen)
        e.send("sd %d" % DEPTH)
        e.send("go")
        got = e.expect(lambda l: l.startswith("move "), timeout=240)
        played = got[-1].split()[1]
        thinking = [l for l in got if THINKING.match(l)]
        assert thinking, got
        last = thinking[-1].split()
        assert int(last[0]) == DEPTH, (fen, thinking[-3:])
        assert chessboard.Board(fen).move_of_san(last[4]) == played, (fen, played, thinking[-3:])
        assert played == best, (fen, played, thinking[-5:])
        e.send("force")
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0
    stderr_clean(e)
    # The same under UCI, where the last line of an iteration that found its
    # move is no upper bound, as with one thread.
    e = Engine(args.engine, RunDir(""))
    e.send("uci")
    e.expect("uciok")
    e.send("setoption name Threads value 8")
    for fen, best in LATE_BEST_MOVES:
        e.send("position fen " + fen)
        e.send("go depth %d" % DEPTH)
        got = e.expect("bestmove", timeout=240)
        played = got[-1].split()[1]
        info = [l.split() for l in got if l.startswith("info depth ") and " pv " in l]
        last = info[-1]
        assert last[2] == str(DEPTH) and "upperbound" not in last, (fen, info[-3:])
        assert last[last.index("pv") + 1] == played == best, (fen, played, info[-3:])
    e.send("quit")
    assert e.finish()[0] == 0
    stderr_clean(e)


def few_cores(n=2):
    """n of the processors this test may use: eight threads then crowd them."""
    return set(sorted(os.sched_getaffinity(0))[:n])


def test_quit_while_helpers_sleep(args):
    # Helpers that have waited long sleep; quit must not destroy what they
    # wait on before they are gone. Eight threads on two cores, many times.
    for round in range(6 if FAST else 12):
        e = Engine(args.engine, RunDir("mt 8\n"), cores=few_cores(1 + round % 2))
        handshake(e)
        e.send("sd 4")
        e.send("setboard " + POSITIONS[round % len(POSITIONS)])
        e.send("go")
        e.expect("move ", timeout=120)
        if round % 2:
            e.send("st 30")
            e.send("force")
            e.send("go")  # quit during a search
        e.send("quit")
        e.expect("Bye Bye", timeout=60)
        assert e.finish()[0] == 0, round
        stderr_clean(e)


def test_many_short_searches(args):
    # every search ends and answers with a legal move (checked by making it on the game)
    rd = RunDir("mt 8\n")
    with open(rd.file("many.epd"), "w") as f:
        for _ in range(ROUNDS):
            for fen in POSITIONS:
                f.write(" ".join(fen.split()[:4]) + "\n")
    e = Engine(args.engine, rd, cores=few_cores())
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
        got = e.expect("# Hello legal!", timeout=30)
        assert not any(l.startswith("Error") for l in got), (fen, move, got)
        e.send("force")
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0
    stderr_clean(e)


if __name__ == "__main__":
    main([test_thread_count_lines, test_searches_with_eight_threads, test_searches_with_sixteen_threads,
          test_analysis_with_32_threads_stops, test_root_split_tells_the_move_it_plays,
          test_quit_while_helpers_sleep, test_many_short_searches])
