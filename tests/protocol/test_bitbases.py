"""The engine with the real bitbase library in its run directory."""
import atexit
import os
import re
import shutil
import subprocess
import tempfile

from engine_driver import Engine, RunDir, handshake, main

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")


# The files the generator made for each set of endings (with their
# successors), made once in this run: kpkp takes a minute on a busy core.
GENERATED = {}


def generated(args, endings):
    key = tuple(endings)
    if key not in GENERATED:
        folder = tempfile.mkdtemp(prefix="bitbases-")
        atexit.register(shutil.rmtree, folder, True)
        subprocess.run([os.path.join(args.build, "egbb", "egbbgen"), folder] + endings, check=True,
                       stdout=subprocess.DEVNULL)
        GENERATED[key] = folder
    return GENERATED[key]


def run_dir_with_bitbases(args, endings, library="endprobe64.so", name="endprobe64.so"):
    rd = RunDir("egbb_path ./egbb/\negbb_load_type 1\n")
    egbb = rd.file("egbb")
    shutil.copytree(generated(args, endings), egbb)
    shutil.copy(os.path.join(args.build, "egbb", library), os.path.join(egbb, name))
    return rd


def engine_with_bitbases(args, endings):
    rd = run_dir_with_bitbases(args, endings)
    e = Engine(args.engine, rd)
    handshake(e)
    return e, rd


def quit_engine(e, rd):
    e.send("quit")
    e.expect("Bye Bye")
    rd.cleanup()


def test_score_and_loading(args):
    e, rd = engine_with_bitbases(args, ["krk"])
    assert "EgbbProbe not Loaded!" not in e.seen
    e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
    e.send("score")
    line = e.expect("bitbase_score = ")[-1]
    value = int(line.split()[2])
    assert 3000 < value < 20000, line
    e.send("setboard 8/8/8/4k3/8/8/8/R3K3 b - - 0 1")
    e.send("score")
    assert int(e.expect("bitbase_score = ")[-1].split()[2]) < -3000
    quit_engine(e, rd)


def test_mates_from_won_queen_against_rook(args):
    e, rd = engine_with_bitbases(args, ["kqkr"])
    fen = "3k4/8/8/8/8/2r5/8/4K2Q w - - 0 1"
    e.send("setboard " + fen)
    e.send("score")
    value = int(e.expect("bitbase_score = ")[-1].split()[2])
    assert value > 3000, value
    plies_to_mate = (20000 - value) // 40
    e.send("force")
    e.send("sd 4")
    white_moves = 0
    for ply in range(200):
        # the engine plays both sides: "go" makes it play the side to move
        e.send("go")
        got = e.expect("move ", timeout=60)
        e.send("force")
        e.send("name next")
        got += e.expect("# Hello next!", timeout=60)
        assert not any(l.startswith("1/2-1/2") or l.startswith("0-1") for l in got), got
        if ply % 2 == 0:
            white_moves += 1
        if "1-0 {White mates}" in got:
            break
    else:
        raise AssertionError("no mate in 100 moves")
    assert white_moves <= (plies_to_mate + 1) // 2, (white_moves, plies_to_mate)
    quit_engine(e, rd)


# A double step past an enemy pawn gives a capture en passant that the
# tables do not store: (position, outcome for the side to move, the move
# that throws the result away).
EN_PASSANT_CASES = [
    ("8/8/8/3k2K1/1p6/8/P7/8 b - - 0 1", 1, "d5e6"),   # Kc4 wins: a2-a4 is met by b4xa3
    ("8/8/8/3k2K1/1p6/8/P7/8 w - - 0 1", 0, "g5f4"),   # Kg5-f4 loses to Kc4
    ("8/8/8/8/3p4/8/2PK1k2/8 w - - 0 1", 1, "c2c4"),   # c2-c4 is met by d4xc3, a draw
    ("8/2pk1K2/8/3P4/8/8/8/8 b - - 0 1", 1, "c7c5"),   # c7-c5 is met by d5xc6, a draw
    ("K7/3p4/8/4P1k1/8/8/8/8 b - - 0 1", 1, "d7d5"),   # d7-d5 loses to e5xd6
]


