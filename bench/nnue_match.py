#!/usr/bin/env python3
"""The learned evaluation in play: quorlen with "Use NNUE" against quorlen
with its hand-written evaluation, both in UCI through a referee of its own
(tests/clients/chessboard.py checks every move and ends the games by the
rules), each opening of tests/xboard/openings.pgn played with both colours,
one thread each, pondering off, the clock kept by the referee.

  bench/nnue_match.py [--engine build/quorlen] [--net nnue/quorlen-nnue.qnn]
                      [--games 200] [--tc 10+0.1 | --tc 40/20] [--jobs 10] [--hash 16] [--pgn FILE]
                      [--opponent /usr/games/toga2] [--openings PGN --plies 8] [--first N]

With --opponent, the net plays that UCI engine instead (Hash as given,
OwnBook and Ponder off, one thread under either usual name of the option).
--openings takes the starts from another PGN file, each game cut to its
first --plies plies, repeated starts dropped (for matches longer than twice
the 30 openings, e.g. book/data/engine_games.pgn with 10 plies: 525 starts).
--first continues a match in a later run with the next starts (an odd
number keeps each start's two games together).

Prints the net's wins, draws and losses, its score and the Elo difference
with its 95% interval, every 20 games and at the end. A game lost on time
counts as lost (the clock has a grace of --grace ms, 100 by default, for
the pipe).
"""
import argparse
import concurrent.futures
import math
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "clients"))
import chessboard  # noqa: E402

OPENINGS = os.path.join(ROOT, "tests", "xboard", "openings.pgn")


def san_to_move(board, san):
    """The coordinate move of a SAN move in this position."""
    san = re.sub(r"[+#!?]", "", san)
    if san in ("O-O", "O-O-O"):
        r = "1" if board.white_to_move else "8"
        return ("e%sg%s" if san == "O-O" else "e%sc%s") % (r, r)
    promo = ""
    m = re.search(r"=([QRBN])$", san)
    if m:
        promo = m.group(1).lower()
        san = san[: m.start()]
    piece = san[0] if san[0] in "KQRBN" else "P"
    body = san[1:] if piece != "P" else san
    body = body.replace("x", "")
    dest, hint = body[-2:], body[:-2]
    for mv in board.legal_moves():
        frm = chessboard.parse_square(mv[:2])
        p = board.board[frm].upper()
        if p != piece or mv[2:4] != dest or mv[4:] != promo:
            continue
        if all(ch in mv[:2] for ch in hint):
            return mv
    raise ValueError("no move %s in %s" % (san, board.fen()))


def load_openings(path=OPENINGS, plies=None):
    with open(path) as f:
        games = [g for g in re.split(r"(?m)^(?=\[Event )", f.read()) if g.strip()]
    out, seen = [], set()
    for g in games:
        text = re.sub(r"\[[^\]]*\]", "", g)
        tokens = [t for t in text.split() if not re.match(r"^\d+\.+$", t)
                  and t not in ("*", "1-0", "0-1", "1/2-1/2")]
        if plies is not None:
            tokens = tokens[:plies]
        b = chessboard.Board()
        moves = []
        for t in tokens:
            mv = san_to_move(b, re.sub(r"^\d+\.+", "", t))
            b.push(mv)
            moves.append(mv)
        if tuple(moves) in seen or (plies is not None and len(moves) < plies) or b.outcome():
            continue
        seen.add(tuple(moves))
        out.append(moves)
    return out


