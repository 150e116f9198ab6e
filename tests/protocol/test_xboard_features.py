"""The protocol features beyond the basic set: root moves left out of the
search (exclude/include), time counted in nodes (nps), playother, memory and
ping while other work runs, and the moves of the thinking lines."""
import os
import re
import sys

from engine_driver import engine_in, main, quit_engine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (\S.*)$")
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1"  # Ra8 mates


def move_of(e, *lines):
    for l in lines:
        e.send(l)
    got = e.expect("move ", timeout=60)
    return got[-1].split()[1], got


def test_exclude_and_include_root_moves(args):
    e, _ = engine_in(args)
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("sd 3")
    best, _ = move_of(e, "go")
    assert best == "a1a8", best
    # Left out, the mate is not played; "include all" brings it back, and the
    # set belongs to its position only.
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("exclude a1a8")
    other, got = move_of(e, "go")
    assert other != "a1a8", got
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("exclude all")
    e.send("include a1a8")
    only, got = move_of(e, "go")
    assert only == "a1a8" and "# no moves" not in got, got
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("exclude all")
    e.send("include all")
    again, _ = move_of(e, "go")
    assert again == "a1a8"
    # Everything left out in a game: a move must still come, the best of them.
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("exclude all")
    forced, got = move_of(e, "go")
    assert forced == "a1a8" and "# no moves" not in got, got
    e.send("force")
    e.send("exclude e2e4")  # not a legal move here
    e.send("name probe")
    got = e.expect("# Hello probe!")
    assert [l for l in got if l.startswith("Error")] == ["Error (illegal move): e2e4"], got
    quit_engine(e)


def test_exclude_restarts_an_analysis(args):
    e, _ = engine_in(args)
    e.send("force")
    e.send("setboard " + MATE_IN_ONE)
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None and "  Ra8#" in l, timeout=30, what="the mate found")
    e.send("exclude a1a8")
    e.send("ping 1")  # answered at once in analysis, after the exclusion took effect
    e.expect("pong 1", timeout=30)
    got = e.expect(lambda l: THINKING.match(l) is not None and int(THINKING.match(l).group(1)) >= 4,
                   timeout=30, what="depth 4 of the new analysis")
    assert not any(" Ra8#" in l for l in got), got
    e.send("exit")
    quit_engine(e)


def test_nps_counts_time_in_nodes(args):
    e, _ = engine_in(args)
    e.send("new")
    e.send("force")
    e.send("nps 20000")
    e.send("st 1")
    best, got = move_of(e, "go")
    lines = [THINKING.match(l) for l in got if THINKING.match(l)]
    assert lines, got
    for m in lines:
        # the time column (centiseconds) is the node count at 20000 nodes per second
        assert int(m.group(3)) == int(m.group(4)) * 1000 // 20000 // 10, m.group(0)
    nodes = int([l for l in got if l.startswith("# nodes = ")][0].split()[3])
    # one second of 20000 nodes, overrun by at most a few input polls of 5000 nodes
    assert 5000 <= nodes <= 60000, nodes
    # with two threads the nodes of both count
    e.send("mt 2")
    best, got = move_of(e, "force", "new", "go")
    nodes = int([l for l in got if l.startswith("# nodes = ")][0].split()[3])
    assert 5000 <= nodes <= 30000, nodes
    # at one node per second an analysis counts days: the time never wraps
    e.send("mt 1")
    e.send("nps 1")
    e.send("force")
    e.send("new")
    e.send("analyze")
    while True:
        e.send(".")
        fields = e.expect("stat01: ", timeout=30)[-1].split()
        assert int(fields[1]) >= 0, fields
        if int(fields[2]) > 2300000:
            assert int(fields[1]) >= 2300000 * 100, fields  # centiseconds
            break
    e.send("exit")
    e.send("nps 0")
    quit_engine(e)


def test_short_clock_stops_near_the_hard_budget(args):
    # 150 ms on the clock and 0.1 s a move: the hard budget is some 50 ms. The
    # clock is counted in nodes (nps), so the check is exact: the input and
    # clock poll comes often enough that the search stops within one poll
    # (1000 nodes, 10 ms at this rate) of the budget, not 100 ms later.
    e, _ = engine_in(args)
    e.send("setboard r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8")
    e.send("nps 100000")
    e.send("level 0 0:00 0.1")
    e.send("time 15")
    e.send("otim 15")
    best, got = move_of(e, "go")
    plan = [l for l in got if l.startswith("# [st = ")][0]
    hard = int(re.match(r"^# \[st = \d+ms, mt = (\d+)ms", plan).group(1))
    spent = int(re.search(r"time = (\d+)ms", [l for l in got if l.startswith("# nodes = ")][0]).group(1))
    assert hard < 100 and spent <= hard + 12, (plan, spent)
    quit_engine(e)


def test_playother_and_usermove(args):
    e, _ = engine_in(args)
    e.send("new")
    e.send("force")
    e.send("usermove e2e4")
    e.send("playother")   # the engine takes White, Black is to move: nothing to think about
    e.send("name probe")
    got = e.expect("# Hello probe!")
    assert not any(l.startswith("move ") for l in got), got
    e.send("sd 2")
    reply, got = move_of(e, "usermove e7e5")  # now White is to move: the engine plays
    assert not any(l.startswith("Error") for l in got), got
    quit_engine(e)


def test_memory_and_ping_wait_for_the_running_work(args):
    e, _ = engine_in(args, "ht 16\n")
    e.send("perft 7")
    e.send("ping 7")
    e.send("memory 8")
    e.send("?")
    got = e.expect("pong 7", timeout=60)
    # The perft answers, then the sizes are set, then the pong.
    text = "\n".join(got)
    assert text.index("nodes ") < text.index("# ht ") < text.index("pong 7"), got
    sizes = {m.group(1): int(m.group(2)) * int(m.group(3))
             for m in (re.match(r"^# (ht|pht|eht) (\d+) X (\d+) = \d+MB$", l) for l in got) if m}
    assert set(sizes) == {"ht", "pht", "eht"} and sum(sizes.values()) <= 8 << 20, got
    assert sizes["ht"] > (8 << 20) // 4, sizes  # the largest power of two that fits
    quit_engine(e)


# Positions whose lines hold castling, promotions, captures en passant, checks and mates.
SAN_POSITIONS = [
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    MATE_IN_ONE,
]


def test_thinking_lines_are_san(args):
    # Every move of every line is the SAN that an independent board writes for a legal move there.
    e, _ = engine_in(args)
    seen = set()
    for fen in SAN_POSITIONS:
        got = move_of(e, "force", "setboard " + fen, "sd 6", "go")[1]
        lines = [THINKING.match(l).group(5).split() for l in got if THINKING.match(l)]
        assert lines, got
        for pv in lines:
            board = chessboard.Board(fen)
            for token in pv:
                board.push(board.move_of_san(token))
                seen.update(c for c in "x+#=O" if c in token)
            assert not any("-" in t and not t.startswith("O-O") for t in pv), pv
    assert seen == set("x+#=O"), seen
    quit_engine(e)


if __name__ == "__main__":
    main([test_exclude_and_include_root_moves, test_exclude_restarts_an_analysis, test_nps_counts_time_in_nodes,
          test_short_clock_stops_near_the_hard_budget, test_playother_and_usermove,
          test_memory_and_ping_wait_for_the_running_work, test_thinking_lines_are_san])