def sign(v):
    return (v > 0) - (v < 0)


NO_ANSWER = "bitbase_score = none: no bitbase answers this position"


def bitbase_score(e):
    """The table's score of the position, or None when the engine says no table answers."""
    e.send("score")
    line = e.expect("bitbase_score = ")[-1]
    if line == NO_ANSWER:
        # the evaluation's score follows
        assert e.next_line().startswith("score = "), e.seen[-3:]
        return None
    return int(line.split()[2])


def searched_move(e, depth=8):
    """Lets the engine play the side to move; returns the move and the last thinking score."""
    e.send("post")
    e.send("sd %d" % depth)
    e.send("go")
    got = e.expect("move ", timeout=120)
    e.send("force")
    scores = [int(THINKING.match(l).group(2)) for l in got if THINKING.match(l)]
    return got[-1].split()[1], scores[-1] if scores else None


def test_en_passant_chances_scored_and_played(args):
    e, rd = engine_with_bitbases(args, ["kpkp"])
    for fen, outcome, spoiler in EN_PASSANT_CASES:
        e.send("force")
        e.send("setboard " + fen)
        v = bitbase_score(e)
        assert sign(v) == outcome, (fen, v)
        move, _ = searched_move(e)
        assert move != spoiler, (fen, move)
        # the position the move reached keeps the result, and a table answers for it
        after = bitbase_score(e)
        assert after is not None and sign(after) == -outcome, (fen, move, after)
    quit_engine(e, rd)


def test_en_passant_right_from_fen_or_move(args):
    """After c2-c4 only d4xc3 saves Black; the table, without the right, says lost."""
    e, rd = engine_with_bitbases(args, ["kpkp"])
    e.send("force")
    e.send("setboard 8/8/8/8/2Pp4/8/3K1k2/8 b - - 0 1")
    assert bitbase_score(e) < 0
    for setup in (["setboard 8/8/8/8/2Pp4/8/3K1k2/8 b - c3 0 1"],
                  ["setboard 8/8/8/8/3p4/8/2PK1k2/8 w - - 0 1", "c2c4"]):
        e.send("force")
        for line in setup:
            e.send(line)
        assert bitbase_score(e) is None, setup  # no table value with the capture open
        move, score = searched_move(e)
        assert move == "d4c3" and score == 0, (setup, move, score)
    quit_engine(e, rd)


def test_damaged_tables_answer_nothing(args):
    """A table damaged before the start, or cut short while the engine runs,
    gives no score and no crash; one line of the engine's output names it."""
    rd = run_dir_with_bitbases(args, ["kqk", "krk"])
    with open(rd.file("egbb/kqk.qbb"), "r+b") as f:
        f.seek(32 + 1000)
        byte = f.read(1)[0]
        f.seek(32 + 1000)
        f.write(bytes([byte ^ 0x40]))
    e = Engine(args.engine, rd)
    handshake(e)
    os.truncate(rd.file("egbb/krk.qbb"), 4096)  # the library has loaded it already
    for fen in ("8/8/8/4k3/8/8/8/3QK3 w - - 0 1", "8/8/8/4k3/8/8/8/R3K3 b - - 0 1"):
        e.send("setboard " + fen)
        assert bitbase_score(e) is None, fen
    e.send("name probe")
    e.expect("# Hello probe!")
    quit_engine(e, rd)
    # before the handshake as it is, after it as a comment
    errors = [l for l in e.seen if l.startswith(("egbb: ", "# egbb: "))]
    assert len(errors) == 2, errors
    assert any("kqk.qbb" in l and "checksum" in l for l in errors), errors
    assert any("krk.qbb" in l and "truncated" in l for l in errors), errors
    assert e.proc.stderr.read().decode() == ""


# Three white knights on b1, c1, d1: a 5-men position of the one 5-men table the test builds.
KNNNK = "4k3/8/8/8/8/8/8/1NNNK3 w - - 0 1"


