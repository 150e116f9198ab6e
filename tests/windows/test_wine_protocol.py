"""The Windows build under Wine through the dialogues that matter most, each
with its standard input both as a Windows GUI gives it (a Windows pipe,
through pipe_host.exe) and as XBoard gives it (`wine quorlen.exe`: a Unix
pipe), and at a console: the xboard handshake, timed moves, ping, pondering
with a hit and a miss, analyze and exit, helper threads, the UCI handshake,
go wtime, go infinite and stop, go ponder with ponderhit and with stop, quit
during a search and the end of input, long lines and a go that waits.
Every move is checked on an independent board; the output's lines end in
"\\n" alone."""
import re
import time

from wine_driver import (UNIX_PIPE, WINDOWS_PIPE, Console, RunDir, chessboard, handshake, main, quit_engine,
                         run, start)

KINDS = (WINDOWS_PIPE, UNIX_PIPE)
THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (\S+)")
PONDER = re.compile(r"^# pondering after move \[(\S+)\]$")
BEST = re.compile(r"^bestmove (\S+)(?: ponder (\S+))?$")
INI = "ht 16\nbook off\n"


def coordinate(long_algebraic):
    """Ng1-f3 -> g1f3, e7xd8=Q -> e7d8q."""
    m = re.match(r"^[KQRBN]?([a-h][1-8])[-x]([a-h][1-8])(?:=([QRBN]))?$", long_algebraic)
    assert m, long_algebraic
    return m.group(1) + m.group(2) + (m.group(3) or "").lower()


def engine_move(e, board, timeout=60, what=""):
    """Waits for "move X", checks X on the board and makes it; returns the lines read."""
    got = e.expect("move ", timeout=timeout, what=what or "a move")
    move = got[-1].split()[1]
    assert move in board.legal_moves(), (what, move, board.fen())
    board.push(move)
    return got


def xboard_engine(args, kind, ini=INI):
    rd = RunDir(ini)
    e = start(args, rd, kind)
    handshake(e)
    return e, rd


def test_xboard_handshake_timed_moves_and_ping(args):
    for kind in KINDS:
        e, rd = xboard_engine(args, kind)
        assert "EgbbProbe not Loaded!" in e.seen, (kind, e.seen)  # no library in this run folder
        e.send("new")
        e.send("level 40 0:20 0")
        e.send("post")
        board = chessboard.Board()
        for reply in ("e2e4", "g1f3"):
            e.send("time 2000")
            e.send("otim 2000")
            board.push(reply)
            e.send("usermove " + reply)
            e.send("ping %d" % len(board.moves))
            got = engine_move(e, board, what="%s after %s" % (kind, reply))
            assert any(THINKING.match(l) for l in got), (kind, got)
            # a ping sent during the search is answered after the move
            e.expect("pong %d" % (len(board.moves) - 1), timeout=10)
        e.send("ping 99")
        e.expect("pong 99", timeout=10)
        quit_engine(e)
        rd.cleanup()


def reply_while_pondering(e, board, hit, kind):
    """Answers the engine's pondering with the move it ponders on (a hit) or
    another (a miss); returns the lines up to its move."""
    got = e.expect(lambda l: PONDER.match(l) is not None, timeout=30, what="pondering")
    guess = coordinate(PONDER.match(got[-1]).group(1))
    reply = guess if hit else next(m for m in board.legal_moves() if m != guess)
    time.sleep(0.3)
    board.push(reply)
    e.send(reply)
    return engine_move(e, board, what="%s after a ponder %s" % (kind, "hit" if hit else "miss"))


def test_ponder_hit_and_miss(args):
    for kind in KINDS:
        e, rd = xboard_engine(args, kind)
        e.send("new")
        e.send("hard")
        e.send("level 40 0:10 0")
        board = chessboard.Board()
        board.push("e2e4")
        e.send("e2e4")
        engine_move(e, board, what=kind)
        got = reply_while_pondering(e, board, True, kind)
        assert "# ponder hit" in got and "# ponder miss" not in got, (kind, got)
        got = reply_while_pondering(e, board, False, kind)
        assert "# ponder miss" in got, (kind, got)
        quit_engine(e)
        rd.cleanup()


