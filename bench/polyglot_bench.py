#!/usr/bin/env python3
"""Polyglot book figures through the engine binary: the time to choose a
book (a file up to 64 MB is checked whole when it is opened, a larger one at
its ends and spaced entries) for a book that Debian's polyglot makes from the
shipped games, for large books of random sorted entries and for sparse files
of empty entries, and the time of one probe with its table.

  bench/polyglot_bench.py [--engine build/quorlen] [--sizes 1,4,16] [--sparse 4,128,1024] [--probes 2000]

--sizes: the large books, in millions of entries (16 bytes each).
--sparse: sparse books, in GB (nearly nothing of them on disk)."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAMES = os.path.join(ROOT, "book", "data", "engine_games.pgn")


def run_engine(engine, run_dir, commands):
    start = time.time()
    p = subprocess.run([engine], cwd=run_dir, input=("\n".join(commands) + "\nquit\n").encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=3600)
    took = time.time() - start
    out = p.stdout.decode("latin-1")
    assert p.returncode == 0, out[-2000:]
    return took, out


def random_book(path, millions):
    """Sorted random keys, a few moves each."""
    rng = random.Random(1)
    n = int(millions * 1000000)
    keys = sorted(rng.getrandbits(64) for _ in range(n))
    with open(path, "wb") as f:
        chunk = bytearray()
        for k in keys:
            chunk += struct.pack(">QHHI", k, 0x031c, rng.randrange(1, 1000), 0)
            if len(chunk) >= 1 << 20:
                f.write(chunk)
                chunk = bytearray()
        f.write(chunk)


def sparse_book(path, gb):
    """Empty entries but the last; nearly nothing of it stored."""
    size = int(gb * (1 << 30)) // 16 * 16
    with open(path, "wb") as f:
        f.truncate(size)
        f.seek(size - 16)
        f.write(struct.pack(">QHHI", (1 << 64) - 1, 0x031c, 1, 0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--sizes", default="1,4,16")
    ap.add_argument("--sparse", default="4,128,1024")
    ap.add_argument("--probes", type=int, default=2000)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    engine = os.path.abspath(args.engine)
    polyglot = shutil.which("polyglot") or "/usr/games/polyglot"
    work = tempfile.mkdtemp(prefix="quorlen-polybench-")
    try:
        with open(os.path.join(work, "quorlen.ini"), "w") as f:
            f.write("ht 1\npht 1\neht 1\n")
        books = []
        games = os.path.join(work, "games.bin")
        subprocess.run([polyglot, "make-book", "-pgn", GAMES, "-bin", games, "-max-ply", "40", "-min-game", "1"],
                       cwd=work, stdout=subprocess.DEVNULL, check=True)
        books.append(("shipped games, 40 plies", games))
        kinds = [(args.sizes, "random_%sM.bin", random_book, "random, %s million entries"),
                 (args.sparse, "sparse_%sG.bin", sparse_book, "sparse, %s GB")]
        for sizes, file_name, write, title in kinds:
            for n in filter(None, sizes.split(",")):
                path = os.path.join(work, file_name % n)
                write(path, float(n))
                books.append((title % n, path))
        base = min(run_engine(engine, work, [])[0] for _ in range(args.rounds))
        print("%-28s %12s %10s %12s %12s" % ("book", "entries", "MB", "open ms", "probe us"))
        for name, path in books:
            size = os.path.getsize(path)
            opens = max(2, min(200, int(2e9 / max(min(size, 64 << 20), 1))))  # about 2 GB read in all
            opened = (min(run_engine(engine, work, ["book_file " + path] * opens)[0]
                          for _ in range(args.rounds)) - base) / opens
            # Probes of the start position (in the shipped book; a miss in the random ones).
            probe_cmds = ["book_file " + path, "book on"] + ["book"] * args.probes
            probing = min(run_engine(engine, work, probe_cmds)[0] for _ in range(args.rounds)) - base - opened
            print("%-28s %12d %10.1f %12.2f %12.1f" % (name, size // 16, size / 1e6, 1000 * max(opened, 0),
                                                          1e6 * max(probing, 0) / args.probes))
        print("(open: choosing the book, which checks it, from the page cache; probe: one"
              " key search and its table through the command loop; best of %d runs)" % args.rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
