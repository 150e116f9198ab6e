"""Exact answers through the real binary where a rule has edges: the MultiPV
lines (their count, numbers and order), the limits of a level's search, the
clamps of the settings and of the thread count, the table fitted to the free
memory, the time budgets of both protocols' clocks, the plies up to which a
Polyglot book is asked, and the values of 5-men bitbase positions with the
real library and a file made here."""
import os
import re
import shutil
import subprocess
import sys

from engine_driver import Engine, RunDir, handshake, main, quit_engine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

MULTIPV = re.compile(r"^info depth (\d+) .*\bmultipv (\d+) score (cp|mate) (-?\d+)( lowerbound| upperbound)?"
                     r" .*\bpv ((?:\s*[a-h][1-8][a-h][1-8][qrbn]?)+)$")
# Sanitizer builds: they cannot run under an address-space limit, and their
# bitbase generator is too slow for a 5-men file.
FAST = os.environ.get("QUORLEN_FAST") == "1"
BUDGET = re.compile(r"\[st = (\d+)ms, mt = (\d+)ms")
BOOK_TABLE = re.compile(r"Polyglot book: \d+ entr(?:y|ies) for key [0-9a-f]{16}")
# One rook move mates at once; with the a-rook holding the seventh rank,
# every waiting move mates in two.
ROOKS = "7k/R7/8/8/8/8/8/1R2K3 w - - 0 1"


def plain(line):
    """The line without the mark that non-protocol lines may carry."""
    return line.lstrip("#").strip()


def uci_engine(args, ini="ht 16\n", run_dir=None):
    rd = run_dir or RunDir(ini)
    e = Engine(os.path.abspath(args.engine), rd)
    e.send("uci")
    e.expect("uciok", what="uciok")
    return e, rd


def ready(e):
    e.send("isready")
    return e.expect("readyok", what="readyok")[:-1]


def uci_quit(e, rd):
    e.send("quit")
    assert e.finish()[0] == 0
    rd.cleanup()


def search(e, position, go):
    e.send("position " + position)
    e.send(go)
    got = e.expect("bestmove", timeout=120, what="bestmove after " + go)
    return got, got[-1].split()[1]


def iterations(lines):
    """{depth: [(multipv, score, first move)]} of the lines that carry a multipv number."""
    by_depth = {}
    for l in lines:
        m = MULTIPV.match(l)
        if m:
            n = int(m.group(4))
            # a mate sooner is better, being mated sooner worse
            score = n if m.group(3) == "cp" else (100000 - n if n > 0 else -100000 - n)
            by_depth.setdefault(int(m.group(1)), []).append((int(m.group(2)), score, m.group(6).split()[0]))
    return by_depth


def check_every_iteration(by_depth, count, what):
    """Each iteration ends with exactly `count` lines, numbered 1 to count, best first, no move twice."""
    assert by_depth, what
    for depth, rows in by_depth.items():
        assert [r[0] for r in rows] == list(range(1, count + 1)), (what, depth, rows)
        assert len(set(r[2] for r in rows)) == count, (what, depth, rows)
        scores = [r[1] for r in rows]
        assert scores == sorted(scores, reverse=True), (what, depth, rows)


def test_multipv_count_numbers_and_order(args):
    e, rd = uci_engine(args)
    legal = sorted(chessboard.Board(ROOKS).legal_moves())
    e.send("setoption name MultiPV value 4")
    got, best = search(e, "fen " + ROOKS, "go depth 6")
    by_depth = iterations(got)
    check_every_iteration(by_depth, 4, "MultiPV 4")
    last = by_depth[max(by_depth)]
    mate_in = [100000 - r[1] for r in last]
    assert last[0][2] == "b1b8" and mate_in == [1, 2, 2, 2], last
    assert best == "b1b8", got[-1]
    # more lines asked than there are moves: one line for every legal move
    e.send("setoption name MultiPV value 256")
    got, best = search(e, "fen " + ROOKS, "go depth 4")
    by_depth = iterations(got)
    check_every_iteration(by_depth, len(legal), "MultiPV 256")
    assert sorted(r[2] for r in by_depth[max(by_depth)]) == legal
    assert by_depth[max(by_depth)][0][2] == "b1b8" == best
    # searchmoves narrows the lines: two moves, two lines, the better first
    e.send("setoption name MultiPV value 3")
    got, best = search(e, "fen " + ROOKS, "go depth 5 searchmoves e1e2 b1b8")
    by_depth = iterations(got)
    check_every_iteration(by_depth, 2, "searchmoves")
    assert [(r[2], 100000 - r[1]) for r in by_depth[max(by_depth)]] == [("b1b8", 1), ("e1e2", 2)], by_depth
    assert best == "b1b8"
    # one line: no multipv numbers at all
    e.send("setoption name MultiPV value 1")
    got, best = search(e, "fen " + ROOKS, "go depth 5")
    assert not iterations(got), got
    assert best == "b1b8"
    uci_quit(e, rd)

