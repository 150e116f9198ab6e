"""Strength levels through the real binary: the options in both protocols, a
weak level that plays quick, legal and different moves, never misses a mate
in one and never resigns, UCI_Elo with UCI_LimitStrength, and analysis at
full strength whatever the level."""
import os
import re
import sys

from engine_driver import Engine, RunDir, handshake, main

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

OPTION = re.compile(r"^option name (.+?) type (\w+)(?: default (\S*))?(?: min (-?\d+))?(?: max (-?\d+))?")
MATES = [
    ("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "a1a8"),
    ("rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4"),
    ("r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7"),
]
# Middle-game positions with several moves of about the same worth.
QUIET = [
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkb1r/pppp1ppp/5n2/4p3/4P3/2N5/PPPP1PPP/R1BQKBNR w KQkq - 2 3",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 0 4",
    "r1bqkbnr/pp1ppppp/2n5/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "rnbqkbnr/pp2pppp/2p5/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq - 0 3",
    "rnbqk2r/pppp1ppp/4pn2/8/1bPP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
]


def uci(args, *options):
    e = Engine(args.engine, RunDir("ht 16\n"))
    e.send("uci")
    got = e.expect("uciok")
    for name, value in options:
        e.send("setoption name %s value %s" % (name, value))
    return e, got


def best(e, fen, go="go wtime 60000 btime 60000"):
    e.send("position fen " + fen)
    e.send(go)
    got = e.expect("bestmove", timeout=60)
    move = got[-1].split()[1]
    assert move in chessboard.Board(fen).legal_moves(), (fen, got[-1])
    return move, got


def nodes(lines):
    return max(int(m.group(1)) for m in (re.search(r" nodes (\d+)", l) for l in lines) if m)


def test_options_in_both_protocols(args):
    e, got = uci(args)
    options = {m.group(1): m.groups()[1:] for m in map(OPTION.match, got) if m}
    assert options["Skill Level"] == ("spin", "20", "0", "20"), options["Skill Level"]
    assert options["UCI_LimitStrength"][:2] == ("check", "false"), options["UCI_LimitStrength"]
    kind, default, low, high = options["UCI_Elo"]
    assert kind == "spin" and int(low) < int(high) and default == high, options["UCI_Elo"]
    e.send("quit")
    e.finish()
    e = Engine(args.engine, RunDir(""))
    e.send("xboard")
    e.send("protover 2")
    got = e.expect("feature done=1")
    assert 'feature option="Skill Level -spin 20 0 20"' in got, got
    assert 'feature option="UCI_LimitStrength -check 0"' in got, got
    assert any(l.startswith('feature option="UCI_Elo -spin ') for l in got), got
    e.send("quit")
    e.finish()


def test_a_weak_level_plays_quick_different_moves(args):
    full, _ = uci(args)
    weak, _ = uci(args, ("Skill Level", "0"))
    try:
        differ = 0
        for fen in QUIET:
            strong_move, _ = best(full, fen, "go depth 8")
            weak_move, got = best(weak, fen)
            assert nodes(got) < 5000, (fen, got[-3:])  # the level's short search, whatever the clock
            differ += weak_move != strong_move
        assert differ >= 2, differ
    finally:
        for e in (full, weak):
            e.send("quit")
            e.finish()


def test_mate_in_one_at_every_level(args):
    for level in ("0", "5", "12"):
        e, _ = uci(args, ("Skill Level", level))
        for fen, mate in MATES:
            move, _ = best(e, fen)
            assert move == mate, (level, fen, move)
        e.send("quit")
        e.finish()
    e = Engine(args.engine, RunDir(""))
    handshake(e)
    for fen, mate in MATES:
        for l in ("option Skill Level=0", "force", "setboard " + fen, "go"):
            e.send(l)
        got = e.expect("move ", timeout=60)
        assert got[-1] == "move " + mate, (fen, got[-3:])
    e.send("quit")
    e.finish()


def test_a_level_keeps_the_clock(args):
    # the level's depth limit is no "sd": the clock's budgets still hold the move
    e = Engine(args.engine, RunDir(""))
    handshake(e)
    for l in ("option Skill Level=19", "level 40 0:10 0", "new", "force", "setboard " + QUIET[0], "go"):
        e.send(l)
    got = e.expect("move ", timeout=60)
    plans = [l for l in got if l.startswith("# [")]
    assert plans and all(l.startswith("# [st = ") and "moves_left" in l for l in plans), plans
    e.send("quit")
    e.finish()


def test_elo_limit_and_analysis(args):
    # UCI_Elo at its lowest with UCI_LimitStrength: the weakest level's short searches
    e, got = uci(args)
    low = [m.group(4) for m in map(OPTION.match, got) if m and m.group(1) == "UCI_Elo"][0]
    for name, value in (("UCI_LimitStrength", "true"), ("UCI_Elo", low)):
        e.send("setoption name %s value %s" % (name, value))
    _, got = best(e, QUIET[0])
    assert nodes(got) < 5000, got[-3:]
    # an analysis is at full strength
    e.send("position fen " + QUIET[0])
    e.send("go infinite")
    e.expect(lambda l: l.startswith("info depth 9 "), timeout=120, what="depth 9 of an analysis")
    e.send("stop")
    e.expect("bestmove", timeout=30)
    e.send("quit")
    e.finish()


def test_a_weak_level_does_not_resign(args):
    # Black's lone king against two queens: full strength resigns on its
    # third move below the threshold, a weak level plays on
    for level, resigns in (("20", True), ("0", False)):
        e = Engine(args.engine, RunDir(""))
        handshake(e)
        for l in ("option Skill Level=" + level, "resign 600", "sd 3", "force",
                  "setboard 8/8/8/3k4/8/8/8/K5QQ b - - 0 1", "go"):
            e.send(l)
        said = []
        for white in ("a1b1", "b1c1", "c1d1", None):  # no repetition: a draw would lift the score
            got = e.expect(lambda l: l.startswith("move ") or l == "resign", timeout=60)
            said.append(got[-1])
            if got[-1] == "resign" or not white:
                break
            e.send(white)
        assert ("resign" in said) == resigns and len(said) >= 3, (level, said)
        e.send("quit")
        e.finish()


if __name__ == "__main__":
    main([test_options_in_both_protocols, test_a_weak_level_plays_quick_different_moves,
          test_mate_in_one_at_every_level, test_a_level_keeps_the_clock, test_elo_limit_and_analysis, test_a_weak_level_does_not_resign])
