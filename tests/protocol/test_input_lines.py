"""Input lines as GUIs and scripts send them: whole lines of any length up to
the stated limit (a longer one refused whole, in one line), lines that wait
for a running search while "stop", "isready", "quit" and the end of input
are still served, and junk depths of perft and the bench refused in one line."""
import os
import re
import shutil
import struct
import tempfile

from engine_driver import Engine, RunDir, handshake, main

LINE_LIMIT = 65535
BEST = re.compile(r"^bestmove (\S+)")
START_KEY = 0x463b96181691fc9c


def engine_speaking(args, protocol):
    """A started engine past the protocol's handshake, in a fresh run directory."""
    rd = RunDir("ht 16\n")
    e = Engine(os.path.abspath(args.engine), rd)
    if protocol == "xboard":
        handshake(e)
    else:
        e.send("uci")
        e.expect("uciok", what="uciok")
    return e, rd


def uci_engine(args):
    return engine_speaking(args, "uci")


def answer_of(e, line, ready="isready", reply="readyok"):
    """The lines the engine prints for `line`, up to the answer of the probe sent after it."""
    e.send(line)
    e.send(ready)
    return e.expect(reply, timeout=60, what="%s answered after %r" % (reply, line[:60]))[:-1]


def bestmoves(lines):
    return [BEST.match(l).group(1) for l in lines if BEST.match(l)]


def ends_cleanly(e, rd):
    code, rest = e.finish(timeout=60)
    rd.cleanup()
    assert code == 0, (code, rest[-5:])
    return rest


# What arrives while "go depth 70" searches and must wait for it.
WAITING = ["go depth 3", "go", "bench 99"]


def test_waiting_line_leaves_stop_isready_and_quit_served(args):
    for second in WAITING:
        e, rd = uci_engine(args)
        try:
            e.send("go depth 70")
            e.send(second)
            e.send("isready")
            early = e.expect("readyok", timeout=60, what="readyok while a line waits")
            assert not bestmoves(early), (second, early)
            e.send("stop")
            first = e.expect("bestmove", timeout=60, what="bestmove of the first search")
            assert len(bestmoves(first)) == 1, (second, first)
            # the waiting line runs now, and input is still read meanwhile
            later = answer_of(e, "isready")
            assert not any("ignored" in l for l in early + first + later), (second, early + first + later)
            e.send("quit")
            ends_cleanly(e, rd)
        finally:
            e.kill()


def test_end_of_input_ends_a_search_with_lines_waiting(args):
    for second in WAITING:
        e, rd = uci_engine(args)
        try:
            e.send("go depth 70")
            e.send(second)
            answer_of(e, "isready")
            rest = ends_cleanly(e, rd)
            # the running search answers; what waited may answer too, and nothing hangs
            assert bestmoves(e.seen), (second, rest[-5:])
        finally:
            e.kill()