def damage_five(path, how):
    """Damages a copy of a 5-men file the way a disk or a careless copy does."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if how == "cut short":
            del data[-100:]
        elif how == "another ending's header":
            data[8:13] = b"kbbbk"  # the name field of the header
        else:
            # a byte of every block flipped: the blocks are the file's last data_bytes
            data_bytes = int.from_bytes(data[40:48], "little")
            for at in range(len(data) - data_bytes, len(data), 512):
                data[at] ^= 0x40
        f.seek(0)
        f.truncate()
        f.write(data)


# (damage, the words of its one line, whether the file is refused when loaded or at a probe)
FIVE_MEN_DAMAGE = [
    ("cut short", ": truncated, not used", "load"),
    ("another ending's header", ": header of another ending, not used", "load"),
    ("flipped bytes", ": checksum mismatch", "probe"),
]


def test_five_men_files_refused_aloud(args):
    """Load type 3 checks the 5-men files at loading and each block at its
    first probe: a damaged file gives one line on the engine's output, in
    the words of the protocol, and no score from it."""
    made = run_dir_with_bitbases(args, ["knnnk"])
    good = made.file("egbb/knnnk.qbb")
    try:
        cases = [("intact", None, None, "xboard")] + [d + ("xboard",) for d in FIVE_MEN_DAMAGE]
        cases.append(FIVE_MEN_DAMAGE[-1] + ("uci",))
        for damage, words, when, protocol in cases:
            rd = RunDir("egbb_path ./egbb/\negbb_load_type 3\n")
            shutil.copytree(made.file("egbb"), rd.file("egbb"))
            if words:
                damage_five(rd.file("egbb/knnnk.qbb"), damage)
            e = Engine(args.engine, rd)
            try:
                if protocol == "uci":
                    e.send("uci")
                    e.expect("uciok")
                    e.send("position fen " + KNNNK)
                    e.send("eval")
                    e.send("isready")
                    got = e.expect("readyok")
                    assert NO_ANSWER in got, got
                    prefix = ("info string egbb: ",)
                else:
                    handshake(e)
                    started = list(e.seen)
                    e.send("setboard " + KNNNK)
                    score = bitbase_score(e)
                    # probed again: a refused file says so once
                    bitbase_score(e)
                    assert (score is None) == bool(words), (damage, score)
                    assert words or score > 3000, (damage, score)
                    prefix = ("egbb: ", "# egbb: ")
                faults = [l for l in e.seen if l.startswith(prefix)]
                if not words:
                    assert faults == [], faults
                else:
                    assert len(faults) == 1 and "knnnk.qbb" in faults[0] and words in faults[0], (damage, faults)
                    if protocol == "xboard":
                        # a file refused at loading is named before the handshake ends
                        assert (faults[0] in started) == (when == "load"), (damage, started[-5:])
                    if when == "probe":
                        assert ": block " in faults[0], faults
                e.send("quit")
                assert e.finish()[0] == 0
                assert e.proc.stderr.read().decode() == "", damage
            finally:
                e.kill()
                rd.cleanup()
    finally:
        made.cleanup()


def test_no_table_says_so(args):
    """Five men without their table, and a 3-men position with the table
    missing, answer in words, with the evaluation's score."""
    e, rd = engine_with_bitbases(args, ["krk"])
    for fen in (KNNNK, "8/8/8/4k3/8/8/8/3QK3 w - - 0 1"):
        e.send("setboard " + fen)
        assert bitbase_score(e) is None, fen
    quit_engine(e, rd)


