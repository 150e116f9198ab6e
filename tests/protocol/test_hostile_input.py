"""Hostile input as a careless GUI, user or disk would give it: each case ends
in one clear line or a sane move, never a hang, a spin or a crash."""
import os
import subprocess
import time

from engine_driver import Engine, RunDir, handshake, main, run_dialogue

START_BOARD = ["\trnbqkbnr", "\tpppppppp"] + ["\t________"] * 4 + ["\tPPPPPPPP", "\tRNBQKBNR"]


def board_lines(out):
    i = max(i for i, l in enumerate(out) if l == "\trnbqkbnr" or (l.startswith("\t") and len(l) == 9))
    return out[i - 7:i + 1]


def probe_answered(engine, text, timeout=30):
    engine.send("name probe")
    return engine.expect("# Hello probe!", timeout=timeout, what="name probe answered after " + text)


def test_bad_numbers_are_clamped_with_one_line(args):
    cases = [
        ("st 99999999999999999999", "st"),
        ("level 40 99999999999999999999 0", "level"),
        ("level 0 5 99999999999999999999", "level"),
        ("level 0 0 3000000", "level"),
        ("level -99999999999 5 0", "level"),
        ("time 99999999999", "time"),
        ("otim 99999999999", "otim"),
        ("resign -2147483648", "bad value): Resign:"),
        ("sd -7", "sd"),
    ]
    for text, word in cases:
        rd = RunDir("")
        e = Engine(args.engine, rd)
        try:
            handshake(e)
            e.send("force")
            e.send(text)
            got = probe_answered(e, text)
            errors = [l for l in got if l.startswith("Error")]
            assert len(errors) == 1 and errors[0].startswith("Error (%s " % word if ":" in word else "Error (value out of range): %s " % word), (text, got)
            # the engine still plays a move under what was kept
            e.send("sd 2")
            e.send("go")
            e.expect("move ", timeout=60, what="a move after " + text)
            e.send("quit")
            e.finish()
        finally:
            e.kill()
            rd.cleanup()
    # numbers in range say nothing
    code, out, _ = run_dialogue(args.engine, "level 40 5 0\nlevel 0 2:30 12\ntime -50\notim 3000\nst 5\nsd 9\n"
                                "resign 900\nname probe\nquit\n")
    assert not any(l.startswith("Error") for l in out), out
    # leading zeros are no digits of magnitude
    code, out, _ = run_dialogue(args.engine, "st %s1\nsd 99\nst 0%s.5\ngo\nname probe\nquit\n" % ("0" * 50, "0" * 60))
    assert not any(l.startswith("Error") for l in out), out
    assert "[st = 500ms, mt = 500ms , hply = 0]" in out, out


def search_started(e, *lines):
    for l in lines:
        e.send(l)
    e.expect(lambda l: l.split()[:1] != [] and l.split()[0].isdigit(), timeout=30, what="a thinking line")


def check_force(e, got):
    assert not any(l.startswith("move ") for l in got), got


def check_pings(e, got):
    pongs = [l for l in got if l.startswith("pong ")]
    first_pong = got.index(pongs[0])
    assert any(l.startswith("move ") for l in got[:first_pong]), got  # every pong after the move
    assert pongs == ["pong %d" % i for i in range(1, 21)] + ["pong " + "9" * 45, "pong 0"], pongs


def check_usermove(e, got):
    assert "Illegal move: e2e5" in got and not any(l.startswith("Error") for l in got), got


# Sent while the engine thinks on its own move ("st 60"): (lines, their end,
# check). The answer must come long before the search would end by itself
# (half its time: a loaded machine may take seconds, never half a minute).
DURING_OWN_SEARCH = [
    (["force"], "ping 0", check_force),
    (["ping %d" % i for i in range(1, 21)] + ["ping " + "9" * 45, "?"], "ping 0", check_pings),
]


