"""Analysis as GUIs show it, through the real binary: several lines
(MultiPV) in both protocols and with helper threads, analysis that never
stops at the book, the root move in progress, the selective depth and table
hits of the info lines, and the developer commands of UCI mode."""
import os
import re
import shutil
import sys

from engine_driver import Engine, RunDir, handshake, main, run_dialogue

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

FAST = os.environ.get("QUORLEN_FAST") == "1"
DEPTH = 5 if FAST else 7
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
MIDDLE = "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 1"
FEW_MOVES = "7k/8/8/8/8/8/6PP/7K w - - 0 1"  # five legal moves
LINE = re.compile(r"^info depth (\d+) seldepth (\d+) multipv (\d+) score (cp|mate) (-?\d+) nodes \d+ nps \d+ "
                  r"time \d+ hashfull \d+ tbhits (\d+) pv((?: [a-h][1-8][a-h][1-8][qrbn]?)+)$")
THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (\S.*)$")


def score_value(kind, n):
    return int(n) if kind == "cp" else (100000 - abs(int(n))) * (1 if int(n) > 0 else -1)


def check_iterations(groups, fen, lines):
    """Each depth's lines: `lines` of them, distinct legal first moves, best first."""
    legal = chessboard.Board(fen).legal_moves()
    assert groups, "no iteration"
    for depth, rows in groups.items():
        firsts = [r[0] for r in rows]
        scores = [r[1] for r in rows]
        assert len(rows) == lines, (depth, rows)
        assert len(set(firsts)) == lines and all(m in legal for m in firsts), (depth, firsts)
        assert scores == sorted(scores, reverse=True), (depth, scores)


def uci_groups(out):
    groups = {}
    for l in out:
        m = LINE.match(l)
        if m:
            groups.setdefault(int(m.group(1)), []).append(
                (m.group(7).split()[0], score_value(m.group(4), m.group(5)), int(m.group(3))))
    for rows in groups.values():
        assert [r[2] for r in rows] == list(range(1, len(rows) + 1)), rows
    return groups


def xboard_groups(out, fen):
    """The lines of each depth: (first move in coordinates, score); the moves are in SAN."""
    groups = {}
    for l in out:
        m = THINKING.match(l)
        if m:
            first = chessboard.Board(fen).move_of_san(m.group(5).split()[0])
            groups.setdefault(int(m.group(1)), []).append((first, int(m.group(2))))
    return groups


def uci_engine(args, ini=""):
    e = Engine(args.engine, RunDir(ini))
    e.send("uci")
    e.expect("uciok")
    return e


def uci_lines(args, fen, multipv, threads, go, more=()):
    e = uci_engine(args)
    try:
        e.send("setoption name Threads value %d" % threads)
        e.send("setoption name MultiPV value %d" % multipv)
        for l in more:
            e.send(l)
        e.send("position fen " + fen)
        e.send(go)
        out = e.expect("bestmove", timeout=240)
        e.send("quit")
        e.finish()
        return out
    finally:
        e.kill()


# (position, MultiPV, lines expected, threads)
LINES = [(START, 1, 1, 1), (START, 3, 3, 1), (MIDDLE, 3, 3, 4), (FEW_MOVES, 300, 5, 1), (FEW_MOVES, 300, 5, 4)]


def test_uci_several_lines(args):
    for fen, multipv, lines, threads in LINES:
        out = uci_lines(args, fen, multipv, threads, "go depth %d" % DEPTH)
        played = out[-1].split()[1]
        if multipv == 1:
            assert not any(LINE.match(l) for l in out), out[-5:]  # one line keeps the plain info lines
            continue
        groups = uci_groups(out)
        check_iterations(groups, fen, lines)
        assert max(groups) == DEPTH, sorted(groups)
        assert groups[max(groups)][0][0] == played, (played, groups[max(groups)])


def test_xboard_several_lines(args):
    for fen, multipv, lines, threads in LINES:
        e = Engine(args.engine, RunDir(""))
        try:
            handshake(e)
            for l in ("mt %d" % threads, "option MultiPV=%d" % multipv, "force", "setboard " + fen, "post",
                      "sd %d" % DEPTH, "go"):
                e.send(l)
            out = e.expect("move ", timeout=240)
            played = out[-1].split()[1]
            groups = xboard_groups(out, fen)
            if multipv > 1:
                check_iterations(groups, fen, lines)
                assert groups[max(groups)][0][0] == played, (played, groups[max(groups)])
            e.send("quit")
            e.finish()
        finally:
            e.kill()


def test_lines_keep_to_searchmoves_and_exclude(args):
    allowed = ["a2a3", "b2b3", "c2c4", "g1f3"]
    out = uci_lines(args, START, 3, 1, "go depth %d searchmoves %s" % (DEPTH, " ".join(allowed)))
    groups = uci_groups(out)
    check_iterations(groups, START, 3)
    assert all(r[0] in allowed for rows in groups.values() for r in rows), groups
    e = Engine(args.engine, RunDir(""))
    try:
        handshake(e)
        for l in ("option MultiPV=3", "force", "setboard " + START, "exclude e2e4", "exclude d2d4", "post",
                  "analyze"):
            e.send(l)
        out = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= DEPTH, timeout=120)
        e.send("exit")
        groups = xboard_groups(out, START)
        del groups[max(groups)]  # an iteration still being told
        check_iterations(groups, START, 3)
        assert not any(r[0] in ("e2e4", "d2d4") for rows in groups.values() for r in rows), groups
        e.send("quit")
        e.finish()
    finally:
        e.kill()