class Engine:
    def __init__(self, path, workdir, options):
        os.makedirs(os.path.join(workdir, "log"), exist_ok=True)
        with open(os.path.join(workdir, "quorlen.ini"), "w") as f:
            f.write("book off\n")
        self.p = subprocess.Popen([path], cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))
        self.send("isready")
        self.notes = self.wait_for("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            lines.append(line)
            if line.split() and line.split()[0] == word:
                return lines

    def close(self):
        try:
            self.send("quit")
            self.p.wait(timeout=5)
        except Exception:
            self.p.kill()


def play_game(args, opening, net_white, index):
    """1, 0.5 or 0 for the net, and a PGN text."""
    base_ms, inc_ms, period = args.base_ms, args.inc_ms, args.moves
    with tempfile.TemporaryDirectory() as tmp:
        net_opts = [("Hash", args.hash), ("Threads", 1), ("OwnBook", "false"),
                    ("EvalFile", os.path.abspath(args.net)), ("Use NNUE", "true")]
        hand_opts = [("Hash", args.hash), ("Threads", 1), ("OwnBook", "false")]
        net = Engine(args.engine, os.path.join(tmp, "net"), net_opts)
        if args.opponent:
            hand = Engine(args.opponent, os.path.join(tmp, "hand"),
                          [("Hash", args.hash), ("OwnBook", "false"), ("Ponder", "false"),
                           ("Threads", 1), ("Number of Threads", 1)])
        else:
            hand = Engine(args.engine, os.path.join(tmp, "hand"), hand_opts)
        if any("hand-written" in l for l in net.notes):
            sys.exit("the net did not load: " + "".join(net.notes))
        engines = [net, hand] if net_white else [hand, net]
        for e in engines:
            e.send("ucinewgame")
        board = chessboard.Board()
        moves = list(opening)
        for mv in moves:
            board.push(mv)
        clock = [base_ms, base_ms]
        made = [0, 0]  # moves each engine has made (for a time control of moves in a time)
        result, reason = None, None
        while True:
            out = board.outcome()
            if out:
                result, reason = out
                break
            if len(board.moves) >= 400:
                result, reason = "1/2-1/2", "move limit"
                break
            side = 0 if board.white_to_move else 1
            e = engines[side]
            e.send("position startpos moves " + " ".join(board.moves))
            t0 = time.monotonic()
            if period:
                e.send("go wtime %d btime %d movestogo %d" % (clock[0], clock[1], period - made[side] % period))
            else:
                e.send("go wtime %d btime %d winc %d binc %d" % (clock[0], clock[1], inc_ms, inc_ms))
            lines = e.wait_for("bestmove")
            used = (time.monotonic() - t0) * 1000
            clock[side] -= used
            if clock[side] < -args.grace:
                result = "0-1" if side == 0 else "1-0"
                reason = "time forfeit"
                break
            clock[side] += inc_ms
            made[side] += 1
            if period and made[side] % period == 0:
                clock[side] += base_ms
            mv = lines[-1].split()[1]
            try:
                board.push(mv)
            except ValueError:
                result = "0-1" if side == 0 else "1-0"
                reason = "illegal move " + mv
                break
        for e in engines:
            e.close()
    points_white = {"1-0": 1.0, "0-1": 0.0}.get(result, 0.5)
    net_points = points_white if net_white else 1 - points_white
    pgn = '[Event "net vs hand-written"]\n[Round "%d"]\n[White "%s"]\n[Black "%s"]\n[Result "%s"]\n[Termination "%s"]\n\n%s %s\n\n' % (
        index, "net" if net_white else "hand", "hand" if net_white else "net", result, reason,
        " ".join(board.moves), result)
    return net_points, reason, pgn


def elo(points, games):
    if games == 0:
        return 0.0
    s = min(max(points / games, 1e-3), 1 - 1e-3)
    return -400 * math.log10(1 / s - 1)


def report(w, d, l):
    n = w + d + l
    if n == 0:
        return "no games"
    s = (w + 0.5 * d) / n
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * (0 - s) ** 2) / n
    margin = 1.96 * math.sqrt(var / n)
    lo, hi = elo((s - margin) * n, n), elo((s + margin) * n, n)
    return "games %d: +%d =%d -%d, score %.1f%%, Elo %+.0f [%+.0f, %+.0f]" % (n, w, d, l, 100 * s, elo(s * n, n), lo, hi)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--net", default=os.path.join(ROOT, "nnue", "quorlen-nnue.qnn"))
    ap.add_argument("--games", type=int, default=200)
    ap.add_argument("--tc", default="10+0.1")
    ap.add_argument("--jobs", type=int, default=10)
    ap.add_argument("--hash", type=int, default=16)
    ap.add_argument("--pgn", default=None)
    ap.add_argument("--grace", type=int, default=100, help="milliseconds a clock may run below zero")
    ap.add_argument("--opponent", default=None, help="another UCI engine instead of the hand-written quorlen")
    ap.add_argument("--openings", default=OPENINGS, help="PGN file of the starts")
    ap.add_argument("--plies", type=int, default=None, help="plies of each game of --openings taken as its start")
    ap.add_argument("--first", type=int, default=1, help="number of the first game (a later run continues the openings)")
    args = ap.parse_args()
    # The engines run in folders of their own.
    args.engine = os.path.abspath(args.engine)
    if args.opponent:
        args.opponent = os.path.abspath(args.opponent)
    m = re.fullmatch(r"(\d+(?:\.\d+)?)\+(\d+(?:\.\d+)?)", args.tc)
    n = re.fullmatch(r"(\d+)/(\d+(?:\.\d+)?)", args.tc)
    if m:
        args.moves, args.base_ms, args.inc_ms = 0, int(float(m.group(1)) * 1000), int(float(m.group(2)) * 1000)
    elif n and int(n.group(1)) > 0:
        args.moves, args.base_ms, args.inc_ms = int(n.group(1)), int(float(n.group(2)) * 1000), 0
    else:
        sys.exit("time control must look like 10+0.1 (seconds plus increment) or 40/20 (moves in seconds)")
    openings = load_openings(args.openings, args.plies)
    jobs = []
    for i in range(args.first - 1, args.first - 1 + args.games):
        jobs.append((openings[(i // 2) % len(openings)], i % 2 == 0, i + 1))
    w = d = l = 0
    reasons = {}
    lock = threading.Lock()
    pgn_file = open(args.pgn, "w") if args.pgn else None
    print("%d games, %s, %d at once, %d openings" % (args.games, args.tc, args.jobs, len(openings)), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(play_game, args, *j) for j in jobs]
        for f in concurrent.futures.as_completed(futures):
            pts, reason, pgn = f.result()
            with lock:
                if pts == 1:
                    w += 1
                elif pts == 0:
                    l += 1
                else:
                    d += 1
                reasons[reason] = reasons.get(reason, 0) + 1
                if pgn_file:
                    pgn_file.write(pgn)
                    pgn_file.flush()
                if (w + d + l) % 20 == 0:
                    print(report(w, d, l), flush=True)
    print(report(w, d, l))
    print("endings: " + ", ".join("%s %d" % kv for kv in sorted(reasons.items())))


if __name__ == "__main__":
    main()