# (options, position, lines, deepest iteration, node limit) of a level's
# search; in the pawn ending the depth binds and is reached exactly.
FEW_MOVES = "7k/8/8/8/8/8/6PP/7K w - - 0 1"
OPENING = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"
LEVELS = [
    ([("Skill Level", "0")], FEW_MOVES, 4, 2, 500),
    ([("Skill Level", "1")], FEW_MOVES, 4, 2, 775),
    ([("Skill Level", "2")], FEW_MOVES, 4, 3, 1201),
    ([("Skill Level", "4")], FEW_MOVES, 4, 4, 2886),
    ([("Skill Level", "0")], OPENING, None, 2, 500),
    ([("Skill Level", "17")], OPENING, 3, 10, 860218),
    ([("Skill Level", "18")], OPENING, 2, 11, 1333338),
    ([("UCI_LimitStrength", "true"), ("UCI_Elo", "1906")], OPENING, 4, 7, 40020),
    ([("UCI_LimitStrength", "true"), ("UCI_Elo", "2542")], OPENING, 2, 11, 1333338),
]


def test_level_searches_keep_to_their_limits(args):
    """A level's game move: its lines, no deeper iteration than its depth and
    no more nodes than its limit (the one thread looks every 64 nodes)."""
    for options, fen, lines, depth, node_limit in LEVELS:
        e, rd = uci_engine(args)
        for name, value in options:
            e.send("setoption name %s value %s" % (name, value))
        got, best = search(e, "fen " + fen, "go wtime 60000 btime 60000")
        assert best in chessboard.Board(fen).legal_moves(), got[-1]
        numbers = [int(m.group(1)) for m in (re.search(r" multipv (\d+) ", l) for l in got) if m]
        if lines is not None:
            assert max(numbers) == lines, (options, numbers)
        depths = [int(m.group(1)) for m in (re.match(r"info depth (\d+) ", l) for l in got) if m]
        if fen == FEW_MOVES:
            assert max(depths) == depth, (options, depths)
        else:
            assert not depths or max(depths) <= depth, (options, depths)
        counts = [int(m.group(1)) for m in (re.search(r" nodes (\d+) ", l) for l in got) if m]
        assert counts and max(counts) <= node_limit + 64, (options, counts)
        uci_quit(e, rd)


# (option, value sent, value used); None: in range, no line
CLAMPS = [
    ("Threads", "300", "256"), ("Threads", "0", "1"), ("Threads", "256", None),
    ("Hash", "0", "1"), ("Hash", "1", None),
    ("MultiPV", "0", "1"), ("MultiPV", "257", "256"), ("MultiPV", "256", None),
    ("Skill Level", "21", "20"), ("Skill Level", "-1", "0"), ("Skill Level", "0", None),
    ("UCI_Elo", "686", "687"), ("UCI_Elo", "2669", "2668"), ("UCI_Elo", "687", None),
    ("Move Overhead", "5001", "5000"), ("Move Overhead", "-1", "0"), ("Move Overhead", "5000", None),
]


def test_uci_clamps_at_the_ends_of_each_range(args):
    e, rd = uci_engine(args, "ht 1\n")
    for name, value, used in CLAMPS:
        e.send("setoption name %s value %s" % (name, value))
        said = [plain(l) for l in ready(e) if "out of range" in l]
        if used is None:
            assert not said, (name, value, said)
        else:
            assert len(said) == 1 and name in said[0] and (" %s " % value) in said[0] \
                and said[0].endswith("using " + used), (name, value, said)
    uci_quit(e, rd)


