#!/usr/bin/env python3
"""Measures the strength of quorlen's levels (Skill Level 0-20) in games under
XBoard against Debian engines and against each other, and fits Elo ratings
to all games at once (maximum likelihood, Fairy-Max anchored at 1940, its
CCRL 40/40 rating as micro-Max 4.8), with 95% intervals.

Each level plays its neighbours one to three levels away and the Debian
engines (and quorlen at full strength) whose rating lies near its own. The
games go to RESULTS (one JSON line a game), so a run can be resumed; the
table of levels, the fit of the UCI_Elo scale and a plot (gnuplot) come last.

  bench/calibrate_levels.py [--engine build/quorlen] [--tc 10+0.1] [--jobs 10]
      [--games 20] [--levels 0-20] [--out bench-levels] [--fit-only]
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "xboard"))
import xbmatch  # noqa: E402

ANCHOR, ANCHOR_ELO = "fairymax", 1940
# First guesses, only to choose each level's opponents.
GUESS = {"fairymax": 1940, "hoichess": 1950, "sjeng": 2100, "phalanx": 2600, "gnuchess": 2700, "full": 2800}


def level_guess(level):
    return 850 + 95 * level


def parse_levels(text):
    out = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        out += list(range(int(a), int(b or a) + 1))
    return out


def pairings(levels, games):
    """(level, opponent, games): neighbours one, two and three levels up, and
    the engines within 350 of the level's guess."""
    plan = []
    for lv in levels:
        for step, share in ((1, 1.0), (2, 0.5), (3, 1 / 3)):
            if lv + step in levels:
                plan.append((lv, "L%d" % (lv + step), max(2, int(games * share) // 2 * 2)))
        for name, elo in GUESS.items():
            if abs(elo - level_guess(lv)) <= 350 and not (name == "full" and lv == 20):
                plan.append((lv, name, games))
    return plan


def job_for(level, opponent, games, first_game, args, base):
    name = "L%02d-%s-%03d" % (level, opponent, first_game)
    job = {"opponent": opponent if opponent in xbmatch.OPPONENTS else "quorlen-" + opponent, "games": games,
           "first_game": first_game, "first_black": False, "opening_index": first_game // 2, "name": name,
           "workdir": os.path.join(base, name), "engine": os.path.abspath(args.engine), "tc": xbmatch.parse_tc(args.tc),
           "ponder": False, "ini": "ht 16\n", "ht": 16, "threads": 1,
           "first_options": "Skill Level=%d" % level}
    if opponent.startswith("L"):
        job["second_options"] = "Skill Level=%s" % opponent[1:]
    return job


def play(args):
    os.makedirs(args.out, exist_ok=True)
    results = os.path.join(args.out, "results.jsonl")
    done = {}
    if os.path.exists(results):
        for line in open(results):
            r = json.loads(line)
            done[r["job"]] = done.get(r["job"], 0) + 1
    jobs = []
    for level, opponent, games in pairings(parse_levels(args.levels), args.games):
        for first in range(0, games, args.per_instance):
            n = min(args.per_instance, games - first)
            j = job_for(level, opponent, n, first, args, os.path.join(args.out, "runs"))
            if done.get(j["name"], 0) < n:
                jobs.append(j)
    random.Random(1).shuffle(jobs)  # long and short games side by side
    print("%d XBoard runs to play" % len(jobs), flush=True)
    lock = threading.Lock()

    def run(job):
        recs = xbmatch.run_instance(job)
        player = "L%d" % int(job["first_options"].split("=")[1])
        opponent = job["name"].split("-")[1]
        with lock, open(results, "a") as f:
            for r in recs:
                if r.get("score") is None:
                    continue
                f.write(json.dumps({"job": job["name"], "a": player, "b": opponent, "score": r["score"],
                                    "colour": r.get("colour"), "end": r.get("end")}) + "\n")
            print("%s: %s" % (job["name"], " ".join(str(r.get("score")) for r in recs)), flush=True)

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(run, jobs))


def fit(games):
    """Ratings of maximum likelihood (draws as half points) with the anchor
    fixed, and their 95% intervals from the curvature at the maximum. Every
    player also gets a tenth of a virtual draw against the anchor, so that a
    player who won or lost every game still gets a finite rating."""
    players = sorted({g["a"] for g in games} | {g["b"] for g in games})
    games = games + [{"a": p, "b": ANCHOR, "score": 0.5, "weight": 0.1} for p in players if p != ANCHOR]
    free = [p for p in players if p != ANCHOR]
    index = {p: i for i, p in enumerate(free)}
    r = {p: (ANCHOR_ELO if p == ANCHOR else 1500.0) for p in players}
    c = math.log(10) / 400
    for _ in range(200):
        grad = [0.0] * len(free)
        hess = [[0.0] * len(free) for _ in free]
        for g in games:
            a, b, s, n = g["a"], g["b"], g["score"], g.get("weight", 1.0)
            p = 1 / (1 + 10 ** ((r[b] - r[a]) / 400))
            w = n * c * c * p * (1 - p)
            for x, sign in ((a, 1), (b, -1)):
                if x in index:
                    grad[index[x]] += n * sign * c * (s - p)
            for x in (a, b):
                for y in (a, b):
                    if x in index and y in index:
                        hess[index[x]][index[y]] -= w * (1 if x == y else -1)
        step = solve([[-v for v in row] for row in hess], grad)
        for p, i in index.items():
            r[p] += max(-200, min(200, step[i]))
        if max(abs(v) for v in step) < 1e-3:
            break
    cov = invert([[-v for v in row] for row in hess])
    ci = {p: (1.96 * math.sqrt(max(cov[i][i], 0)) if p in index else 0.0) for p, i in
          list(index.items()) + [(ANCHOR, -1)]}
    return r, ci


def solve(m, v):
    n = len(v)
    a = [row[:] + [v[i]] for i, row in enumerate(m)]
    for col in range(n):
        piv = max(range(col, n), key=lambda k: abs(a[k][col]))
        a[col], a[piv] = a[piv], a[col]
        if abs(a[col][col]) < 1e-12:
            continue
        for k in range(n):
            if k != col:
                f = a[k][col] / a[col][col]
                a[k] = [x - f * y for x, y in zip(a[k], a[col])]
    return [a[i][n] / a[i][i] if abs(a[i][i]) > 1e-12 else 0.0 for i in range(n)]


def invert(m):
    n = len(m)
    return list(zip(*[solve(m, [1.0 if i == j else 0.0 for i in range(n)]) for j in range(n)])) if n else []


def report(args):
    games = [json.loads(l) for l in open(os.path.join(args.out, "results.jsonl"))]
    r, ci = fit(games)
    levels = sorted((int(p[1:]), p) for p in r if p.startswith("L"))
    played = {}
    for g in games:
        for p in (g["a"], g["b"]):
            played[p] = played.get(p, 0) + 1
    # the UCI_Elo scale: the measured ratings made non-decreasing (pooled where they dip)
    scale = monotone([r[p] for _, p in levels])
    print("| level | games | measured Elo | 95% interval | UCI_Elo scale | scale - measured |")
    print("|---|---|---|---|---|---|")
    for (lv, p), s in zip(levels, scale):
        print("| %d | %d | %.0f | +-%.0f | %.0f | %+.0f |" % (lv, played[p], r[p], ci[p], s, s - r[p]))
    print()
    print("| engine | games | Elo | 95% interval |")
    print("|---|---|---|---|")
    for p in sorted(r, key=lambda x: -r[x]):
        if not p.startswith("L"):
            print("| %s | %d | %.0f | +-%.0f |" % (p, played[p], r[p], ci[p]))
    print("\nscale for the engine: {%s}" % ", ".join("%d" % round(s) for s in scale))
    data = os.path.join(args.out, "levels.dat")
    with open(data, "w") as f:
        for (lv, p), s in zip(levels, scale):
            f.write("%d %.1f %.1f %.1f\n" % (lv, r[p], ci[p], s))
    plot = os.path.join(args.out, "levels.png")
    gp = ("set terminal png size 900,600 noenhanced; set output '%s'; set xlabel 'Skill Level'; set ylabel 'Elo';"
          "set key left top; set grid; set xrange [-0.5:20.5];"
          "plot '%s' using 1:2:3 with yerrorbars title 'measured (95%% interval)',"
          " '' using 1:4 with lines title 'UCI_Elo scale'" % (plot, data))
    try:
        subprocess.run(["gnuplot", "-e", gp], check=True)
        print("plot:", plot)
    except (OSError, subprocess.CalledProcessError) as e:
        print("no plot (gnuplot: %s)" % e)


def monotone(values):
    """Pool-adjacent-violators: the non-decreasing sequence nearest to values."""
    blocks = []
    for v in values:
        blocks.append([v, 1])
        while len(blocks) > 1 and blocks[-2][0] > blocks[-1][0]:
            v2, n2 = blocks.pop()
            v1, n1 = blocks.pop()
            blocks.append([(v1 * n1 + v2 * n2) / (n1 + n2), n1 + n2])
    out = []
    for v, n in blocks:
        out += [v] * n
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=os.path.join(HERE, "..", "build", "quorlen"))
    ap.add_argument("--tc", default="10+0.1")
    ap.add_argument("--jobs", type=int, default=10)
    ap.add_argument("--games", type=int, default=20, help="games of each pairing")
    ap.add_argument("--per-instance", type=int, default=10)
    ap.add_argument("--levels", default="0-20")
    ap.add_argument("--out", default="bench-levels")
    ap.add_argument("--fit-only", action="store_true")
    args = ap.parse_args()
    xbmatch.install_signal_handlers()
    if not args.fit_only:
        play(args)
    report(args)


if __name__ == "__main__":
    main()
