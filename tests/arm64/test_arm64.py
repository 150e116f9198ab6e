"""The static aarch64 build under qemu-user answers as the Linux build on
this machine: the bench count at a small depth, a UCI and an xboard
dialogue (the same search, node for node, on one thread), and the bitbases
(3-, 4- and 5-men, the last through the linked library's own block
decoder) from the folder that scripts/setup.sh --arm64 writes."""
import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol"))
from engine_driver import Engine, RunDir, handshake, quit_engine  # noqa: E402

# Thinking lines without their times: depth, score, nodes, line.
THINKING = re.compile(r"^(\d+) (-?\d+) \d+ (\d+)  (.*)$")
UCI_INFO = re.compile(r"^info (depth \d+ .*)$")
# Every kind the tables hold, each side to move, and the two 5-men endings
# of the test files; the last has no table.
BITBASE_POSITIONS = [
    "8/8/8/4k3/8/8/8/R3K3 w - - 0 1", "8/8/8/4k3/8/8/8/R3K3 b - - 0 1",
    "8/8/3k4/8/8/8/4P3/4K3 b - - 0 1", "3k4/8/8/8/8/2r5/8/4K2Q w - - 0 1",
    "8/8/8/3k2K1/1p6/8/P7/8 b - - 0 1", "8/8/4k3/8/8/4N3/4K3/4B3 w - - 0 1",
    "8/8/8/4k3/8/8/8/KNNN4 w - - 0 1", "8/8/8/4k3/8/8/8/KNNN4 b - - 0 1",
    "8/8/8/8/8/8/1k6/KBBB4 b - - 0 1", "4K3/8/8/8/8/8/8/2k1nnn1 w - - 0 1",
    "8/5k2/8/8/8/8/5PPP/6K1 w - - 0 1",
]
SEARCH_FEN = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True, help="the aarch64 quorlen")
    p.add_argument("--qemu", required=True)
    p.add_argument("--folder", required=True, help="the folder scripts/setup.sh --arm64 writes")
    p.add_argument("--linux", required=True, help="the Linux release build")
    return p.parse_args()


def engines(args):
    """(name, program, arguments) of the two builds."""
    return [("arm64", args.qemu, [args.exe]), ("linux", os.path.join(args.linux, "quorlen"), [])]


def run_dir(args, name):
    """One thread, the folder's bitbases: the ARM build reads them where they
    are; the Linux build through its own library beside links to them."""
    egbb = os.path.join(args.folder, "egbb") + "/"
    if name == "linux":
        egbb = "./egbb/"
    rd = RunDir("mt 1\nht 16\negbb_path %s\negbb_load_type 3\negbb_cache_size 16\n" % egbb)
    if name == "linux":
        os.mkdir(rd.file("egbb"))
        shutil.copy(os.path.join(args.linux, "egbb", "endprobe64.so"), rd.file("egbb"))
        for t in os.listdir(os.path.join(args.folder, "egbb")):
            if t.endswith(".qbb"):
                os.symlink(os.path.join(args.folder, "egbb", t), rd.file(os.path.join("egbb", t)))
    return rd


def bench_count(program, extra, depth):
    rd = RunDir("ht 16\n")
    out = subprocess.run([program] + extra + ["bench", str(depth)], cwd=rd.path, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, timeout=900).stdout.decode("latin-1")
    rd.cleanup()
    return re.findall(r"(?m)^Bench: (\d+)$", out)


def test_bench_count_as_native(args):
    got = {name: bench_count(prog, extra, 7) for name, prog, extra in engines(args)}
    assert len(got["linux"]) == 1 and got["arm64"] == got["linux"], got


