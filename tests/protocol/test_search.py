"""Searching and playing through the real binary."""
import re
import time

from engine_driver import engine_in, main, quit_engine

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")


def test_single_legal_move_answers_at_once(args):
    e, _ = engine_in(args)
    e.send("setboard k7/8/8/8/8/8/1r6/K7 w - - 0 1")
    e.send("go")
    got = e.expect("move ")
    assert got[-1] == "move a1b2", got
    # one line without a search: depth 1, score 0, no nodes (its time is
    # whatever the machine took to print it)
    thinking = [l.split() for l in got if THINKING.match(l)]
    assert [t[:2] + t[3:] for t in thinking] == [["1", "0", "0", "Kxb2"]], got
    assert not any(l.startswith("# nodes = ") for l in got)
    quit_engine(e)


def test_only_move_stalemates(args):
    # White in check from b2 has one legal move, Kxb2, which leaves Black without a move
    e, _ = engine_in(args)
    e.send("setboard 7k/5P1p/7P/8/8/1p6/1pp5/K1N5 w - - 0 1")
    e.send("go")
    got = e.expect("move ")
    assert got[-2:] == ["offer draw", "move a1b2"], got
    assert e.next_line() == "1/2-1/2 {Stalemate}"
    quit_engine(e)


def test_sd_one_searches_depth_two(args):
    e, _ = engine_in(args)
    e.send("new")
    e.send("sd 1")
    e.send("go")
    got = e.expect("move ")
    depths = {int(THINKING.match(l).group(1)) for l in got if THINKING.match(l)}
    assert depths == {2}, got
    assert any(l.startswith("# nodes = ") for l in got)
    assert any(l.startswith("# lazy_eval = ") for l in got)
    quit_engine(e)


def test_mate_in_two_and_mate_result(args):
    e, _ = engine_in(args)
    e.send("setboard 7k/8/8/8/8/8/R7/1R4K1 w - - 0 1")
    e.send("sd 5")
    e.send("go")
    got = e.expect("move ")
    scores = [int(THINKING.match(l).group(2)) for l in got if THINKING.match(l)]
    assert scores[-1] == 9996, got
    # play it out: the engine's mating move is followed by the result line
    e.send("force")
    e.send("setboard 7k/R7/8/8/8/8/8/1R4K1 b - - 0 1")
    e.send("h8g8")
    e.send("go")
    got = e.expect("move ")
    assert got[-1] == "move b1b8", got
    assert e.next_line() == "1-0 {White mates}"
    e.send("go")  # the game is over: no search
    e.send("name after")
    assert e.expect("# Hello after!")[0] == "# Hello after!"
    quit_engine(e)


def test_move_now_and_quit_during_search(args):
    e, _ = engine_in(args)
    e.send("new")
    e.send("st 1000")
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=60)
    e.send("?")
    got = e.expect("move ", timeout=10)
    assert any(l.startswith("# nodes = ") for l in got)
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 5, timeout=60)
    e.send("quit")
    got = e.expect("Bye Bye", timeout=10)
    assert not any(l.startswith("# nodes = ") for l in got), got
    code, rest = e.finish()
    assert code == 0 and not any(l.startswith("# nodes = ") or l.startswith("move ") for l in rest), rest


def test_changed_game_is_not_played_on(args):
    # a word that changes the game during the engine's search: its move is not played
    for word in ("setboard 4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "undo", "remove", "result 1-0 {x}", "new", "force"):
        e, _ = engine_in(args)
        e.send("new")
        e.send("e2e4")  # the engine plays black and starts thinking
        e.send("st 30")
        e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
        e.send(word)
        e.send("name after")
        got = e.expect("# Hello after!", timeout=60)
        moves = [l for l in got if l.startswith("move ")]
        if word.startswith("setboard"):
            # black is not to move in the new position, so no move at all
            assert moves == [], (word, got)
        else:
            assert moves == [], (word, got)
        e.send("d")
        board = e.expect(lambda l: l.startswith("\tRNBQKBNR") or l.startswith("\t") and "K" in l, timeout=10)
        assert board
        quit_engine(e)


def test_no_nested_search(args):
    # go, a second go and runsearch while the engine thinks: one search, one move
    e, rd = engine_in(args)
    with open(rd.file("one.epd"), "w") as f:
        f.write("4k3/8/8/8/8/8/8/R3K3 w - - bm Ra8;\n")
    e.send("new")
    e.send("st 2")
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
    e.send("go")
    e.send("runsearch one.epd")
    e.send("analyze")
    got = e.expect("move ", timeout=30)
    assert sum(1 for l in got if l.startswith("# nodes = ")) == 1, got
    assert any(l == "Error (busy): runsearch" for l in got), got
    quit_engine(e)


def test_determinism_of_fixed_depth(args):
    counts = []
    for _ in range(2):
        e, _ = engine_in(args)
        e.send("setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")
        e.send("sd 6")
        e.send("go")
        got = e.expect("move ", timeout=60)
        counts.append([l for l in got if l.startswith("# nodes = ")][0].split()[3])
        quit_engine(e)
    assert counts[0] == counts[1], counts


if __name__ == "__main__":
    main([test_single_legal_move_answers_at_once, test_only_move_stalemates, test_sd_one_searches_depth_two, test_mate_in_two_and_mate_result,
          test_move_now_and_quit_during_search, test_changed_game_is_not_played_on, test_no_nested_search,
          test_determinism_of_fixed_depth])