def test_analyze_and_exit(args):
    for kind in KINDS:
        e, rd = xboard_engine(args, kind)
        e.send("post")
        e.send("analyze")
        # thinking lines come while nothing more is sent: the poll does not wait for input
        got = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=30)
        for line in got:
            m = THINKING.match(line)
            if m:
                chessboard.Board().move_of_san(m.group(5))  # a legal move in SAN
        e.send("exit")
        e.expect("# nodes = ", timeout=10, what="the end of the analysis")
        e.send("ping 3")
        got = e.expect("pong 3", timeout=10)
        assert not any(l.startswith("move ") for l in got), (kind, got)
        quit_engine(e)
        rd.cleanup()


def test_helper_threads_search_and_stop(args):
    """Helper threads start, share a search and stop again; the engine ends with them running."""
    for kind in KINDS:
        e, rd = xboard_engine(args, kind)
        e.send("cores 4")
        e.expect("# processors [4]", timeout=30)
        e.send("new")
        e.send("post")
        e.send("st 1")
        board = chessboard.Board()
        splits = 0
        for reply in ("d2d4", "c2c4"):
            board.push(reply)
            e.send("usermove " + reply)
            got = engine_move(e, board, what="%s, a move of four threads" % kind)
            splits += sum(int(m.group(1)) for m in map(re.compile(r" splits = (\d+) ").search, got) if m)
        assert splits > 0, (kind, "the helpers never joined a search")
        e.send("cores 1")
        e.expect("# processors [1]", timeout=30)
        e.send("cores 8")
        e.expect("# processors [8]", timeout=30)
        e.send("analyze")
        e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 6, timeout=30)
        e.send("exit")
        quit_engine(e)
        rd.cleanup()


def uci_engine(args, kind):
    rd = RunDir(INI)
    e = start(args, rd, kind)
    e.send("uci")
    got = e.expect("uciok", timeout=30, what="uciok")
    assert any(l.startswith("id name Quorlen") for l in got), got
    assert any(l.startswith("option name Hash type spin") for l in got), got
    e.send("isready")
    e.expect("readyok", timeout=30)
    return e, rd


def uci_best(got, moves, what):
    m = BEST.match(got[-1])
    assert m, (what, got[-5:])
    board = chessboard.Board()
    for move in moves:
        board.push(move)
    assert m.group(1) in board.legal_moves(), (what, got[-1], board.fen())
    if m.group(2):
        board.push(m.group(1))
        assert m.group(2) in board.legal_moves(), (what, got[-1])
    return m.group(1)


TIMED_GO = "go wtime 3000 btime 3000 winc 100 binc 100"


def timed_bestmove(e, moves, what, commands=None):
    """A move on a 3 s clock (after the position and TIMED_GO, or the commands
    given), in time and legal."""
    for line in commands or ["position startpos moves " + " ".join(moves), TIMED_GO]:
        e.send(line)
    started = time.time()
    got = e.expect("bestmove", timeout=30, what="bestmove of " + what)
    assert time.time() - started < 10, (what, "a 3 s clock took %.1f s" % (time.time() - started))
    return uci_best(got, moves, what)


def searching_on(e, what, seconds):
    """The search goes on: isready is answered, and no bestmove comes unasked."""
    e.expect("info depth", timeout=10)
    time.sleep(seconds)
    e.send("isready")
    early = e.expect("readyok", timeout=10)
    assert not any(l.startswith("bestmove") for l in early), (what, early)