def test_commands_during_a_search_on_our_move(args):
    for lines, end, check in DURING_OWN_SEARCH:
        rd = RunDir("")
        e = Engine(args.engine, rd)
        try:
            handshake(e)
            search_started(e, "st 60", "new", "e2e4")
            for l in lines:
                e.send(l)
            e.send(end)
            got = e.expect(end.replace("ping", "pong"), timeout=30, what="the answer to " + end + " during the search")
            check(e, got)
            e.send("quit")
            e.finish()
        finally:
            e.kill()
            rd.cleanup()
    # an illegal usermove is reported as the protocol says
    code, out, _ = run_dialogue(args.engine, "xboard\nprotover 2\nforce\nusermove e2e5\nusermove e2e4\nquit\n")
    check_usermove(None, out)


def test_impossible_and_loose_positions_are_refused(args):
    bad = [
        ("k7/qqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqq2/8/8/K7 w - -", "more than 16 men of one side"),
        ("kqqqqqqq/qqqqqqqq/qqqqqqqq/qqqqqqqq/QQQQQQQQ/QQQQQQQQ/QQQQQQQQ/KQQQQQQQ w - -", "more than 16 men"),
        ("rnbqkbnr/pppppppp/pppppppp/8/8/PPPPPPPP/PPPPPPPP/RNBQKBNR w - -", "more than 16 men"),
        ("k7/pppppppp/p7/8/8/8/8/K7 w - -", "more than 8 pawns of one side"),
        ("kqq5/pppppppp/8/8/8/8/8/K7 w - -", "more promoted pieces than missing pawns"),
        ("knnnnnn1/ppppp3/8/8/8/8/8/K7 w - -", "more promoted pieces than missing pawns"),
        ("8/8/8/8/8/8/8/k6K/8 w - - 0 1", "more than eight ranks"),
        ("k7/8/8/8/8/8/8/7K/rnbqkbnr b - - 0 1", "more than eight ranks"),
        ("k7/8/8/8/8/8/8 w - - 0 1", "fewer than eight ranks"),
        ("k6/8/8/8/8/8/8/7K w - - 0 1", "fewer than eight files in a rank"),
        ("k7/8/8/8/8/8/8/7K x - - 0 1", "side to move is not w or b"),
        ("k7/8/8/8/8/8/8/7K white - - 0 1", "side to move is not w or b"),
        ("k7/8/8/8/8/8/8/7Kx w - - 0 1", "unknown character in the placement"),
    ]
    for fen, why in bad:
        # play a move first so that the previous position is not the start position
        code, out, _ = run_dialogue(args.engine, "force\ne2e4\nsetboard %s\nd\nmoves\nquit\n" % fen)
        errors = [l for l in out if l.startswith("Error")]
        assert len(errors) == 1 and errors[0].startswith("Error (bad FEN: %s" % why), (fen, errors)
        board = board_lines(out)
        assert board[4] == "\t____P___" and board[6] == "\tPPPP_PPP", (fen, board)
        moves = [l for l in out if len(l) > 6 and l[2] == " " and l[5] == " "]
        assert len(moves) == 20, (fen, moves)  # Black to move after 1.e4
    # the most men a side can have, and promoted pieces for missing pawns, are fine
    for fen in ("k7/qqqqqqqq/q7/8/8/8/8/K7 w - -", "rnbqkbnr/pppppppp/8/8/8/8/1PPPPPPP/RNBQKQNR w - -",
                "4k3/8/8/8/8/8/8/4K3 W - -"):
        code, out, _ = run_dialogue(args.engine, "setboard %s\nname probe\nquit\n" % fen)
        assert not any(l.startswith("Error") for l in out), (fen, out)


def test_dense_position_answers_within_its_time(args):
    # nine queens a side: the quiescence tree is vast, the clock still rules
    rd = RunDir("")
    e = Engine(args.engine, rd)
    try:
        handshake(e)
        e.send("setboard k7/qqqqqqqq/q7/8/8/Q7/QQQQQQQQ/7K w - -")
        e.send("st 1")
        e.send("go")
        e.expect("move ", timeout=20, what="a move within the fixed time")
        e.send("st 30")
        e.send("force")
        e.send("setboard k7/qqqqqqqq/q7/8/8/Q7/QQQQQQQQ/7K w - -")
        e.send("go")
        time.sleep(0.5)
        e.send("?")
        e.expect("move ", timeout=20, what="move now answered")
        probe_answered(e, "move now")
        e.send("quit")
        e.expect("Bye Bye")
        code, _ = e.finish()
        assert code == 0
    finally:
        e.kill()
        rd.cleanup()


