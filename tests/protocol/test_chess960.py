"""Chess960 through the real binary, in both protocols: the castling that
mates, castling moves as a GUI sends them, the engine's castling text, FEN
in and out, the game record, the book, and the way back to normal chess."""
import os
import re

from engine_driver import Engine, RunDir, engine_in, main, quit_engine, run_dialogue

# White's and Black's only mate in one is the queen-side castling.
MATE_WHITE = "2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1"
MATE_BLACK = "rk6/8/8/8/8/8/2P1P3/2RKR3 b a - 0 1"
# King g1 between its rooks b1 and h1: king-side castling leaves it on g1.
KING_G = "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1"
# King f1 beside its rook g1: king-side castling swaps the two.
SWAP = "r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"
BEST = re.compile(r"^bestmove (\S+)")
BOOK_SAN = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1/2-1/2"


def xboard_960(args, fen, *lines):
    """An xboard dialogue in variant fischerandom from fen; returns the output lines."""
    text = "xboard\nprotover 2\nnew\nvariant fischerandom\nforce\nsetboard %s\n%s\nquit\n" % (fen, "\n".join(lines))
    code, out, rd = run_dialogue(args.engine, text, ini="ht 4\n")
    rd.cleanup()
    assert code == 0, out[-10:]
    return out


def uci_search(args, lines, run_dir=None):
    """A UCI session that sends the lines (the last one a "go") and waits for
    its bestmove; returns every line read and the bestmove."""
    rd = run_dir or RunDir("ht 4\n")
    e = Engine(args.engine, rd)
    e.send("uci")
    got = e.expect("uciok", what="uciok")
    for l in lines:
        e.send(l)
    got += e.expect(lambda l: l.startswith("bestmove"), what="bestmove")
    e.send("quit")
    code, rest = e.finish()
    assert code == 0, rest
    if not run_dir:
        rd.cleanup()
    return got + rest, BEST.match(got[-1]).group(1)


def xboard_search(args, lines, run_dir=None):
    """An xboard session that sends the lines (the last one a "go") and waits
    for the engine's move; returns every line read and the move."""
    rd = run_dir or RunDir("ht 4\n")
    e = Engine(args.engine, rd)
    e.send("xboard")
    e.send("protover 2")
    got = e.expect("feature done=1", what="handshake")
    for l in lines:
        e.send(l)
    got += e.expect(lambda l: l.startswith("move "), what="the engine's move")
    move = got[-1][len("move "):]
    e.send("quit")
    code, rest = e.finish()
    assert code == 0, rest
    if not run_dir:
        rd.cleanup()
    return got + rest, move


def fen_lines(out):
    return [l[len("fen "):] for l in out if l.startswith("fen ")]


def test_xboard_castling_mate(args):
    # (position, the engine's move, the result it claims)
    cases = [(MATE_WHITE, "O-O-O", "1-0 {White mates}"), (MATE_BLACK, "O-O-O", "0-1 {Black mates}")]
    for fen, move, claim in cases:
        e, rd = engine_in(args, "ht 4\n")
        for l in ("new", "variant fischerandom", "force", "setboard " + fen, "sd 4", "go"):
            e.send(l)
        got = e.expect(lambda l: l.startswith("move "), what="the engine's move")
        assert got[-1] == "move " + move, (fen, got[-5:])
        assert e.expect(lambda l: "mates" in l)[-1] == claim, fen
        assert not [l for l in got if l.startswith("Error")], got
        quit_engine(e)
        rd.cleanup()


def test_uci_castling_mate(args):
    # (position, UCI_Chess960, bestmove): the king takes its rook in both
    # settings here, since its one-square step b1c1 is another move.
    cases = [(MATE_WHITE, "true", "b1a1"), (MATE_WHITE, "false", "b1a1"), (MATE_BLACK, "true", "b8a8")]
    for fen, chess960, best in cases:
        out, got = uci_search(args, ["setoption name UCI_Chess960 value " + chess960, "ucinewgame",
                                     "position fen " + fen, "go depth 4"])
        assert got == best, (fen, chess960, out[-6:])
        infos = [l for l in out if l.startswith("info depth") and " pv " in l]
        assert infos and "score mate 1" in infos[-1], infos[-2:]