def test_uci_handshake_go_wtime_and_infinite(args):
    for kind in KINDS:
        e, rd = uci_engine(args, kind)
        moves = ["e2e4"]
        moves.append(timed_bestmove(e, moves, kind + " go wtime"))
        e.send("position startpos moves " + " ".join(moves))
        e.send("go infinite")
        searching_on(e, kind + " go infinite", 1.0)
        e.send("stop")
        got = e.expect("bestmove", timeout=10, what="bestmove after stop")
        uci_best(got, moves, kind + " stop")
        e.send("quit")
        assert e.finish(timeout=30)[0] == 0
        rd.cleanup()


def test_uci_ponder_hit_and_miss(args):
    """A UCI GUI's pondering: "go ponder" gives no bestmove until "ponderhit"
    (then the clock holds it) or "stop" (a miss: the GUI sends the real move next)."""
    for kind in KINDS:
        e, rd = uci_engine(args, kind)
        e.send("setoption name Ponder value true")
        moves = ["e2e4", "e7e5"]
        e.send("position startpos moves " + " ".join(moves))
        e.send("go ponder wtime 3000 btime 3000 winc 100 binc 100")
        searching_on(e, kind + " go ponder", 0.5)
        moves.append(timed_bestmove(e, moves, kind + " ponderhit", ["ponderhit"]))
        e.send("position startpos moves " + " ".join(moves + ["b8c6"]))
        e.send("go ponder wtime 60000 btime 60000")
        searching_on(e, kind + " go ponder", 0.5)
        e.send("stop")
        got = e.expect("bestmove", timeout=10, what="bestmove after a ponder miss")
        uci_best(got, moves + ["b8c6"], kind + " stop while pondering")
        moves.append("g8f6")
        timed_bestmove(e, moves, kind + " after the miss")
        e.send("quit")
        assert e.finish(timeout=30)[0] == 0
        rd.cleanup()


def test_quit_during_a_search(args):
    for kind in KINDS:
        for protocol in ("xboard", "uci"):
            rd = RunDir(INI)
            e = start(args, rd, kind)
            if protocol == "uci":
                e.send("uci")
                e.send("position startpos")
                e.send("go infinite")
                e.expect("info depth", timeout=30)
            else:
                handshake(e)
                e.send("post")
                e.send("analyze")
                e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
            started = time.time()
            e.send("quit")
            code, _ = e.finish(timeout=30)
            assert code == 0, (kind, protocol, code)
            assert time.time() - started < 10, (kind, protocol, "quit took %.1f s" % (time.time() - started))
            rd.cleanup()


def test_end_of_input(args):
    """The end of input ends the engine quietly, at rest and during a search."""
    for kind in KINDS:
        rd = RunDir(INI)
        code, out, _ = run(args, rd, "xboard\nprotover 2\nping 1\n", kind)
        lines = out.decode("latin-1").splitlines()
        assert code == 0 and "pong 1" in lines and "Bye Bye" not in lines, (kind, code, lines[-5:])
        e = start(args, rd, kind)
        handshake(e)
        e.send("post")
        e.send("sd 40")
        e.send("go")
        e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
        started = time.time()
        code, _ = e.finish(timeout=30)
        assert code == 0, (kind, code)
        assert time.time() - started < 10, (kind, "ended %.1f s after its input" % (time.time() - started))
        rd.cleanup()


# Commands that print much and search nothing, so that the whole dialogue
# can be sent at once.
PRINTING = "xboard\nprotover 2\nsetboard 8/8/8/8/8/5k2/8/5K1R w - - 0 1\nd\nperft 3\nhelp\nping 7\nquit\n"