def thread_lines(e, command, n):
    e.send(command)
    e.send("ping %d" % n)
    got = e.expect("pong %d" % n, what="pong %d" % n)[:-1]
    started = [int(m.group(1)) for m in (re.match(r"\+ Thread (\d+) started\.$", plain(l)) for l in got) if m]
    ended = [int(m.group(1)) for m in (re.match(r"- Thread (\d+) terminated\.$", plain(l)) for l in got) if m]
    return started, ended


def test_xboard_thread_counts_clamped(args):
    rd = RunDir("ht 1\n")
    e = Engine(args.engine, rd)
    handshake(e)
    # the main thread and 255 helpers at most, 1 at least
    assert thread_lines(e, "mt 300", 1) == (list(range(1, 256)), [])
    assert thread_lines(e, "mt 256", 2) == ([], [])
    assert thread_lines(e, "cores 0", 3) == ([], list(range(255, 0, -1)))
    assert thread_lines(e, "mt 3", 4) == ([1, 2], [])
    assert thread_lines(e, "cores 2", 5) == ([], [2])
    assert thread_lines(e, "mt -7", 6) == ([], [1])
    quit_engine(e)
    rd.cleanup()

FITTED = re.compile(r"(?:ht|Hash) (\d+)(?: MB)?: more than the memory available \((\d+) MB free\), the table has (\d+) MB")


def test_hash_fitted_to_fifteen_sixteenths_of_the_free_memory(args):
    """Under an address-space limit the largest table that fits 15/16 of the
    room: a power of two of megabytes, from the free figure the line gives."""
    if FAST:
        print("the table under an address-space limit not checked: sanitizer build")
        return
    prlimit = shutil.which("prlimit")
    assert prlimit, "prlimit (util-linux) is needed"
    rd = RunDir("ht 1\n")
    # about 1100 MB free: 15/16 of it holds 1024 MB, 7/8 of it would not
    e = Engine(prlimit, rd, ["--as=%d" % (1250 << 20), "--", os.path.abspath(args.engine)])
    handshake(e)
    for asked in (65536, 2048):
        e.send("ht %d" % asked)
        e.send("ping 1")
        got = [plain(l) for l in e.expect("pong 1", what="pong after ht")]
        fitted = [m for m in (FITTED.search(l) for l in got) if m]
        assert len(fitted) == 1, got
        free = int(fitted[0].group(2))
        assert int(fitted[0].group(1)) == asked
        # the free bytes lie in [free, free + 1) MB
        fits = set()
        for mb in (free, free + 1 - 1e-9):
            room = mb - mb / 16
            fits.add(1 << (int(room).bit_length() - 1))
        assert int(fitted[0].group(3)) in fits, (got, fits)
        assert "ht %d X 64 = %dMB" % (int(fitted[0].group(3)) << 14, int(fitted[0].group(3))) in got, got
    # a size that fits is taken as asked, with no such line
    e.send("ht 64")
    e.send("ping 2")
    got = [plain(l) for l in e.expect("pong 2", what="pong after ht 64")]
    assert "ht 1048576 X 64 = 64MB" in got and not any(FITTED.search(l) for l in got), got
    quit_engine(e)
    rd.cleanup()


def budget_of(e, position, go):
    """The budgets the search starts with; it is stopped then."""
    e.send("position " + position)
    e.send(go)
    got = e.expect(lambda l: BUDGET.search(l) or l.startswith("bestmove"), what="budget of " + go)
    e.send("stop")
    got += e.expect("bestmove", what="bestmove after stop")
    found = [m for m in (BUDGET.search(l) for l in got) if m]
    assert len(found) == 1, got[-10:]
    return int(found[0].group(1)), int(found[0].group(2))