def ends_within(proc, seconds):
    try:
        proc.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def test_end_of_input_ends_every_activity(args):
    limit = 10 if os.environ.get("QUORLEN_FAST") == "1" else 3
    # (name, lines, what must come out before the end)
    cases = [
        ("analysis", ["xboard", "analyze"], None),
        ("pondering", ["xboard", "hard", "st 30", "e2e4"], None),
        ("perft", ["xboard", "perft 9"], None),
        ("long search", ["xboard", "sd 60", "go"], None),
        ("eight-thread analysis", ["xboard", "mt 8", "analyze"], None),
        ("bench", ["xboard", "bench 30"], None),
        ("UCI depth", ["uci", "go depth 70"], "bestmove"),
        ("UCI bare go", ["uci", "go"], "bestmove"),
        ("UCI movetime", ["uci", "go movetime 60000"], "bestmove"),
        ("UCI long clock", ["uci", "go wtime 3600000 btime 3600000"], "bestmove"),
        ("UCI infinite", ["uci", "go infinite"], "bestmove"),
        ("UCI bench", ["uci", "bench 30"], None),
    ]
    for name, lines, wanted in cases:
        rd = RunDir("")
        e = Engine(args.engine, rd)
        try:
            if lines[0] == "xboard":
                handshake(e)
            for l in lines[1:] if lines[0] == "xboard" else lines:
                e.send(l)
            if name == "pondering":
                e.expect("# pondering after move", timeout=60)
            time.sleep(0.5)
            e.proc.stdin.close()
            assert ends_within(e.proc, limit), "still running %d s after end of input during %s" % (limit, name)
            assert e.proc.returncode == 0, (name, e.proc.returncode)
            if wanted:
                out = e.drain(quiet=0.2)
                assert any(l.startswith(wanted) for l in e.seen), (name, e.seen[-5:])
        finally:
            e.kill()
            rd.cleanup()
    # "?" and "quit" reach a running perft
    rd = RunDir("")
    e = Engine(args.engine, rd)
    try:
        handshake(e)
        e.send("perft 9")
        time.sleep(0.5)
        e.send("?")
        e.expect("nodes ", timeout=limit, what="perft ended by ?")
        probe_answered(e, "perft ?")
        # a reply during the count stands on a line of its own, the dots go on after it
        depth, count = (5, 4865609) if os.environ.get("QUORLEN_FAST") == "1" else (6, 119060324)
        e.send("perft %d" % depth)
        time.sleep(0.3)
        probe_answered(e, "perft under way")
        got = e.expect("nodes ", timeout=120, what="perft to its end")
        assert got[-1] == "nodes %d" % count, got[-3:]
        e.send("perft 9")
        time.sleep(0.5)
        e.send("quit")
        e.expect("Bye Bye", timeout=limit)  # a line of its own, after perft's dots
        assert ends_within(e.proc, limit) and e.proc.returncode == 0
    finally:
        e.kill()
        rd.cleanup()


