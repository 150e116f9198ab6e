"""What the root search decides and shows, through the real binary: an
analysis searches even a single move and a bitbase position, a game move on
the clock may answer at once with the score it knows; a line is told again
only when it changed; a weak level tells the line of its move last, keeps
to the root filter and writes over no setting."""
import os
import re
import sys

from engine_driver import Engine, RunDir, handshake, main
from test_bitbases import run_dir_with_bitbases
from test_levels import QUIET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
ONE_MOVE = "2k4r/8/8/8/8/8/R5P1/6NK w - - 0 1"  # only Ng1-h3, and White stays a piece up
KQK_LOST = "8/8/8/4k3/8/8/8/3QK3 b - - 0 1"
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"  # Rd8 mates
INFO = re.compile(r"^info depth (\d+) seldepth \d+(?: multipv (\d+))? score (cp|mate) (-?\d+)( lowerbound| upperbound)?"
                  r" nodes (\d+) .* pv((?: \S+)+)$")
THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (\S.*)$")
DEEP = 8 if os.environ.get("QUORLEN_FAST") == "1" else 10  # sanitizer builds search slower
LOST = -1000  # a lost position shows at least this far below zero (a mate, or a decisive score)


def infos(lines):
    """(depth, multipv, score, bound, nodes, pv) of every info line with a pv."""
    out = []
    for l in lines:
        m = INFO.match(l)
        if m:
            score = int(m.group(4)) if m.group(3) == "cp" else (100000 - abs(int(m.group(4)))) * (
                1 if int(m.group(4)) > 0 else -1)
            out.append((int(m.group(1)), int(m.group(2) or 0), score, m.group(5) or "", int(m.group(6)),
                        m.group(7).split()))
    return out


def coordinates(fen, san_moves):
    """The SAN moves of a line from fen, in coordinates, walked on the test's own board."""
    board = chessboard.Board(fen)
    out = []
    for token in san_moves:
        move = board.move_of_san(token)
        board.push(move)
        out.append(move)
    return out


def thinking(lines, fen):
    """(depth, score, nodes, pv in coordinates) of every xboard thinking line."""
    out = []
    for l in lines:
        m = THINKING.match(l)
        if m:
            out.append((int(m.group(1)), int(m.group(2)), int(m.group(4)), coordinates(fen, m.group(5).split())))
    return out


def uci_engine(args, rd=None, options=()):
    e = Engine(args.engine, rd or RunDir("ht 16\n"))
    e.send("uci")
    e.expect("uciok")
    for name, value in options:
        e.send("setoption name %s value %s" % (name, value))
    return e


def uci_go(e, fen, go, end=None, wait_for=None):
    """The lines of one search up to its bestmove; with `end`, sent once a
    line satisfies wait_for."""
    e.send("position fen " + fen)
    e.send(go)
    got = []
    if end:
        got += e.expect(wait_for, timeout=120, what="%s: %s" % (go, "the line waited for"))
        e.send(end)
    got += e.expect("bestmove", timeout=120)
    return got


def finish(e):
    e.send("quit")
    e.finish()
    e.kill()


def deep(d):
    return lambda l: l.startswith("info depth %d " % d) and " pv " in l


def test_one_move_is_searched_in_analysis(args):
    # (fen, go, a line to wait for before "stop" or None, the move)
    cases = [
        (ONE_MOVE, "go depth 6", None, "g1h3"),
        (ONE_MOVE, "go infinite", deep(6), "g1h3"),
        (ONE_MOVE, "go nodes 30000", None, "g1h3"),
        (ONE_MOVE, "go movetime 60000", deep(6), "g1h3"),
        (QUIET[0], "go depth 6 searchmoves a2a3", None, "a2a3"),
    ]
    e = uci_engine(args)
    try:
        for fen, go, wait_for, move in cases:
            got = uci_go(e, fen, go, "stop" if wait_for else None, wait_for)
            assert got[-1].split()[1] == move, (go, got[-1])
            lines = infos(got)
            assert lines and max(l[0] for l in lines) >= (3 if "nodes" in go else 6), (go, got[-5:])
            assert all(l[4] > 0 for l in lines), (go, got[-5:])
            if fen == ONE_MOVE:
                assert lines[-1][2] > 300, (go, lines[-1])  # a piece up, not "cp 0"
        # a game move on the clock with one legal move is played at once
        got = uci_go(e, ONE_MOVE, "go wtime 10000 btime 10000")
        assert got[-1].split()[1] == "g1h3", got[-1]
        assert not any(l[0] >= 2 for l in infos(got)), got
    finally:
        finish(e)
    e = Engine(args.engine, RunDir("ht 16\n"))
    try:
        handshake(e)
        for l in ("post", "force", "setboard " + ONE_MOVE, "analyze"):
            e.send(l)
        got = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=120)
        last = thinking(got, ONE_MOVE)[-1]
        assert last[3][0] == "g1h3" and last[1] > 300 and last[2] > 0, last
        e.send("exit")
    finally:
        finish(e)