def test_uci_budget_from_the_clock_of_the_side_to_move(args):
    e, rd = uci_engine(args, "ht 1\n")
    e.send("setoption name Move Overhead value 0")
    # A fresh position: twice the normal share of the clock less its margin
    # of 1500 ms, over 35 moves with an increment. 10000 ms and 500 ms a move:
    # (8500 / 35 + 500) * 2 = 1484 and 8500 / 2 = 4250, for either colour.
    assert budget_of(e, "startpos", "go wtime 10000 btime 60000 winc 500 binc 0") == (1484, 4250)
    e.send("ucinewgame")
    assert budget_of(e, "startpos moves e2e4", "go wtime 60000 btime 10000 winc 0 binc 500") == (1484, 4250)
    # The same game on, no longer fresh: 4 moves to go share 40000 ms (95% of
    # a share, a quarter at most); the last move of a session takes it all.
    assert budget_of(e, "startpos moves e2e4 e7e5", "go wtime 41500 btime 60000 movestogo 4") == (9500, 10000)
    assert budget_of(e, "startpos moves e2e4 e7e5 g1f3", "go wtime 60000 btime 41500 movestogo 1") == (40000, 40000)
    e.send("setoption name Move Overhead value 100")
    # 3 to go: 95% of a third, two thirds at most, the overhead off both
    assert budget_of(e, "startpos moves e2e4 e7e5 g1f3 b8c6", "go wtime 41500 btime 99999 movestogo 3") == \
        (12566, 26566)
    uci_quit(e, rd)


def xboard_budget(e, commands):
    """The budgets of the engine's move after the commands; the move is asked for at once then."""
    for c in commands:
        e.send(c)
    got = e.expect(lambda l: BUDGET.search(l) or l.startswith("move "), what="budget after " + commands[-1])
    e.send("?")
    got += e.expect("move ", what="move after ?")
    e.send("force")
    found = [m for m in (BUDGET.search(l) for l in got) if m]
    assert len(found) == 1, got[-10:]
    return int(found[0].group(1)), int(found[0].group(2))


def test_xboard_budget_from_level_and_clock(args):
    """level's base in minutes or minutes:seconds and its increment in
    seconds, time and otim in centiseconds, the engine's own clock used."""
    rd = RunDir("ht 1\n")
    e = Engine(args.engine, rd)
    handshake(e)
    # 300 s less the margin over 40 moves, 95% of a share, twice at the start
    assert xboard_budget(e, ["new", "level 40 5 0", "time 30000", "otim 1000", "go"]) == (14176, 149250)
    # no time sent: the base of 2:30 with 5 s a move, over 35 moves
    assert xboard_budget(e, ["new", "level 0 2:30 5", "go"]) == (18484, 74250)
    # black's first move is in the first session too (still the new game's first search)
    assert xboard_budget(e, ["new", "force", "usermove e2e4", "level 40 0:30 0", "go"]) == (2 * 676, 14250)
    # the opponent's clock is not ours
    assert xboard_budget(e, ["new", "force", "usermove e2e4", "level 40 5 0", "otim 30000", "time 1000",
                             "go"]) == (2 * 201, 4250)
    quit_engine(e)
    rd.cleanup()


# One game, the book made from it alone: each of its positions has its move.
BOOK_GAME = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7", "f1e1", "b7b5"]
BOOK_SAN = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 *"


