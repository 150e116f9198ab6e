"""The engine with the real bitbase library in its run directory."""
import os
import re
import shutil
import subprocess

from engine_driver import Engine, RunDir, handshake, main

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")


def run_dir_with_bitbases(args, endings, library="endprobe64.so", name="endprobe64.so"):
    rd = RunDir("egbb_path ./egbb/\negbb_load_type 1\n")
    egbb = rd.file("egbb")
    os.mkdir(egbb)
    lib_dir = os.path.join(args.build, "egbb")
    shutil.copy(os.path.join(lib_dir, library), os.path.join(egbb, name))
    subprocess.run([os.path.join(lib_dir, "egbbgen"), egbb] + endings, check=True, stdout=subprocess.DEVNULL)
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


def bitbase_score(e):
    e.send("score")
    return int(e.expect("bitbase_score = ")[-1].split()[2])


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
        assert after != 99999 and sign(after) == -outcome, (fen, move, after)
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
        assert bitbase_score(e) == 99999, setup  # no table value with the capture open
        move, score = searched_move(e)
        assert move == "d4c3" and score == 0, (setup, move, score)
    quit_engine(e, rd)


def test_damaged_tables_answer_nothing(args):
    """A table damaged before the start, or cut short while the engine runs,
    gives no score and no crash; one line on standard error names it."""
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
        assert bitbase_score(e) == 99999, fen
    e.send("name probe")
    e.expect("# Hello probe!")
    quit_engine(e, rd)
    errors = e.proc.stderr.read().decode().splitlines()
    assert len(errors) == 2, errors
    assert any("kqk.qbb" in l and "checksum" in l for l in errors), errors
    assert any("krk.qbb" in l and "truncated" in l for l in errors), errors
    assert not any("egbb" in l and "not used" in l for l in e.seen), e.seen  # nothing of it on the protocol channel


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


if __name__ == "__main__":
    main([test_score_and_loading, test_mates_from_won_queen_against_rook, test_en_passant_chances_scored_and_played,
          test_en_passant_right_from_fen_or_move, test_damaged_tables_answer_nothing,
          test_damaged_library_is_not_loaded, test_32_bit_engine_takes_only_the_32_bit_library,
          test_long_bitbase_mates_are_shown_as_mates])