def test_uci_castling_text(args):
    # searchmoves leaves the castling alone at the root: bestmove shows its text.
    cases = [
        # (position, UCI_Chess960, the move as sent, bestmove)
        ("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "false", "e1g1", "e1g1"),
        ("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "true", "e1g1", "e1h1"),
        ("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "true", "e1a1", "e1a1"),
        (KING_G, "true", "g1h1", "g1h1"),
        (KING_G, "false", "g1h1", "g1h1"),
        (KING_G, "false", "g1b1", "g1c1"),
        (KING_G, "true", "g1c1", "g1b1"),
        (SWAP, "false", "f1g1", "f1g1"),
    ]
    for fen, chess960, sent, best in cases:
        out, got = uci_search(args, ["setoption name UCI_Chess960 value " + chess960, "position fen " + fen,
                                     "go depth 3 searchmoves " + sent])
        assert got == best, (fen, chess960, sent, out[-6:])
        assert not [l for l in out if "searchmoves" in l], out


def test_uci_castling_sent_by_the_gui(args):
    # After the castling the rook stands on its target square: a move of it
    # from there is legal only if the castling was made.
    cases = [
        # (position, UCI_Chess960, moves, accepted)
        (MATE_WHITE, "true", "b1a1", True),
        (KING_G, "true", "g1h1 a7a6 f1e1", True),
        (KING_G, "false", "g1h1 a7a6 f1e1", True),
        (KING_G, "true", "g1g1 a7a6 f1e1", True),
        (KING_G, "true", "g1b1 g8h8 d1d2 f8e8", True),
        (KING_G, "true", "g1c1 g8h8 d1d2 f8e8", True),   # the king's move: no other move looks the same
        (KING_G, "true", "g1b1 g8b8", False),            # the rook on d1 guards d8, which Black's king crosses
        (SWAP, "true", "f1g1 e8a8 f1e1 d8e8", True),
        (SWAP, "false", "f1g1 e8c8 f1e1 d8e8", True),
        (SWAP, "true", "f1h1", False),                    # the king cannot pass its rook
        ("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "false", "e1h1 e8c8 f1e1 d8e8", True),
        ("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "true", "e1g1 e8a8 f1e1 d8e8", True),
        (MATE_WHITE, "true", "b1c1 d8d7 c1c2", True),     # the plain king step stays a king step
        (MATE_WHITE, "true", "b1c1 d8d7 d1d2", False),
        ("2rkr3/2p1p3/8/8/8/8/8/RK6 w - - 0 1", "true", "b1a1", False),  # no right: the king cannot take its rook
    ]
    for fen, chess960, moves, accepted in cases:
        text = ("uci\nsetoption name UCI_Chess960 value %s\nposition fen %s moves %s\nisready\nquit\n"
                % (chess960, fen, moves))
        code, out, rd = run_dialogue(args.engine, text)
        rd.cleanup()
        refused = [l for l in out if l.startswith("info string illegal move")]
        assert bool(refused) != accepted, (fen, moves, refused)
    # the castling that mates, sent by the GUI: the engine to move is mated
    out, got = uci_search(args, ["setoption name UCI_Chess960 value true",
                                 "position fen %s moves b1a1" % MATE_WHITE, "go depth 3"])
    assert got == "0000", out[-5:]


def test_xboard_castling_sent_by_the_gui(args):
    # (position, the move as XBoard sends it, the X-FEN after it, or None: refused)
    cases = [
        (MATE_WHITE, "usermove O-O-O", "2rkr3/2p1p3/8/8/8/8/8/2KR4 b - - 1 1"),
        (MATE_WHITE, "O-O-O", "2rkr3/2p1p3/8/8/8/8/8/2KR4 b - - 1 1"),
        (MATE_WHITE, "usermove b1a1", "2rkr3/2p1p3/8/8/8/8/8/2KR4 b - - 1 1"),
        (MATE_WHITE, "usermove b1c1", "2rkr3/2p1p3/8/8/8/8/8/R1K5 b - - 1 1"),
        (MATE_WHITE, "usermove O-O", None),
        (KING_G, "usermove O-O", "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R3RK1 b kq - 1 1"),
        (KING_G, "usermove 0-0", "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R3RK1 b kq - 1 1"),
        (KING_G, "usermove g1h1", "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R3RK1 b kq - 1 1"),
        (KING_G, "usermove O-O-O", "1r4kr/pp3ppp/8/8/8/8/PP3PPP/2KR3R b kq - 1 1"),
        (KING_G, "usermove g1c1", "1r4kr/pp3ppp/8/8/8/8/PP3PPP/2KR3R b kq - 1 1"),
        (SWAP, "usermove O-O", "r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1"),
        (SWAP, "usermove f1g1", "r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1"),
        (SWAP, "usermove f1e1", "r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R3K1R1 b kq - 1 1"),
    ]
    for fen, move, after in cases:
        out = xboard_960(args, fen, move, "d")
        errors = [l for l in out if l.startswith("Error") or l.startswith("Illegal move")]
        if after is None:
            assert errors, (fen, move, out[-5:])
            assert fen_lines(out)[-1].split()[0] == fen.split()[0], out[-5:]
        else:
            assert not errors, (fen, move, errors)
            assert fen_lines(out)[-1] == after, (fen, move, fen_lines(out))


def test_fen_round_trips(args):
    # setboard in Shredder-FEN or X-FEN; "d" shows the X-FEN (KQkq for outermost rooks)
    cases = [
        ("bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
         "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1"),
        ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
        ("1r2k2r/8/8/8/8/8/8/RR2K1RR w BGbh - 5 30", "1r2k2r/8/8/8/8/8/8/RR2K1RR w GBkq - 5 30"),
        ("1r2k2r/8/8/8/8/8/8/RR2K1RR w GBkq - 5 30", "1r2k2r/8/8/8/8/8/8/RR2K1RR w GBkq - 5 30"),
        (MATE_BLACK, "rk6/8/8/8/8/8/2P1P3/2RKR3 b q - 0 1"),
        (KING_G, "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w KQkq - 0 1"),
    ]
    for given, shown in cases:
        out = xboard_960(args, given, "d", "setboard " + shown, "d")
        assert fen_lines(out) == [shown, shown], (given, fen_lines(out))
    # "new" is normal chess again: the standard FEN under the diagram.
    code, out, rd = run_dialogue(args.engine, "new\nd\nvariant fischerandom\nnew\nd\nquit\n")
    rd.cleanup()
    start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    assert fen_lines(out) == [start, start] and out.count("\tRNBQKBNR") == 2, out


def test_new_is_normal_chess_again(args):
    # After "new" castling is the king's move again: O-O is no move, e1g1 is.
    fen = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1"
    text = ("xboard\nprotover 2\nnew\nvariant fischerandom\nnew\nforce\nsetboard %s\nO-O\ne1g1\nsetboard %s\n"
            "variant normal\nO-O\nvariant fischerandom\nO-O\nd\nvariant giveaway\nquit\n" % (fen, fen))
    code, out, rd = run_dialogue(args.engine, text)
    rd.cleanup()
    errors = [l for l in out if l.startswith("Error")]
    assert errors == ["Error (unknown command): O-O", "Error (unknown command): O-O",
                      "Error (unsupported variant): giveaway"], errors
    assert fen_lines(out) == ["r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R4RK1 b kq - 1 1"], out[-12:]


def test_game_record(args):
    rd = RunDir("log on\n")
    os.makedirs(rd.file("log"), exist_ok=True)
    text = ("xboard\nprotover 2\nnew\nvariant fischerandom\nforce\nsetboard %s\nO-O\ng8b8\nresult 1/2-1/2\nquit\n"
            % KING_G)
    code, out, _ = run_dialogue(args.engine, text, run_dir=rd)
    log = open(rd.file("log/log000.txt")).read()
    rd.cleanup()
    want = ('\n[Variant "fischerandom"]\n[FEN "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w KQkq - 0 1"]\n\n1.O-O O-O-O \n\n')
    assert want in log, log[-400:]


def test_book_only_from_the_standard_start(args):
    rd = RunDir("ht 4\n")
    with open(rd.file("games.pgn"), "w") as f:
        for i in range(10):
            f.write('[Event "book"]\n[Round "%d"]\n[Result "1/2-1/2"]\n\n%s\n\n' % (i + 1, BOOK_SAN))
    code, out, _ = run_dialogue(args.engine, "build games.pgn book.dat 1000 30 both\nquit\n", run_dir=rd)
    assert "Finished" in out, out[-5:]
    header = "  Move   Played     +        -        =     Learn  Sortv"
    # (the words before "go", whether the book answers)
    cases = [
        ("new\nforce\nsetboard %s" % AFTER_E4, True),
        ("new\nvariant fischerandom\nforce\nsetboard %s" % AFTER_E4, False),
        ("new\nvariant fischerandom\nforce\nsetboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1\ne2e4",
         True),
    ]
    for before, book in cases:
        out, move = xboard_search(args, before.split("\n") + ["sd 2", "go"], run_dir=rd)
        assert ("# " + header in out) == book, (before, out[-8:])  # a comment after the handshake
        assert move == "e7e5" or not book, out[-8:]
    # UCI: the same position with UCI_Chess960 off and on
    for chess960, book in (("false", True), ("true", False)):
        out, move = uci_search(args, ["setoption name OwnBook value true", "setoption name UCI_Chess960 value " +
                                      chess960, "position fen " + AFTER_E4, "go wtime 5000 btime 5000"], run_dir=rd)
        assert ("info string " + header in out) == book, (chess960, out[-8:])
    rd.cleanup()


def test_uci_option(args):
    code, out, rd = run_dialogue(args.engine, "uci\nquit\n")
    rd.cleanup()
    assert "option name UCI_Chess960 type check default false" in out, out


if __name__ == "__main__":
    main([test_xboard_castling_mate, test_uci_castling_mate, test_uci_castling_text, test_uci_castling_sent_by_the_gui,
          test_xboard_castling_sent_by_the_gui, test_fen_round_trips, test_new_is_normal_chess_again, test_game_record,
          test_book_only_from_the_standard_start, test_uci_option])
