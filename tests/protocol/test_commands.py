"""Table sizes, debug prints, the game record, EPD runners and deferred commands."""
import os
import re
import shutil

from engine_driver import Engine, RunDir, handshake, main, run_dialogue

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")


def test_table_size_lines(args):
    code, out, _ = run_dialogue(args.engine,
                                "ht 64\nht 0\nht 3\neht 3\neht 1\npht 1\npht 0\nht -5\nht 2x\npht -1\nquit\n")
    want = ["ht 1048576 X 64 = 64MB", "ht 16384 X 64 = 1MB", "ht 65536 X 64 = 4MB", "eht 262144 X 16 = 4MB",
            "eht 65536 X 16 = 1MB", "pht 43690 X 24 = 0MB", "pht 0 X 24 = 0MB", "ht 16384 X 64 = 1MB",
            "pht 0 X 24 = 0MB"]
    got = [l for l in out if re.match(r"^(ht|pht|eht) ", l)]
    assert got == want, got
    # sizes outside the tables' ranges are clamped with one line, a word that is no number changes nothing
    errors = [l for l in out if l.startswith("Error")]
    assert errors == ["Error (bad value): Hash: 0 is out of range, using 1",
                      "Error (bad value): Hash: -5 is out of range, using 1",
                      "Error (bad value): Hash: \"2x\" is no number, not changed",
                      "Error (bad value): PawnHash: -1 is out of range, using 0"], out


def test_thread_limit(args):
    # 256 threads at most: more are clamped; a short search runs with them
    # all, and stopping them leaves the main thread alone.
    e = Engine(args.engine, RunDir(""))
    handshake(e)
    e.send("mt 1000")
    got = e.expect("# processors [", timeout=60)
    assert got[-1] == "# processors [256]", got[-3:]
    assert [l for l in got if l.startswith("# + Thread ")] == ["# + Thread %d started." % i for i in range(1, 256)], \
        got[:3]
    e.send("sd 4")
    e.send("go")
    e.expect("move ", timeout=120)
    e.send("force")
    e.send("mt 0")
    got = e.expect("# processors [", timeout=60)
    assert got[0] == "Error (bad value): Threads: 0 is out of range, using 1", got[:3]
    assert got[-1] == "# processors [1]" and got[1] == "# - Thread 255 terminated." and len(got) == 257, got[:3]
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0


def test_debug_prints(args):
    code, out, _ = run_dialogue(args.engine, "d\nmoves\nhistory\nforce\ne2e4\nhistory\nquit\n")
    i = out.index("\trnbqkbnr")
    assert out[i - 1] == "" and out[i:i + 8] == ["\trnbqkbnr", "\tpppppppp"] + ["\t________"] * 4 + ["\tPPPPPPPP", "\tRNBQKBNR"]
    moves = [l for l in out if re.match(r"^[a-h][1-8] [a-h][1-8] ", l)]
    assert len(moves) == 20 and "g1 f3 N _ _ ep = 0 cst=0" in moves, moves
    hist = [l for l in out if re.match(r"^\d+\. ", l)]
    assert len(hist) == 1 and hist[0].startswith("0. e2 e4 P _ _ ep = 0 cst=0 cst=15 ep=a1 fif=0 chk=0 hkey 0x"), hist


def test_game_record_in_log(args):
    rd = RunDir("log on\n")
    run_dialogue(args.engine, "new\nforce\ne2e4\ne7e5\nresult 1-0 {White wins} name never\n"
                 "setboard 4k3/8/8/8/8/8/8/R3K3 w - - 0 20\na1a2\nresult 0-1\nquit\n", run_dir=rd)
    log = open(rd.file("log/log000.txt")).read()
    assert '\n[FEN "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"]\n\n1.e2e4 e7e5 \n\n' in log, log
    assert "Hello never!" not in log
    assert '[FEN "4k3/8/8/8/8/8/8/R3K3 w - - 0 20 "]\n20.a1a2 \n\n' in log, log
    rd.cleanup()