def test_damaged_library_is_not_loaded(args):
    """A damaged endprobe64.so would crash the dynamic loader; the engine
    names it and why, and plays on without bitbases."""
    lib = os.path.join(args.build, "egbb", "endprobe64.so")
    size = os.path.getsize(lib)
    for damage, reason in (("cut", "truncated"), ("text", "not an ELF file")):
        rd = RunDir("egbb_path ./egbb/\negbb_load_type 1\n")
        os.mkdir(rd.file("egbb"))
        copy = rd.file("egbb/endprobe64.so")
        shutil.copy(lib, copy)
        if damage == "cut":
            os.truncate(copy, size // 2)
        else:
            with open(copy, "w") as f:
                f.write("not a library\n" * 100)
        e = Engine(args.engine, rd)
        handshake(e)
        assert "EgbbProbe not Loaded! (./egbb/endprobe64.so: %s)" % reason in e.seen, e.seen
        e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
        e.send("score")
        assert int(e.expect("score = ")[-1].split()[2]) > 0  # the evaluation, not a table
        e.send("name probe")
        e.expect("# Hello probe!")
        quit_engine(e, rd)


def test_32_bit_engine_takes_only_the_32_bit_library(args):
    if os.environ.get("QUORLEN_NO_32") == "1":
        print("sanitizer build: the 32-bit engine is checked in the release build")
        return
    engine32 = os.path.join(os.path.dirname(args.engine), "quorlen32")
    for library, loaded in (("endprobe.so", True), ("endprobe64.so", False)):
        rd = run_dir_with_bitbases(args, ["krk"], library, "endprobe.so")
        e = Engine(engine32, rd)
        handshake(e)
        refused = "EgbbProbe not Loaded! (./egbb/endprobe.so: a 64-bit library for a 32-bit engine)"
        assert (refused not in e.seen) == loaded, e.seen
        e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
        e.send("score")
        assert e.expect(lambda l: "score = " in l)[-1].startswith("bitbase_score" if loaded else "score")
        quit_engine(e, rd)


# A bitbase win of 71 plies: every thinking line shows a mate, never the raw
# score (17160) as centipawns. (The 85-ply win of krkp has a single good move,
# which is answered without a search: its display is a unit test.)
LONG_MATES = [("R7/8/6k1/8/8/8/K5p1/8 b - - 0 1", 71)]


def test_long_bitbase_mates_are_shown_as_mates(args):
    e, rd = engine_with_bitbases(args, ["krkp"])
    for fen, plies in LONG_MATES:
        e.send("setboard " + fen)
        e.send("score")
        assert int(e.expect("bitbase_score = ")[-1].split()[2]) == 20000 - 40 * plies, fen
        e.send("force")
        e.send("sd 3")
        e.send("go")
        got = e.expect("move ", timeout=60)
        shown = [int(THINKING.match(l).group(2)) for l in got if THINKING.match(l)]
        assert shown, got
        # A mate given at ply p shows as 10000 - (p + 1): a mate in one move is 9998.
        assert all(s == 10000 - (plies + 1) for s in shown), (fen, shown)
        e.send("new")
    quit_engine(e, rd)


def test_uci_tbhits_grow_and_are_counted_once(args):
    # The bitbase hits of the info lines, over one thread or several, only
    # grow during a search and stay below its nodes.
    rd = run_dir_with_bitbases(args, ["kqkr"])
    e = Engine(args.engine, rd)
    e.send("uci")
    e.expect("uciok", timeout=30)
    for threads in (1, 4):
        e.send("setoption name Threads value %d" % threads)
        e.send("position fen 3k4/8/8/8/8/2r5/8/4K2Q w - - 0 1")
        e.send("go nodes 40000")
        got = e.expect(lambda l: l.startswith("bestmove"), timeout=120)
        counts = [(int(re.search(r" nodes (\d+)", l).group(1)), int(re.search(r" tbhits (\d+)", l).group(1)))
                  for l in got if l.startswith("info ") and " tbhits " in l]
        hits = [h for _, h in counts]
        assert counts and hits == sorted(hits) and hits[-1] > 0, (threads, counts)
        assert all(h <= n for n, h in counts), (threads, counts)
        e.send("ucinewgame")
    e.send("quit")
    e.finish()
    rd.cleanup()


if __name__ == "__main__":
    main([test_score_and_loading, test_mates_from_won_queen_against_rook, test_en_passant_chances_scored_and_played,
          test_en_passant_right_from_fen_or_move, test_damaged_tables_answer_nothing,
          test_five_men_files_refused_aloud, test_no_table_says_so,
          test_damaged_library_is_not_loaded, test_32_bit_engine_takes_only_the_32_bit_library,
          test_long_bitbase_mates_are_shown_as_mates, test_uci_tbhits_grow_and_are_counted_once])