def uci_dialogue(args, name, program, extra):
    rd = run_dir(args, name)
    e = Engine(program, rd, args=extra)
    e.send("uci")
    got = e.expect("uciok", what="uciok")
    assert any(l.startswith("id name ") for l in got), got
    e.send("setoption name OwnBook value false")
    e.send("isready")
    e.expect("readyok")
    e.send("position startpos moves e2e4 e7e5 g1f3")
    e.send("go depth 7")
    lines = e.expect("bestmove", timeout=300)
    e.send("position fen " + SEARCH_FEN)
    e.send("go depth 6")
    lines += e.expect("bestmove", timeout=300)
    e.send("quit")
    assert e.finish()[0] == 0
    rd.cleanup()
    # the search as it went, without times and speeds
    out = []
    for line in lines:
        m = UCI_INFO.match(line)
        if m and " pv " in line:
            out.append(re.sub(r" (time|nps|hashfull) \d+", "", m.group(1)))
        elif line.startswith("bestmove"):
            out.append(line)
    return out


def test_uci_dialogue_as_native(args):
    got = {name: uci_dialogue(args, name, prog, extra) for name, prog, extra in engines(args)}
    assert len([l for l in got["linux"] if l.startswith("bestmove")]) == 2, got["linux"]
    assert got["arm64"] == got["linux"], got


def xboard_dialogue(args, name, program, extra):
    rd = run_dir(args, name)
    e = Engine(program, rd, args=extra)
    handshake(e)
    e.send("new")
    e.send("force")
    out = []
    for fen in BITBASE_POSITIONS:
        e.send("setboard " + fen)
        e.send("score")
        out.append(e.expect(lambda l: "bitbase_score = " in l, what="bitbase_score")[-1])
    e.send("setboard " + SEARCH_FEN)
    e.send("post")
    e.send("sd 6")
    e.send("go")
    for line in e.expect("move ", timeout=300):
        m = THINKING.match(line)
        if m:
            out.append(" ".join(m.groups()))
        elif line.startswith("move "):
            out.append(line)
    quit_engine(e)
    assert not any(l.startswith("EgbbProbe not Loaded") for l in e.seen), e.seen
    rd.cleanup()
    return out


def test_xboard_dialogue_and_bitbases_as_native(args):
    got = {name: xboard_dialogue(args, name, prog, extra) for name, prog, extra in engines(args)}
    linux = got["linux"]
    none = "bitbase_score = none: no bitbase answers this position"
    shown = [l[2:] if l.startswith("# ") else l for l in linux[:len(BITBASE_POSITIONS)]]
    # every table answers, the 5-men ones with a distance to mate; the last has none
    assert shown[-1] == none and none not in shown[:-1], linux
    scores = [int(l.split()[-1]) for l in shown[:-1]]
    assert all(abs(s) > 16000 for s in scores[-4:]), linux
    assert any(l.startswith("move ") for l in linux) and len(linux) > len(BITBASE_POSITIONS) + 3, linux
    assert got["arm64"] == linux, got


def test_folder_holds_what_it_needs(args):
    out = subprocess.run(["file", "-b", args.exe], stdout=subprocess.PIPE).stdout.decode()
    assert "aarch64" in out and "statically linked" in out, out
    for name in ("quorlen", "quorlen.ini", "book.dat", "egbb/kqk.qbb", "egbb/kpkp.qbb", "log"):
        assert os.path.exists(os.path.join(args.folder, name)), name
    # the folder's engine finds its own book and bitbases when started elsewhere
    rd = RunDir(ini=None, log=False)
    e = Engine(args.qemu, rd, args=[os.path.join(args.folder, "quorlen")])
    handshake(e)
    assert not any(l.startswith("EgbbProbe not Loaded") for l in e.seen), e.seen
    e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
    e.send("score")
    assert int(e.expect("bitbase_score = ")[-1].split()[-1]) > 3000
    quit_engine(e)
    rd.cleanup()


def main():
    args = parse_args()
    failed = 0
    for t in (test_folder_holds_what_it_needs, test_bench_count_as_native, test_uci_dialogue_as_native,
              test_xboard_dialogue_and_bitbases_as_native):
        try:
            t(args)
            print("PASS", t.__name__)
        except Exception:
            failed += 1
            print("FAIL", t.__name__)
            import traceback
            traceback.print_exc()
    print("%d failed" % failed)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