def test_epd_runners(args):
    rd = RunDir("")
    shutil.copy(os.path.join(args.data, "perftsuite.epd"), rd.file("suite.epd"))
    with open(rd.file("few.epd"), "w") as f:
        f.write("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - bm e5f7;\n\nshort\n"
                "4k3/8/8/8/8/8/8/R3K3 w - -\n")
    code, out, _ = run_dialogue(args.engine, "runeval suite.epd\nruneval missing.epd\nd\nquit\n", run_dir=rd)
    assert out.count("******************************************") == 1
    assert len([l for l in out if re.match(r"^\*\d+\* -?\d+$", l)]) == 128, out[:5]
    assert "*****WRONG RESULT*****" not in out
    assert "epd file not found!" in out
    assert "\tRNBQKBNR" in out  # the start position again
    # on the command line, so that no input line interrupts the searches
    code, out, _ = run_dialogue(args.engine, "", args=["sd", "3", "pvstyle", "1", "runsearch", "few.epd"], run_dir=rd)
    header = "\t\tNodes     Time      NPS      splits     bad"
    assert out.count(header) == 1, out
    rows = [l for l in out if re.match(r"^ +\d+ +[\d.]+ +\d+ +\d+ +\d+$", l)]
    assert len(rows) == 2, out
    assert not any(THINKING.match(l) for l in out) and not any(l.startswith("*****") for l in out)
    code, out, _ = run_dialogue(args.engine, "", args=["sd", "3", "runsearch", "few.epd"], run_dir=rd)
    assert "********** 1 ************" in out and "********** 2 ************" in out, out
    rd.cleanup()


def test_sizing_and_clearing_wait_for_the_search(args):
    rd = RunDir("")
    e = Engine(args.engine, rd)
    handshake(e)
    e.send("new")
    e.send("st 30")
    e.send("go")
    e.expect(lambda l: THINKING.match(l) is not None, timeout=30)
    e.send("ht 32")
    e.send("mt 2")
    e.send("pht 2")
    e.send("new")  # the position changes at once; the tables are cleared after the search
    got = e.expect(lambda l: l.startswith("# ht "), timeout=60)
    assert any(l.startswith("# nodes = ") for l in got), got  # the search ended first
    assert got[-1] == "# ht 524288 X 64 = 32MB"
    rest = e.expect(lambda l: l.startswith("# pht "), timeout=30)
    assert "# processors [2]" in got + rest
    e.send("d")
    board = e.expect("\tRNBQKBNR", timeout=10)
    assert "\tpppppppp" in board
    e.send("quit")
    e.expect("Bye Bye")
    assert e.finish()[0] == 0


def test_score(args):
    code, out, _ = run_dialogue(args.engine, "score\nsetboard 4k3/8/8/8/8/8/8/R3K3 w - - 0 1\nscore\nquit\n")
    scores = [l for l in out if l.startswith("score = ")]
    assert scores[0] == "score = 0", out
    assert len(scores) == 2 and int(scores[1].split()[2]) > 400, scores  # no bitbases: the evaluation


def test_32_bit_engine(args):
    if os.environ.get("QUORLEN_NO_32") == "1":
        print("sanitizer build: the 32-bit engine is checked in the release build")
        return
    binary = os.path.join(os.path.dirname(args.engine), "quorlen32")
    if not os.path.exists(binary):
        raise AssertionError("quorlen32 was not built (g++-multilib missing?)")
    rd = RunDir("")
    e = Engine(binary, rd)
    try:
        handshake(e)
        e.send("perft 4")
        e.expect("nodes 197281", timeout=120)
        # its address space holds a table of 2 GB at most, and it says so
        e.send("ht 4096")
        e.expect("Error (bad value): Hash: 4096 is out of range, using 2048", timeout=30)
        e.send("memory 3000")
        got = e.expect("# eht ", timeout=60)
        assert "# memory 3000: the transposition table has 2048 MB at most" in got, got
        assert "# ht 33554432 X 64 = 2048MB" in got, got
        e.send("sd 5")
        e.send("go")
        e.expect("move ", timeout=120)
        e.send("quit")
        code, _ = e.finish()
        assert code == 0
    finally:
        e.kill()
        rd.cleanup()


def test_console_commands_are_the_same_in_both_protocols(args):
    # One table serves both: each command prints the same lines after "uci" as after "xboard".
    fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    for command in ("d", "moves", "history", "eval", "score", "perft 2"):
        outs = []
        for start in ("uci\nposition fen %s moves e1g1" % fen, "xboard\nforce\nsetboard %s\ne1g1" % fen):
            # between two unknown words, whose lines mark where its own begin and end
            code, out, _ = run_dialogue(args.engine, "%s\nmarka\n%s\nmarkb\nquit\n" % (start, command))
            a = next(i for i, l in enumerate(out) if l.endswith("unknown command): marka") or l.endswith(
                "unknown command: marka"))
            b = next(i for i, l in enumerate(out) if "markb" in l)
            outs.append(out[a + 1:b])
            assert code == 0 and outs[-1], (command, out)
        assert outs[0] == outs[1], (command, outs)
        assert not any(l.startswith(("Error", "info string")) for l in outs[0]), (command, outs[0])


if __name__ == "__main__":
    main([test_table_size_lines, test_thread_limit, test_debug_prints, test_game_record_in_log, test_epd_runners,
          test_sizing_and_clearing_wait_for_the_search, test_score, test_console_commands_are_the_same_in_both_protocols,
          test_32_bit_engine])
