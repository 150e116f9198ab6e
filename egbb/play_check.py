#!/usr/bin/env python3
"""Plays 5-men positions against Stockfish under XBoard: from positions the
bitbases score as won, quorlen (on the winning side, to move) must win within
the fifty-move rule (XBoard adjudicates it); from drawn ones (quorlen on the
side without the pawn, or the weaker side) it must not lose.

  egbb/play_check.py --engine build/quorlen --egbb FOLDER [--endings krpkr,kqpkq,kbpkb,krbkr]
                     [--won 3] [--drawn 2] [--tc 40/60] [--jobs 4] [--seed 1] [--out DIR]

FOLDER holds endprobe64.so and the 3-, 4- and 5-men files. Positions are drawn
at random from each ending through the library itself (ctypes): legal ones
with the side to move winning, its next capture, pawn move or mate 15 to 60
plies away, and drawn ones.
"""
import argparse
import ctypes
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "xboard"))
import xbmatch  # noqa: E402

PIECES = "qrbnp"
CODES = {"q": 2, "r": 3, "b": 4, "n": 5, "p": 6}  # white; black + 6
SCORE_BASE, SCORE_STEP = 11800, 256


def men_of(ending):
    """'krpkr' -> [('r', 0), ('p', 0), ('r', 1)]"""
    white, black = ending[1:].split("k", 1)
    return [(c, 0) for c in white] + [(c, 1) for c in black]


def pawn_steps(board):
    return sum((7 - s // 8) if c == 0 else s // 8 for (k, c), s in board if k == "p")


def dtz_of(score, board):
    """Plies to the next capture, pawn move or mate of a 5-men win or loss score."""
    return SCORE_BASE + SCORE_STEP * (18 - pawn_steps(board)) - abs(score)


def fen_of(wk, bk, board, stm):
    sq = {wk: "K", bk: "k"}
    for (k, c), s in board:
        sq[s] = k.upper() if c == 0 else k
    rows = []
    for r in range(7, -1, -1):
        row, gap = "", 0
        for f in range(8):
            p = sq.get(r * 8 + f)
            if p is None:
                gap += 1
                continue
            if gap:
                row += str(gap)
            gap = 0
            row += p
        rows.append(row + (str(gap) if gap else ""))
    return "/".join(rows) + (" w" if stm == 0 else " b") + " - - 0 1"


def pick_positions(lib, ending, rng, won, drawn):
    men = men_of(ending)
    found_won, found_drawn = [], []
    for _ in range(2000000):
        if len(found_won) >= won and len(found_drawn) >= drawn:
            break
        squares = rng.sample(range(64), 2 + len(men))
        wk, bk, rest = squares[0], squares[1], squares[2:]
        board = list(zip(men, rest))
        if any(k == "p" and not 8 <= s < 56 for (k, c), s in board):
            continue
        stm = rng.randrange(2)
        args = [stm, wk, bk]
        for (k, c), s in board:
            args += [CODES[k] + 6 * c, s]
        v = lib.probe_egbb_5men(*args)
        if v == 99999:
            continue
        # quorlen plays the side to move in won positions and Black, the
        # side with fewer or weaker men, in drawn ones
        if v > 0 and len(found_won) < won and 15 <= dtz_of(v, board) <= 60:
            found_won.append((fen_of(wk, bk, board, stm), stm, v))
        elif v == 0 and len(found_drawn) < drawn and stm == 1:
            found_drawn.append((fen_of(wk, bk, board, stm), 1, v))
    return found_won, found_drawn


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", required=True)
    ap.add_argument("--egbb", required=True, help="folder of endprobe64.so and the bitbase files")
    ap.add_argument("--endings", default="krpkr,kqpkq,kbpkb,krbkr")
    ap.add_argument("--won", type=int, default=3)
    ap.add_argument("--drawn", type=int, default=2)
    ap.add_argument("--tc", default="40/60")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out")
    args = ap.parse_args()
    egbb = os.path.abspath(args.egbb)
    lib = ctypes.CDLL(os.path.join(egbb, "endprobe64.so"))
    lib.load_egbb_5men(ctypes.c_char_p((egbb + "/").encode()), 64 << 20, 3)
    rng = random.Random(args.seed)
    positions = []  # (ending, kind, fen, quorlen's colour, score)
    for ending in args.endings.split(","):
        won, drawn = pick_positions(lib, ending, rng, args.won, args.drawn)
        if len(won) < args.won:
            print("%s: only %d won positions found (is its file in %s?)" % (ending, len(won), egbb))
        positions += [(ending, "won", f, c, v) for f, c, v in won]
        positions += [(ending, "drawn", f, c, v) for f, c, v in drawn]
    if not positions:
        print("no positions")
        return 1

    # Each game starts from its position, read by XBoard as a one-game PGN.
    def write_openings(path, first_index, count):
        with open(path, "w") as f:
            f.write('[Event "5-men check"]\n[SetUp "1"]\n[FEN "%s"]\n\n*\n\n' % positions[first_index][2])
    xbmatch.write_openings = write_openings

    tc = xbmatch.parse_tc(args.tc)
    base = args.out or tempfile.mkdtemp(prefix="egbb-play-")
    ini = "ht 64\nbook off\negbb_path %s/\negbb_load_type 3\negbb_cache_size 256\n" % egbb
    jobs = []
    for i, (ending, kind, fen, colour, v) in enumerate(positions):
        name = "%s-%s-%02d" % (ending, kind, i)
        jobs.append(dict(name=name, workdir=os.path.join(base, name), engine=os.path.abspath(args.engine),
                         opponent="stockfish", games=1, first_game=i, first_black=colour == 1,
                         opening_index=i, tc=tc, ponder=False, ini=ini, strict=False, book=None,
                         timeout=None, uci=False, threads=1, ht=64))
    xbmatch.install_signal_handlers()
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(xbmatch.run_instance, jobs))
    failures = 0
    for (ending, kind, fen, colour, v), recs in zip(positions, results):
        rec = recs[0] if recs else {}
        score = rec.get("score")
        # a win on the opponent's clock proves no conversion
        on_time = "on time" in (rec.get("termination") or "")
        ok = score == 1.0 and not on_time if kind == "won" else score is not None and score >= 0.5
        failures += not ok
        print("%-6s %-5s %-8s %-42s quorlen %s: %s %s, %s plies, %s" % (
            ending, kind, "OK" if ok else "FAILED", fen, "white" if colour == 0 else "black",
            rec.get("result"), rec.get("termination"), rec.get("plies"),
            "; ".join("%s %s %s" % i for i in rec.get("issues", [])) or "no faults"))
    won = [p for p in positions if p[1] == "won"]
    print("%d won positions, %d drawn ones, %d failed; files in %s" % (len(won), len(positions) - len(won),
                                                                     failures, base))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