def polyglot_book(work):
    tool = shutil.which("polyglot") or "/usr/games/polyglot"
    assert os.access(tool, os.X_OK), "Debian's polyglot is needed (scripts/install_deps.sh --tests)"
    pgn = os.path.join(work, "one.pgn")
    with open(pgn, "w") as f:
        f.write('[Event "book"]\n[White "w"]\n[Black "b"]\n[Result "*"]\n\n%s\n' % BOOK_SAN)
    book = os.path.join(work, "one.bin")
    subprocess.run([tool, "make-book", "-pgn", pgn, "-bin", book, "-min-game", "1"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert os.path.getsize(book) >= 16 * len(BOOK_GAME)
    return book


def test_book_asked_up_to_six_plies_after_the_set_up(args):
    rd = RunDir("ht 1\n")
    book = polyglot_book(rd.path)
    fen_after_two = chessboard.Board()
    for m in BOOK_GAME[:2]:
        fen_after_two.push(m)
    # (position, plies after the set-up, asked)
    cases = [("startpos", 0, True), ("startpos", 5, True), ("startpos", 6, True), ("startpos", 7, False),
             ("fen " + fen_after_two.fen(), 6, True), ("fen " + fen_after_two.fen(), 7, False)]
    for position, plies, asked in cases:
        first = 0 if position == "startpos" else 2
        e, _ = uci_engine(args, run_dir=rd)
        e.send("setoption name BookFile value " + book)
        e.send("setoption name OwnBook value true")
        moves = BOOK_GAME[first:first + plies]
        got, best = search(e, position + (" moves " + " ".join(moves) if moves else ""),
                           "go wtime 60000 btime 60000")
        tables = [l for l in got if BOOK_TABLE.search(l)]
        if asked:
            assert len(tables) == 1 and best == BOOK_GAME[first + plies], (position, plies, got[-12:])
        else:
            assert not tables, (position, plies, tables)
        e.send("quit")
        assert e.finish()[0] == 0
    # the xboard protocol counts alike, from "new"
    for plies, asked in [(6, True), (7, False)]:
        e = Engine(args.engine, rd)
        handshake(e)
        e.send("option BookFile=" + book)
        e.send("new")
        e.send("force")
        for m in BOOK_GAME[:plies]:
            e.send("usermove " + m)
        e.send("go")
        got = e.expect(lambda l: l.startswith("move "), timeout=120, what="move")
        tables = [l for l in got if BOOK_TABLE.search(l)]
        if asked:
            assert len(tables) == 1 and got[-1] == "move " + BOOK_GAME[plies], (plies, got[-12:])
        else:
            assert not tables, (plies, tables)
        quit_engine(e)
    rd.cleanup()


# Values for the side to move: a 5-men win with the mate one ply away is
# 11800 + 256 * 18 - 1, checkmated now is -20000, a capture into a drawn
# 4-men ending 0; the same with the colours swapped.
FIVE_MEN = [
    ("7k/4N3/6K1/4N3/8/8/8/N7 w - - 0 1", 16407),      # Nf7 mates
    ("7k/4NN2/6K1/8/8/8/8/N7 b - - 0 1", -20000),      # mated by Nf7
    ("7k/6N1/8/8/8/8/8/K1N1N3 b - - 0 1", 0),          # Kxg7 leaves two knights
    ("n7/8/8/8/4n3/6k1/4n3/7K b - - 0 1", 16407),      # black's Nf2 mates
    ("n7/8/8/8/8/6k1/4nn2/7K w - - 0 1", -20000),      # white mated
]


def test_five_men_values_with_the_real_library(args):
    if FAST:
        print("5-men values not checked: sanitizer build")
        return
    rd = RunDir("egbb_path ./egbb/\negbb_load_type 2\n")
    egbb = rd.file("egbb")
    os.mkdir(egbb)
    lib_dir = os.path.join(args.build, "egbb")
    shutil.copy(os.path.join(lib_dir, "endprobe64.so"), os.path.join(egbb, "endprobe64.so"))
    subprocess.run([os.path.join(lib_dir, "egbbgen"), "-j", "2", egbb, "knnnk"], check=True,
                   stdout=subprocess.DEVNULL)
    e = Engine(args.engine, rd)
    handshake(e)
    for fen, value in FIVE_MEN:
        e.send("setboard " + fen)
        e.send("score")
        line = plain(e.expect(lambda l: "bitbase_score = " in l or plain(l).startswith("score = "),
                              what="score of " + fen)[-1])
        assert line == "bitbase_score = %d" % value, (fen, line)
    quit_engine(e)
    rd.cleanup()


if __name__ == "__main__":
    main([test_multipv_count_numbers_and_order, test_level_searches_keep_to_their_limits,
          test_uci_clamps_at_the_ends_of_each_range, test_xboard_thread_counts_clamped,
          test_hash_fitted_to_fifteen_sixteenths_of_the_free_memory,
          test_uci_budget_from_the_clock_of_the_side_to_move, test_xboard_budget_from_level_and_clock,
          test_book_asked_up_to_six_plies_after_the_set_up, test_five_men_values_with_the_real_library])