def test_lines_end_in_newline_and_crlf_lines_are_read(args):
    """A GUI on Windows may end its lines in "\\r\\n"; the engine's own lines
    end in "\\n" alone, and it reads both alike."""
    for kind in KINDS:
        rd = RunDir(INI)
        outs = []
        for ends in ("\n", "\r\n"):
            code, out, _ = run(args, rd, PRINTING.replace("\n", ends), kind)
            assert code == 0, (kind, repr(ends), code)
            assert b"\r" not in out, (kind, repr(ends), out[-300:])
            lines = out.decode("latin-1").split("\n")
            assert "feature done=1" in lines and "pong 7" in lines and "Bye Bye" in lines, (kind, lines[-8:])
            assert not any(l.startswith("Error") for l in lines), (kind, lines)
            outs.append([l for l in lines if not l.startswith(("perft", "time", "nps", "loading_time"))])
        assert outs[0] == outs[1], (kind, [l for l in outs[1] if l not in outs[0]])
        # and a game's lines, one at a time
        e = start(args, rd, kind)
        for line in ("xboard", "protover 2"):
            e.send(line + "\r")
        e.expect("feature done=1", timeout=30)
        e.send("setboard 8/8/8/8/8/5k2/8/5K1R w - - 0 1\r")
        e.send("sd 4\r")
        board = chessboard.Board("8/8/8/8/8/5k2/8/5K1R w - - 0 1")
        board.push("h1h3")
        e.send("usermove h1h3\r")
        engine_move(e, board, what=kind + " after lines in \\r\\n")
        e.send("ping 8\r")
        e.expect("pong 8", timeout=10)
        quit_engine(e)
        rd.cleanup()


def test_long_lines_and_a_waiting_go(args):
    """Lines longer than a read are taken whole (a longer one than the limit
    is refused whole), and a go that waits for the running search leaves
    isready and stop answered, through both kinds of pipe."""
    for kind in KINDS:
        e, rd = xboard_engine(args, kind)
        e.send("name " + "a" * 300 + " quit")
        e.send("ping 3")
        got = e.expect("pong 3", timeout=30)
        assert any(l.startswith("# Hello " + "a" * 249) for l in got) and "Bye Bye" not in got, (kind, got)
        e.send("name " + "b" * 70000 + " quit")
        e.send("ping 4")
        got = e.expect("pong 4", timeout=30)
        assert [l for l in got if l.startswith("Error")] == [
            "Error (line too long): longer than 65535 characters, ignored"], (kind, got)
        quit_engine(e)
        rd.cleanup()
        e, rd = uci_engine(args, kind)
        e.send("go depth 70")
        e.send("go depth 3")
        e.send("isready")
        got = e.expect("readyok", timeout=30)
        assert not any(l.startswith("bestmove") for l in got), (kind, got)
        e.send("stop")
        e.expect("bestmove", timeout=30)
        e.expect("bestmove", timeout=60, what="the waiting go's bestmove")
        e.send("quit")
        code, _ = e.finish(timeout=30)
        assert code == 0, (kind, code)
        rd.cleanup()


def test_console_input(args):
    """At a console the engine watches the console's input queue: an analysis
    stops at "exit", Ctrl-C is ignored, and "quit" ends it."""
    rd = RunDir(INI)
    c = Console(args, rd)
    try:
        c.wait_for(r"feature done=0", timeout=30)
        c.type("xboard")
        c.type("protover 2")
        c.wait_for(r"feature done=1")
        c.type("post")
        c.type("analyze")
        c.wait_for(r"(?m)^6 -?\d+ \d+ \d+ ", timeout=30)
        c.type("\x03", end=b"")
        c.pump(0.5)
        c.type("exit")
        c.wait_for(r"nodes = \d+", timeout=10)
        c.type("\x03", end=b"")
        c.pump(0.5)
        c.type("ping 5")
        c.wait_for(r"(?m)^pong 5", timeout=10)
        c.type("quit")
        c.wait_for(r"Bye Bye", timeout=10)
        assert c.wait_exit() == 0
    finally:
        c.kill()
        rd.cleanup()


if __name__ == "__main__":
    main([test_xboard_handshake_timed_moves_and_ping, test_ponder_hit_and_miss, test_analyze_and_exit,
          test_helper_threads_search_and_stop,
          test_uci_handshake_go_wtime_and_infinite, test_uci_ponder_hit_and_miss, test_quit_during_a_search, test_end_of_input,
          test_lines_end_in_newline_and_crlf_lines_are_read, test_long_lines_and_a_waiting_go, test_console_input])