def test_bitbase_root_shows_its_score(args):
    rd = run_dir_with_bitbases(args, ["kqk"])
    legal = chessboard.Board(KQK_LOST).legal_moves()
    try:
        e = uci_engine(args, rd)
        try:
            # a game move: at once, with the bitbase's loss instead of a draw
            got = uci_go(e, KQK_LOST, "go wtime 10000 btime 10000")
            assert got[-1].split()[1] in legal, got[-1]
            shown = infos(got)
            assert shown and all(l[2] <= LOST for l in shown), got
            # an analysis of several lines searches every move and shows each lost
            e.send("setoption name MultiPV value 3")
            got = uci_go(e, KQK_LOST, "go depth 6")
            lines = [l for l in infos(got) if l[0] == 6]
            assert sorted(l[1] for l in lines) == [1, 2, 3], got[-6:]
            assert all(l[2] <= LOST and l[4] > 0 and l[5][0] in legal for l in lines), lines
            assert len({l[5][0] for l in lines}) == 3, lines
        finally:
            finish(e)
        e = Engine(args.engine, rd)
        try:
            handshake(e)
            for l in ("post", "force", "setboard " + KQK_LOST, "analyze"):
                e.send(l)
            got = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=120)
            shown = thinking(got, KQK_LOST)
            assert all(t[1] <= LOST for t in shown) and shown[-1][2] > 0, shown
            e.send("exit")
        finally:
            finish(e)
    finally:
        rd.cleanup()


def test_unchanged_lines_are_not_repeated(args):
    # one thread, and helpers that tell the root moves they find
    e = uci_engine(args, options=[("OwnBook", "false")])
    try:
        for threads, fen in ((1, START), (1, QUIET[2]), (3, QUIET[2])):
            e.send("setoption name Threads value %d" % threads)
            got = uci_go(e, fen, "go depth %d" % DEEP)
            lines = [(d, k, s, b, tuple(pv)) for d, k, s, b, _, pv in infos(got)]
            assert max(l[0] for l in lines) == DEEP, got[-3:]
            repeated = [b for a, b in zip(lines, lines[1:]) if a == b]
            assert not repeated, repeated
    finally:
        finish(e)
    e = Engine(args.engine, RunDir("ht 16\n"))
    try:
        handshake(e)
        for l in ("post", "force", "setboard " + QUIET[2], "sd %d" % DEEP, "go"):
            e.send(l)
        got = e.expect("move ", timeout=120)
        lines = [(d, s, tuple(pv)) for d, s, _, pv in thinking(got, QUIET[2])]
        assert max(l[0] for l in lines) == DEEP, got[-3:]
        repeated = [b for a, b in zip(lines, lines[1:]) if a == b]
        assert not repeated, repeated
    finally:
        finish(e)


def test_weak_level_tells_the_played_line_last(args):
    e = Engine(args.engine, RunDir("ht 16\n"))
    try:
        handshake(e)
        e.send("post")
        e.send("option Skill Level=3")
        for fen in QUIET + [MATE_IN_ONE]:
            for l in ("force", "setboard " + fen, "go"):
                e.send(l)
            got = e.expect("move ", timeout=60)
            played = got[-1].split()[1]
            shown = thinking(got, fen)
            assert shown and shown[-1][3][0] == played, (fen, got[-6:])
            # at the depth of the lines it was chosen from, not of an iteration cut short
            assert len(shown) == 1 or shown[-1][0] <= max(t[0] for t in shown[:-1]), (fen, got[-6:])
    finally:
        finish(e)
    e = uci_engine(args, options=[("Skill Level", "3")])
    try:
        for fen in QUIET:
            got = uci_go(e, fen, "go wtime 60000 btime 60000")
            shown = infos(got)
            assert shown and shown[-1][5][0] == got[-1].split()[1], (fen, got[-6:])
    finally:
        finish(e)


def test_root_filter_comes_first_at_every_level(args):
    for level in ("3", "20"):
        e = uci_engine(args, options=[("Skill Level", level)])
        try:
            got = uci_go(e, MATE_IN_ONE, "go wtime 10000 btime 10000 searchmoves h2h3 g2g3")
            assert got[-1].split()[1] in ("h2h3", "g2g3"), (level, got[-3:])
        finally:
            finish(e)
        e = Engine(args.engine, RunDir("ht 16\n"))
        try:
            handshake(e)
            for l in ("option Skill Level=" + level, "force", "setboard " + MATE_IN_ONE, "exclude d1d8", "go"):
                e.send(l)
            got = e.expect("move ", timeout=60)
            assert got[-1] != "move d1d8", (level, got[-3:])
        finally:
            finish(e)


def test_a_setting_sent_during_a_level_search_holds(args):
    # The level's search is long enough (two million nodes) for the line to
    # arrive while it runs; the level searches several lines of its own.
    e = uci_engine(args, options=[("Skill Level", "19")])
    try:
        e.send("position fen " + QUIET[3])
        e.send("go wtime 600000 btime 600000")
        e.send("setoption name MultiPV value 2")
        e.expect("bestmove", timeout=120)
        e.send("setoption name Skill Level value 20")
        got = uci_go(e, QUIET[3], "go depth 4")
        lines = [l for l in infos(got) if l[0] == 4]
        assert sorted(l[1] for l in lines) == [1, 2], got[-5:]
    finally:
        finish(e)


if __name__ == "__main__":
    main([test_one_move_is_searched_in_analysis, test_bitbase_root_shows_its_score, test_unchanged_lines_are_not_repeated,
          test_weak_level_tells_the_played_line_last, test_root_filter_comes_first_at_every_level,
          test_a_setting_sent_during_a_level_search_holds])