def test_waiting_lines_keep_their_order(args):
    e, rd = uci_engine(args)
    try:
        e.send("go depth 70")
        e.send("go depth 1")
        e.send("position fen 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
        e.send("go depth 1")
        answer_of(e, "isready")
        e.send("stop")
        got = []
        while len(bestmoves(got)) < 3:
            got += e.expect("bestmove", timeout=60, what="three bestmoves")
        moves = bestmoves(got)
        # the second search is of the start position, the third of the rook ending
        assert moves[1][1] in "12" and moves[1][:2] not in ("a1", "e1"), moves
        assert moves[2][:2] in ("a1", "e1"), moves
        e.send("quit")
        ends_cleanly(e, rd)
    finally:
        e.kill()


def test_flood_behind_a_waiting_line_is_bounded(args):
    """Lines behind a waiting go are kept up to a bound; each one past it
    gets one line, and the engine keeps answering."""
    e, rd = uci_engine(args)
    try:
        e.send("go depth 70")
        e.send("go depth 1")
        flood = 4200
        e.proc.stdin.write(("ucinewgame\n" * flood).encode())
        got = answer_of(e, "isready")
        refused = [l for l in got if l.startswith("info string ucinewgame ignored: ")]
        # the waiting go and the first lines behind it fill the bound
        assert len(refused) == flood + 1 - 4096, (len(refused), refused[:2])
        e.send("quit")
        ends_cleanly(e, rd)
    finally:
        e.kill()


def long_line_cases():
    tail_quits = "name " + "b" * (LINE_LIMIT + 100) + " quit"
    return [
        # (protocol, line, the one line it must give, its probe and the probe's answer)
        ("xboard", "option BookFile=/" + "a" * 238 + " quit", "Error (book file /" + "a" * 238 + " quit",
         "name probe", "# Hello probe!"),
        ("xboard", tail_quits, "Error (line too long): longer than %d characters, ignored" % LINE_LIMIT,
         "name probe", "# Hello probe!"),
        ("uci", tail_quits, "info string input line longer than %d characters: ignored" % LINE_LIMIT,
         "isready", "readyok"),
        ("uci", "setoption name BookFile value /" + "c" * 300 + " quit",
         "info string Error (book file /" + "c" * 300 + " quit", "isready", "readyok"),
    ]


def test_long_lines_are_whole_or_refused_whole(args):
    for protocol, line, message, probe, reply in long_line_cases():
        e, rd = engine_speaking(args, protocol)
        try:
            got = answer_of(e, line, probe, reply)
            said = [l for l in got if l.strip()]
            assert len(said) == 1 and said[0].startswith(message), (protocol, line[:40], said)
            # nothing of the line ran as a command of its own: the engine is still there
            assert not any(l.startswith("Bye") for l in got), got
            e.send("quit")
            ends_cleanly(e, rd)
        finally:
            e.kill()


def test_long_book_path_is_used_whole(args):
    """A book under a path longer than 255 characters, chosen both ways."""
    top = tempfile.mkdtemp(prefix="quorlen-long-")
    try:
        folder = os.path.join(top, "d" * 120, "e" * 120)
        os.makedirs(folder)
        book = os.path.join(folder, "book.bin")
        e2e4 = (1 << 9) | (4 << 6) | (3 << 3) | 4
        with open(book, "wb") as f:
            f.write(struct.pack(">QHHI", START_KEY, e2e4, 1, 0))
        assert len(book) > 255
        for protocol, line, probe, reply in [
            ("uci", "setoption name BookFile value " + book, "isready", "readyok"),
            ("xboard", "option BookFile=" + book, "name probe", "# Hello probe!"),
        ]:
            e, rd = engine_speaking(args, protocol)
            try:
                got = answer_of(e, line, probe, reply)
                assert any(l.endswith("Polyglot book %s: 1 entry" % book) for l in got), (protocol, got)
                e.send("quit")
                ends_cleanly(e, rd)
            finally:
                e.kill()
    finally:
        shutil.rmtree(top, ignore_errors=True)


# (protocol, command, the start of its one line, or None when it answers a count)
JUNK_DEPTHS = [
    ("uci", "go perft 0", None),
    ("uci", "go perft -1", "info string go perft -1: the depth is a number from 0 to"),
    ("uci", "go perft abc", "info string go perft abc: the depth is a number from 0 to"),
    ("uci", "go perft", "info string go perft needs a depth"),
    ("uci", "go perft 2x", "info string go perft 2x: the depth"),
    ("uci", "bench abc", "info string bench abc: the depth is a number from 1 to"),
    ("uci", "bench -1", "info string bench -1: the depth is a number from 1 to"),
    ("uci", "bench 0", "info string bench 0: the depth"),
    ("xboard", "perft -1", "Error (bad depth): perft -1"),
    ("xboard", "perft abc", "Error (bad depth): perft abc"),
    ("xboard", "perft 0", None),
    ("xboard", "bench -1", "Error (bad depth): bench -1"),
    ("xboard", "bench 0", "Error (bad depth): bench 0"),
    ("xboard", "bench abc", "Error (bad depth): bench abc"),
]


def test_junk_depths_are_refused_in_one_line(args):
    for protocol, command, message in JUNK_DEPTHS:
        e, rd = engine_speaking(args, protocol)
        try:
            if protocol == "xboard":
                got = answer_of(e, command, "name probe", "# Hello probe!")
            else:
                got = answer_of(e, command)
            said = [l for l in got if l.strip()]
            if message is None:
                # perft 0 counts the one position it is
                assert "Nodes searched: 1" in said or "nodes 1" in said, (command, said)
            else:
                assert len(said) == 1 and said[0].startswith(message), (command, said)
            e.send("quit")
            ends_cleanly(e, rd)
        finally:
            e.kill()


if __name__ == "__main__":
    main([test_waiting_line_leaves_stop_isready_and_quit_served, test_end_of_input_ends_a_search_with_lines_waiting,
          test_waiting_lines_keep_their_order, test_flood_behind_a_waiting_line_is_bounded,
          test_long_lines_are_whole_or_refused_whole,
          test_long_book_path_is_used_whole, test_junk_depths_are_refused_in_one_line])
