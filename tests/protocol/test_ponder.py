"""Pondering, analysis, the status line and resigning through the real binary."""
import re

from engine_driver import Engine, RunDir, handshake, main

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (\S+)")
PONDER = re.compile(r"^# pondering after move \[(\S+)\]$")


def coordinate(long_algebraic):
    """Ng1-f3 -> g1f3, e7xd8=Q -> e7d8q."""
    m = re.match(r"^[KQRBN]?([a-h][1-8])[-x]([a-h][1-8])(?:=([QRBN]))?$", long_algebraic)
    assert m, long_algebraic
    return m.group(1) + m.group(2) + (m.group(3) or "").lower()


def start(args, ini=""):
    rd = RunDir(ini)
    e = Engine(args.engine, rd)
    handshake(e)
    return e


def stop(e):
    e.send("quit")
    e.expect("Bye Bye", timeout=30)
    assert e.finish()[0] == 0


def pondering_engine(args):
    e = start(args)
    e.send("new")
    e.send("hard")
    e.send("level 40 5 0")
    e.send("e2e4")
    e.expect("move ", timeout=30)
    got = e.expect(lambda l: PONDER.match(l) is not None, timeout=30)
    return e, PONDER.match(got[-1]).group(1)


def depths(lines):
    return [int(THINKING.match(l).group(1)) for l in lines if THINKING.match(l)]


def test_ponder_hit_continues_the_search(args):
    e, ponder_move = pondering_engine(args)
    before = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 4, timeout=30)
    deepest = max(depths(before))
    e.send(coordinate(ponder_move))
    got = e.expect("move ", timeout=60)
    assert "# ponder hit" in got and "# ponder miss" not in got, got
    after = got[got.index("# ponder hit"):]
    assert "# Pondering for opponent's move ..." not in after
    assert min(depths(after) or [deepest]) >= deepest, (deepest, after)  # no restart at depth 2
    stop(e)


def test_ponder_miss_searches_the_new_position(args):
    e, ponder_move = pondering_engine(args)
    other = "a2a3" if coordinate(ponder_move) != "a2a3" else "h2h3"
    e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
    e.send(other)
    got = e.expect("move ", timeout=60)
    assert "# ponder miss" in got, got
    after = got[got.index("# ponder miss"):]
    assert any(l.startswith("# [st = ") for l in after), after
    assert depths(after)[0] == 2, after
    stop(e)


def test_unknown_word_while_pondering(args):
    e, _ = pondering_engine(args)
    e.send("frobnicate")
    got = e.expect("# ponder miss", timeout=30)
    assert "Error (unknown command): frobnicate" in got
    e.send("name after")
    got = e.expect("# Hello after!", timeout=30)
    assert not any(l.startswith("move ") for l in got), got
    stop(e)


def analysis_restarts(args, word, check):
    e = start(args)
    e.send("new")
    e.send("force")
    e.send("e2e4")
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 4, timeout=30)
    e.send(word)
    got = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) == 2, timeout=30)
    first = THINKING.match(got[-1]).group(5)
    check(first)
    e.send("exit")
    e.send("name after")
    e.expect("# Hello after!", timeout=30)
    stop(e)


def test_analysis_restarts_on_every_change(args):
    analysis_restarts(args, "e7e5", lambda m: m[0] in "KQRBNabcdefgh" and m[-1] in "12345678")
    analysis_restarts(args, "undo", lambda m: m[1] == "2" or m.startswith("N"))  # white to move again
    analysis_restarts(args, "new", lambda m: m[1] == "2" or m.startswith("N"))
    analysis_restarts(args, "setboard 4k3/8/8/8/8/8/8/R3K3 w - - 0 1", lambda m: m.startswith("R") or m.startswith("K"))


def test_status_line(args):
    e = start(args)
    e.send("new")
    e.send("force")
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 3, timeout=30)
    e.send(".")
    got = e.expect("stat01: ", timeout=30)
    fields = got[-1].split()
    assert len(fields) == 7 and int(fields[5]) == 20, got[-1]
    e.send("exit")
    # an analysis that ended by itself (stalemate: no move to search): "." prints nothing
    e.send("setboard k7/8/1Q6/8/8/8/8/K7 b - - 0 1")
    e.send("analyze")
    e.send(".")
    e.send("name after")
    got = e.expect("# Hello after!", timeout=30)
    assert not any(l.startswith("stat01") for l in got), got
    stop(e)


def test_resign_on_third_move(args):
    e = start(args)
    e.send("resign 600")
    e.send("sd 3")
    e.send("force")
    e.send("setboard 8/8/8/3k4/8/8/8/K5QQ b - - 0 1")
    e.send("go")
    replies = []
    white = ["a1b1", "b1c1"]  # no repetition: a draw would lift the score
    for i in range(3):
        got = e.expect(lambda l: l.startswith("move ") or l == "resign", timeout=30)
        replies.append(got[-1])
        if got[-1] == "resign":
            break
        e.send(white[i])
    assert replies[:2] == [r for r in replies[:2] if r.startswith("move ")], replies
    assert replies[-1] == "resign" and len(replies) == 3, replies
    stop(e)


def test_result_during_a_search(args):
    e = start(args)
    e.send("new")
    e.send("st 30")
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
    e.send("result 1-0 {White resigns... no, wins}")
    e.send("go")
    e.send("name after")
    got = e.expect("# Hello after!", timeout=30)
    assert not any(l.startswith("move ") for l in got), got
    stop(e)


if __name__ == "__main__":
    main([test_ponder_hit_continues_the_search, test_ponder_miss_searches_the_new_position,
          test_unknown_word_while_pondering, test_analysis_restarts_on_every_change, test_status_line,
          test_resign_on_third_move, test_result_during_a_search])
