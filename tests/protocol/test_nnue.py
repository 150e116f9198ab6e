"""The learned evaluation through the real binary: the options EvalFile and
Use NNUE in both protocols and quorlen.ini, the shipped net found in the run
folder or beside the binary, damaged net files refused in one line with the
hand-written evaluation kept, and UCI_ShowWDL."""
import os
import re
import shutil
import struct
import subprocess
import tempfile

from engine_driver import Engine, RunDir, handshake, main, quit_engine

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
NET = os.path.join(REPO, "nnue", "quorlen-nnue.qnn")
FIXTURE = os.path.join(REPO, "nnue", "fixture.txt")
NET_NAME = "quorlen-nnue.qnn"  # the default of EvalFile
INFO_WDL = re.compile(r"^info depth \d+ .*score (cp -?\d+|mate -?\d+)( lowerbound| upperbound)? wdl (\d+) (\d+) (\d+) nodes")


def fixture_rows(count=4):
    """FENs with the trainer's integer result for the shipped net."""
    rows = []
    with open(FIXTURE) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fen, _, integer = line.strip().split(";")
            rows.append((fen, int(integer)))
    return rows[:: max(1, len(rows) // count)][:count]


def score(e, fen):
    e.send("setboard " + fen)
    e.send("score")
    got = e.expect(lambda l: l.startswith("score = "), what="score")
    return int(got[-1].split("=")[1])


def xboard_engine(args, run_dir):
    e = Engine(os.path.abspath(args.engine), run_dir)
    handshake(e)
    return e


def test_options_switch_the_evaluation(args):
    rd = RunDir("ht 4\n")
    shutil.copy(NET, rd.file(NET_NAME))
    e = xboard_engine(args, rd)
    rows = fixture_rows()
    hand = [score(e, fen) for fen, _ in rows]
    e.send("option Use NNUE=1")
    e.send("ping 1")
    lines = e.expect("pong 1")
    assert not any("Use NNUE" in l for l in lines), lines
    for fen, expected in rows:
        assert score(e, fen) == expected, fen
    e.send("option Use NNUE=0")
    assert [score(e, fen) for fen, _ in rows] == hand
    quit_engine(e)
    rd.cleanup()


def test_ini_and_beside_the_binary(args):
    # The binary in a folder with the net; the run folder has none.
    home = tempfile.mkdtemp(prefix="quorlen-home-")
    binary = os.path.join(home, "quorlen")
    shutil.copy(os.path.abspath(args.engine), binary)
    shutil.copy(NET, os.path.join(home, NET_NAME))
    rd = RunDir("ht 4\noption Use_NNUE=1\n")
    e = Engine(binary, rd)
    handshake(e)
    for fen, expected in fixture_rows():
        assert score(e, fen) == expected, fen
    quit_engine(e)
    rd.cleanup()
    shutil.rmtree(home, ignore_errors=True)


def damaged_files(good):
    """(name, bytes) of net files the engine must refuse."""
    body = good[:-4]
    flipped = bytearray(good)
    flipped[len(good) // 2] ^= 0x40
    foreign = bytearray(good)
    foreign[0:4] = b"XNNv"
    # Another version with a right checksum: refused for its version, not its sum.
    other = bytearray(body)
    other[4:8] = struct.pack("<I", 99)
    h = 0x811C9DC5
    for b in bytes(other):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    other += struct.pack("<I", h)
    return [("empty", b""), ("truncated", good[: len(good) - 1000]), ("header only", good[:32]),
            ("flipped byte", bytes(flipped)), ("foreign magic", bytes(foreign)),
            ("other version", bytes(other)), ("trailing bytes", good + b"\0" * 8)]


def test_damaged_files_refused_in_one_line(args):
    with open(NET, "rb") as f:
        good = f.read()
    fen = fixture_rows(1)[0][0]
    cases = damaged_files(good) + [("missing", None)]
    for name, data in cases:
        rd = RunDir("ht 4\n")
        if data is not None:
            with open(rd.file("bad.qnn"), "wb") as f:
                f.write(data)
        e = xboard_engine(args, rd)
        hand = score(e, fen)
        e.send("option EvalFile=bad.qnn")
        e.send("option Use NNUE=1")
        e.send("ping 2")
        lines = e.expect("pong 2")
        notes = [l for l in lines if "NNUE" in l or "bad.qnn" in l]
        assert len(notes) == 1 and "hand-written" in notes[0], (name, lines)
        assert score(e, fen) == hand, name
        quit_engine(e)
        rd.cleanup()
    # The UCI session says it as one info string.
    rd = RunDir("ht 4\n")
    with open(rd.file("bad.qnn"), "wb") as f:
        f.write(good[:100])
    e = Engine(os.path.abspath(args.engine), rd)
    e.send("uci")
    e.expect("uciok")
    e.send("setoption name EvalFile value bad.qnn")
    e.send("setoption name Use NNUE value true")
    e.send("isready")
    lines = e.expect("readyok")
    notes = [l for l in lines if "NNUE" in l]
    assert len(notes) == 1 and notes[0].startswith("info string") and "truncated" in notes[0], lines
    e.send("quit")
    e.finish()
    rd.cleanup()


def test_uci_options_and_wdl(args):
    rd = RunDir("ht 4\n")
    shutil.copy(NET, rd.file(NET_NAME))
    e = Engine(os.path.abspath(args.engine), rd)
    e.send("uci")
    lines = e.expect("uciok")
    assert "option name EvalFile type string default " + NET_NAME in lines, lines
    assert "option name Use NNUE type check default false" in lines, lines
    assert "option name UCI_ShowWDL type check default false" in lines, lines
    for use in ("false", "true"):
        e.send("setoption name Use NNUE value " + use)
        e.send("setoption name UCI_ShowWDL value true")
        # White a queen up, then Black a queen up (Black to move: the same for the mover).
        for fen, winning in (("4k3/pppp4/8/8/8/8/PPPP4/Q3K3 w - - 0 1", True),
                             ("4k3/pppp4/8/8/8/8/PPPP4/Q3K3 b - - 0 1", False),
                             ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", None)):
            e.send("position fen " + fen)
            e.send("go depth 6")
            got = e.expect("bestmove", timeout=60)
            infos = [INFO_WDL.match(l) for l in got if l.startswith("info depth")]
            assert infos and all(infos), got
            for m in infos:
                w, d, l = int(m.group(3)), int(m.group(4)), int(m.group(5))
                assert w + d + l == 1000, m.group(0)
                kind, value = m.group(1).split()
                if kind == "cp":
                    assert (w - l) * int(value) >= 0, m.group(0)
                if use == "true":
                    continue  # what the net makes of a position is its own; the model's rules above hold
                if winning is True:
                    assert w > 900 and l < 20, (use, m.group(0))
                elif winning is False:
                    assert l > 900 and w < 20, (use, m.group(0))
                else:
                    assert d > 500, (use, m.group(0))
    e.send("setoption name UCI_ShowWDL value false")
    e.send("position startpos")
    e.send("go depth 3")
    got = e.expect("bestmove")
    assert not any(" wdl " in l for l in got), got
    e.send("quit")
    e.finish()
    rd.cleanup()


RECORD = struct.Struct("<Q16shBBI")  # tools/datagen_format.h


def datagen(args, out, games, *extra):
    binary = os.path.join(args.build, "datagen")
    return subprocess.run([binary, "--out", out, "--seed", "3", "--nodes", "300", "--games", str(games)] + list(extra),
                          capture_output=True, text=True, timeout=300)


def chunk_records(path):
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % RECORD.size == 0, len(data)
    return data, [RECORD.unpack_from(data, i) for i in range(0, len(data), RECORD.size)]


def check_records(records):
    """Each record a position with one king a side, a score short of a mate,
    the same result through a game, games numbered from 0 in order."""
    results = {}
    last_game = 0
    for occupancy, pieces, score_cp, side, info, game in records:
        men = bin(occupancy).count("1")
        codes = [(pieces[i // 2] >> (4 * (i % 2))) & 15 for i in range(men)]
        assert 2 <= men <= 32 and all(1 <= c <= 12 for c in codes), codes
        assert codes.count(1) == 1 and codes.count(7) == 1, codes
        assert all(c == 0 for c in [(pieces[i // 2] >> (4 * (i % 2))) & 15 for i in range(men, 32)])
        assert side in (0, 1) and info & 3 in (0, 1, 2) and info < 8, (side, info)
        assert abs(score_cp) < 20000, score_cp
        assert results.setdefault(game, info & 3) == info & 3, game
        assert last_game <= game, (last_game, game)
        last_game = game
    return sorted(results)


def test_datagen_records_resume_and_net(args):
    tmp = tempfile.mkdtemp(prefix="quorlen-datagen-")
    whole, parts, netted, bad = (os.path.join(tmp, d) for d in ("whole", "parts", "net", "bad"))
    chunk = "chunk-3.bin"
    r = datagen(args, whole, 3)
    assert r.returncode == 0, r.stderr
    data, records = chunk_records(os.path.join(whole, chunk))
    assert check_records(records) == [0, 1, 2]
    # Two games, then a restart asked for three: the third game is added and
    # the file is byte for byte the one made in one go.
    assert datagen(args, parts, 2).returncode == 0
    first, _ = chunk_records(os.path.join(parts, chunk))
    with open(os.path.join(parts, chunk), "ab") as f:
        f.write(b"\x01" * 7)  # a torn record left by a stop
    r = datagen(args, parts, 3)
    assert r.returncode == 0 and "from game 2" in r.stdout, r.stdout
    again, _ = chunk_records(os.path.join(parts, chunk))
    assert again.startswith(first) and again == data
    # The same seed played by the net: other games, the same format.
    r = datagen(args, netted, 3, "--net", NET)
    assert r.returncode == 0, r.stderr
    net_data, net_records = chunk_records(os.path.join(netted, chunk))
    assert check_records(net_records) == [0, 1, 2] and net_data != data
    # A net file it cannot use: one line and no data.
    with open(os.path.join(tmp, "bad.qnn"), "wb") as f:
        f.write(b"QNNv" + b"\0" * 60)
    r = datagen(args, bad, 1, "--net", os.path.join(tmp, "bad.qnn"))
    assert r.returncode == 1 and len(r.stderr.splitlines()) == 1 and "bad.qnn" in r.stderr, r.stderr
    assert not os.path.exists(os.path.join(bad, chunk))
    shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main([test_options_switch_the_evaluation, test_ini_and_beside_the_binary, test_damaged_files_refused_in_one_line,
          test_uci_options_and_wdl, test_datagen_records_resume_and_net])
