"""The engine with the real bitbase library in its run directory."""
import os
import re
import shutil
import subprocess

from engine_driver import Engine, RunDir, handshake, main

THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")


def run_dir_with_bitbases(args, endings):
    rd = RunDir("egbb_path ./egbb/\negbb_load_type 1\n")
    egbb = rd.file("egbb")
    os.mkdir(egbb)
    lib_dir = os.path.join(args.build, "egbb")
    shutil.copy(os.path.join(lib_dir, "endprobe64.so"), egbb)
    subprocess.run([os.path.join(lib_dir, "egbbgen"), egbb] + endings, check=True, stdout=subprocess.DEVNULL)
    return rd


def test_score_and_loading(args):
    rd = run_dir_with_bitbases(args, ["krk"])
    e = Engine(args.engine, rd)
    handshake(e)
    assert "EgbbProbe not Loaded!" not in e.seen
    e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
    e.send("score")
    line = e.expect("bitbase_score = ")[-1]
    value = int(line.split()[2])
    assert 3000 < value < 20000, line
    e.send("setboard 8/8/8/4k3/8/8/8/R3K3 b - - 0 1")
    e.send("score")
    assert int(e.expect("bitbase_score = ")[-1].split()[2]) < -3000
    e.send("quit")
    e.expect("Bye Bye")
    rd.cleanup()


def test_mates_from_won_queen_against_rook(args):
    rd = run_dir_with_bitbases(args, ["kqkr"])
    e = Engine(args.engine, rd)
    handshake(e)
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
        got += e.expect("Hello next!", timeout=60)
        assert not any(l.startswith("1/2-1/2") or l.startswith("0-1") for l in got), got
        if ply % 2 == 0:
            white_moves += 1
        if "1-0 {White mates}" in got:
            break
    else:
        raise AssertionError("no mate in 100 moves")
    assert white_moves <= (plies_to_mate + 1) // 2, (white_moves, plies_to_mate)
    e.send("quit")
    e.expect("Bye Bye")
    rd.cleanup()


if __name__ == "__main__":
    main([test_score_and_loading, test_mates_from_won_queen_against_rook])