def book_run_dir(args):
    """A run directory with a book.dat that knows the start position."""
    rd = RunDir("")
    shutil.copy(os.path.join(args.data, "book_games.pgn"), rd.file("games.pgn"))
    code, out, _ = run_dialogue(args.engine, "build games.pgn book.dat 10000 20 both\nquit\n", run_dir=rd)
    assert "Finished" in out, out
    return rd


def test_analysis_never_stops_at_the_book(args):
    # The book knows the start position; analysis searches all the same. In
    # UCI every request without a game clock is an analysis: a fixed time (as
    # a GUI analyses with several lines and analysis mode off), a depth, nodes.
    rd = book_run_dir(args)
    try:
        cases = [
            ("uci", ["setoption name UCI_AnalyseMode value false", "setoption name MultiPV value 3", "position startpos",
                     "go movetime 3000"], "stop", "info depth 3 "),
            ("uci", ["position startpos", "go depth 4"], "stop", "info depth 4 "),
            ("uci", ["position startpos", "go nodes 20000"], "stop", "info depth 3 "),
            ("uci", ["position startpos", "go infinite"], "stop", "info depth 10 "),
            ("uci", ["position startpos moves e2e4", "go ponder"], "stop", "info depth 10 "),
            ("uci", ["setoption name UCI_AnalyseMode value true", "position startpos", "go movetime 60000"], "stop",
             "info depth 10 "),
            ("xboard", ["new", "post", "analyze"], "exit", "10 "),
        ]
        for protocol, lines, end, deep in cases:
            e = Engine(args.engine, rd)
            try:
                if protocol == "uci":
                    e.send("uci")
                    e.expect("uciok")
                else:
                    handshake(e)
                for l in lines:
                    e.send(l)
                got = e.expect(lambda l: l.startswith(deep), timeout=120, what="%s: depth 10 of %s" % (protocol, lines))
                assert not any("book" in l.lower() for l in got), (lines, got[:5])
                e.send(end)
                e.send("quit")
                e.finish()
            finally:
                e.kill()
        # a move on the game clock still takes the book's
        e = Engine(args.engine, rd)
        try:
            e.send("uci")
            e.expect("uciok")
            e.send("position startpos")
            e.send("go wtime 60000 btime 60000")
            got = e.expect("bestmove", timeout=30)
            assert not any(l.startswith("info depth 3 ") for l in got), got
            e.send("quit")
            e.finish()
        finally:
            e.kill()
    finally:
        rd.cleanup()


def test_current_move_after_a_second(args):
    e = uci_engine(args)
    try:
        # a short search tells no move in progress
        e.send("position fen " + MIDDLE)
        e.send("go depth 3")
        got = e.expect("bestmove", timeout=60)
        assert not any(" currmove " in l for l in got), got
        e.send("go infinite")
        e.expect(lambda l: " currmove " in l, timeout=60, what="currmove after a second")
        e.send("stop")
        got = e.expect("bestmove", timeout=60)
        legal = chessboard.Board(MIDDLE).legal_moves()
        current = [l.split() for l in e.seen if " currmove " in l]
        assert current and all(c[4] in legal and 1 <= int(c[6]) <= len(legal) for c in current), current[:3]
        e.send("quit")
        e.finish()
    finally:
        e.kill()


def test_selective_depth_and_table_hits(args):
    out = uci_lines(args, MIDDLE, 1, 1, "go depth %d" % DEPTH)
    infos = [l.split() for l in out if l.startswith("info depth") and " pv " in l]
    assert infos and all(int(i[4]) >= int(i[2]) for i in infos), infos[-1]
    assert any(int(i[4]) > int(i[2]) for i in infos), [i[:5] for i in infos]  # quiescence goes deeper
    assert all(i[i.index("tbhits") + 1] == "0" for i in infos)  # no bitbases loaded


# (UCI position, depth, total) of go perft, against counts of an independent generator.
PERFTS = [
    ("startpos", 3, 8902),
    ("fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039),
    ("fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812),
    ("startpos moves e2e4", 1, 20),
]


def test_developer_commands_in_uci(args):
    e = uci_engine(args)
    try:
        for position, depth, total in PERFTS:
            e.send("position " + position)
            e.send("go perft %d" % depth)
            got = e.expect("Nodes searched", timeout=60)
            counts = [l.split(": ") for l in got if re.match(r"^[a-h][1-8][a-h][1-8][qrbn]?: \d+$", l)]
            assert got[-1] == "Nodes searched: %d" % total, got[-3:]
            assert sum(int(c[1]) for c in counts) == total, counts
            assert len(set(c[0] for c in counts)) == len(counts)
        e.send("position startpos moves e2e4")
        e.send("d")
        got = e.expect("key 0x", timeout=10)
        assert "\t____P___" in got and "fen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1" in got, got
        e.send("eval")
        uci_score = e.expect("score = ", timeout=10)[-1]
        e.send("quit")
        e.finish()
    finally:
        e.kill()
    code, out, rd = run_dialogue(args.engine, "force\ne2e4\nscore\nquit\n")
    rd.cleanup()
    assert uci_score in out, (uci_score, out)


if __name__ == "__main__":
    main([test_uci_several_lines, test_xboard_several_lines, test_lines_keep_to_searchmoves_and_exclude,
          test_analysis_never_stops_at_the_book, test_current_move_after_a_second,
          test_selective_depth_and_table_hits, test_developer_commands_in_uci])