def test_closed_output_ends_the_engine_cleanly(args):
    # the GUI closes its end of our output while the engine prints
    rd = RunDir("")
    proc = subprocess.Popen([args.engine], cwd=rd.path, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        proc.stdout.close()
        try:
            proc.stdin.write(b"help\nsd 3\ngo\n" * 20)
            proc.stdin.flush()
        except BrokenPipeError:
            pass
        assert ends_within(proc, 20), "engine kept running with its output closed"
        assert proc.returncode == 0, proc.returncode  # not killed by SIGPIPE
    finally:
        if proc.poll() is None:
            proc.kill()
        rd.cleanup()


def test_game_at_the_history_end_says_so_once(args):
    moves = ["g1f3", "g8f6", "f3g1", "f6g8"] * 231 + ["e2e4", "e7e5", "d2d4", "d7d5"]
    rd = RunDir("")
    e = Engine(args.engine, rd)
    try:
        handshake(e)
        e.send("force")
        for m in moves:
            e.send(m)
        e.send("g1f3")  # one more does not fit
        e.send("go")
        got = probe_answered(e, "go at the history end", timeout=60)
        assert [l for l in got if l.startswith("Error")] == [
            "Error (game too long): g1f3", "Error (game too long): no more moves can be played"], got
        assert not any(l.startswith("move ") or l.startswith("[st =") for l in got), got
        assert not any(l.startswith("move ") for l in e.drain(quiet=1.0))
        e.send("quit")
        e.finish()
    finally:
        e.kill()
        rd.cleanup()


def test_configuration_files_that_would_hang(args):
    for target in ("/dev/zero", "/dev/urandom"):
        rd = RunDir(None)
        os.symlink(target, rd.file("quorlen.ini"))
        code, out, _ = run_dialogue(args.engine, "name probe\nquit\n", timeout=60, run_dir=rd)
        assert code == 0 and "Hello probe!" in out, (target, out[-5:])
        assert any(l.startswith("Error (quorlen.ini longer than") for l in out), target
        rd.cleanup()
    # analysis started by the configuration file: the handshake still completes
    rd = RunDir("analyze\n")
    e = Engine(args.engine, rd)
    try:
        handshake(e)
        e.send("exit")
        got = probe_answered(e, "exit")
        assert any(l.startswith("loading_time") for l in got), got
        e.send("quit")
        e.finish()
    finally:
        e.kill()
        rd.cleanup()


def test_book_build_never_destroys_its_input(args):
    data = open(os.path.join(args.data, "book_games.pgn"), "rb").read()
    rd = RunDir("")
    try:
        with open(rd.file("g.pgn"), "wb") as f:
            f.write(data)
        os.symlink("g.pgn", rd.file("link.pgn"))
        os.mkdir(rd.file("sub"))
        # the same file by name, through a link and through another path
        for out_name in ("g.pgn", "link.pgn", "sub/../g.pgn", "./g.pgn"):
            code, out, _ = run_dialogue(args.engine, "build g.pgn %s 1000 20 both\nquit\n" % out_name, run_dir=rd)
            assert any(l.startswith("Error (build output %s is its input)" % out_name) for l in out), out
            assert open(rd.file("g.pgn"), "rb").read() == data, out_name
        # a good build, then a failed one: the first book stays whole
        code, out, _ = run_dialogue(args.engine, "build g.pgn book.dat 1000 20 both\nquit\n", run_dir=rd)
        assert "Finished" in out, out
        book = open(rd.file("book.dat"), "rb").read()
        assert len(book) > 8
        with open(rd.file("bad.pgn"), "w") as f:
            f.write('[Result "1-0"]\n\n1. e4 e5 2. Qxx7 1-0\n')
        code, out, _ = run_dialogue(args.engine, "build bad.pgn book.dat 1000 20 both\nquit\n", run_dir=rd)
        assert any(l.startswith("Incorrect move") for l in out), out
        assert open(rd.file("book.dat"), "rb").read() == book
        # nothing but the book and the inputs is left behind
        assert sorted(os.listdir(rd.path)) == ["bad.pgn", "book.dat", "g.pgn", "link.pgn", "log", "quorlen.ini",
                                               "sub"], os.listdir(rd.path)
    finally:
        rd.cleanup()


if __name__ == "__main__":
    main([test_bad_numbers_are_clamped_with_one_line, test_impossible_and_loose_positions_are_refused,
          test_dense_position_answers_within_its_time, test_end_of_input_ends_every_activity,
          test_commands_during_a_search_on_our_move,
          test_closed_output_ends_the_engine_cleanly, test_game_at_the_history_end_says_so_once,
          test_configuration_files_that_would_hang, test_book_build_never_destroys_its_input])
