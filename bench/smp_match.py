#!/usr/bin/env python3
"""What the parallel search is worth in play: quorlen with several threads
against quorlen with fewer (one unless --opponent-threads says otherwise),
under XBoard in a private virtual display, each opening of
tests/xboard/openings.pgn played with both colours.

  bench/smp_match.py [--engine build/quorlen] [--games 20] [--threads 8] [--opponent-threads 1] [--tc 40/60]

Prints the games won, drawn and lost by the threaded engine, its score, the
Elo difference it implies with its 95% margin, and the mean search depth of
each side (from the depths XBoard records with the moves). Ponder is off, so
the two engines never think at the same time: run it on as many free cores
as the threaded engine has threads (taskset -c 6-14 bench/smp_match.py).
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OPENINGS = os.path.join(ROOT, "tests", "xboard", "openings.pgn")
EXTRA_PATH = "/usr/games"


def which(prog):
    return shutil.which(prog, path=os.environ.get("PATH", "") + os.pathsep + EXTRA_PATH)


def tc_args(tc):
    """'40/60' = 40 moves in 60 s, '60+1' = 60 s plus 1 s a move."""
    m = re.fullmatch(r"(\d+)/(\d+)", tc)
    if m:
        base = int(m.group(2))
        return ["-mps", m.group(1), "-tc", "%d:%02d" % (base // 60, base % 60), "-inc", "-1"]
    m = re.fullmatch(r"(\d+)\+([\d.]+)", tc)
    if m:
        base = int(m.group(1))
        return ["-tc", "%d:%02d" % (base // 60, base % 60), "-inc", m.group(2)]
    sys.exit("time control must look like 40/60 or 60+1: %r" % tc)


def engine_dir(root, name, ht):
    d = os.path.join(root, name)
    os.makedirs(os.path.join(d, "log"))
    with open(os.path.join(d, "quorlen.ini"), "w") as f:
        f.write("ht %d\nbook off\n" % ht)
    return d


def start_display(logfile):
    """An Xvfb on a display number of its own choosing."""
    r, w = os.pipe()
    log = open(logfile, "w")
    proc = subprocess.Popen([which("Xvfb"), "-displayfd", str(w), "-nolisten", "tcp",
                             "-screen", "0", "1280x1024x24"], pass_fds=(w,),
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(w)
    text = b""
    while b"\n" not in text:
        chunk = os.read(r, 64)
        if not chunk:
            break
        text += chunk
    os.close(r)
    if not text.strip().isdigit():
        proc.kill()
        sys.exit("Xvfb did not start; see %s" % logfile)
    return proc, ":" + text.decode().strip()


def play(args, root, first_index, games):
    """One XBoard run of `games` games; returns the text of its PGN file."""
    with open(OPENINGS) as f:
        openings = [g.strip() for g in re.split(r"(?m)^(?=\[Event )", f.read()) if g.strip()]
    ofile = os.path.join(root, "openings%d.pgn" % first_index)
    with open(ofile, "w") as f:
        for i in range((games + 1) // 2):
            f.write(openings[(first_index + i) % len(openings)] + "\n\n")
    engine = os.path.realpath(args.engine)
    many, few = "quorlen-%dt" % args.threads, "quorlen-%dt" % args.opponent_threads
    pgn = os.path.join(root, "games%d.pgn" % first_index)
    cmd = [which("xboard"),
           "-fcp", "%s mt %d" % (engine, args.threads), "-fd", engine_dir(root, "many%d" % first_index, args.ht),
           # XBoard sends one "cores" to both engines, and quorlen takes it over its
           # own thread count: the engine with fewer threads does not see it.
           "-scp", "sh -c \"grep --line-buffered -v '^cores ' | '%s' mt %d\"" % (engine, args.opponent_threads),
           "-sd", engine_dir(root, "one%d" % first_index, args.ht),
           "-fn", many, "-sn", few, "-mg", str(games), "-sgf", pgn,
           "-lgf", ofile, "-lgi", "-2", "-td", "0", "-pgnExtendedInfo", "true",
           "-xexit", "-autoCallFlag", "true", "-ponderNextMove", "false", "-saveSettingsOnExit", "false",
           "-matchPause", "1000", "-soundProgram", "", "-popupMoveErrors", "false",
           "-defaultHashSize", str(args.ht + 8), "-smpCores", str(args.threads)] + tc_args(args.tc)
    home = os.path.join(root, "home")
    os.makedirs(home, exist_ok=True)
    display, name = start_display(os.path.join(root, "xvfb%d.log" % first_index))
    env = dict(os.environ, DISPLAY=name, HOME=home, LC_ALL="C",
               PATH=os.environ.get("PATH", "") + os.pathsep + EXTRA_PATH)
    try:
        with open(os.path.join(root, "xboard%d.out" % first_index), "w") as out:
            subprocess.run(cmd, cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT, timeout=games * 3600)
    finally:
        display.terminate()
        display.wait()
    with open(pgn, errors="replace") as f:
        return f.read()


def tally(text, many):
    """Results from the threaded engine's side, and each side's searched depths."""
    score = {"win": 0, "draw": 0, "loss": 0, "unfinished": 0}
    depths = {"many": [], "one": []}
    for game in re.split(r"(?m)^(?=\[Event )", text):
        tags = dict(re.findall(r'(?m)^\[(\w+) "(.*)"\]', game))
        if "Result" not in tags:
            continue
        white_many = tags.get("White") == many
        result = tags["Result"]
        if result == "1/2-1/2":
            score["draw"] += 1
        elif result in ("1-0", "0-1"):
            score["win" if (result == "1-0") == white_many else "loss"] += 1
        else:
            score["unfinished"] += 1
        body = "\n".join(l for l in game.splitlines() if not l.startswith("["))
        # an engine's move carries {score/depth time}; the opening's moves carry none
        white_to_move, white_moved = True, True
        for number, comment, word in re.findall(r"(\d+\.+)|(\{[^}]*\})|([^\s{}]+)", body):
            if number:
                white_to_move = not number.endswith("...")
            elif comment:
                m = re.match(r"\{[-+]?[\d.]+/(\d+)", comment)
                if m:
                    depths["many" if white_moved == white_many else "one"].append(int(m.group(1)))
            elif word not in ("1-0", "0-1", "1/2-1/2", "*"):
                white_moved = white_to_move
                white_to_move = not white_to_move
    return score, depths


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(ROOT, "build", "quorlen"))
    ap.add_argument("--games", type=int, default=20)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--opponent-threads", type=int, default=1)
    ap.add_argument("--tc", default="40/60")
    ap.add_argument("--ht", type=int, default=64, help="hash table of each engine (MB)")
    ap.add_argument("--per-xboard", type=int, default=10, help="games per XBoard run")
    ap.add_argument("--out", help="keep the games and logs in this directory")
    args = ap.parse_args()
    for tool in ("xboard", "Xvfb"):
        if not which(tool):
            subprocess.run([os.path.join(ROOT, "tests", "xboard", "ensure_tools.sh")], check=True)
            break
    root = args.out or tempfile.mkdtemp(prefix="quorlen-smp-match-")
    os.makedirs(root, exist_ok=True)
    many = "quorlen-%dt" % args.threads
    text = ""
    done = 0
    while done < args.games:
        n = min(args.per_xboard, args.games - done)
        n += n % 2  # both colours of each opening
        text += play(args, root, done // 2, n) + "\n"
        done += n
    score, depths = tally(text, many)
    played = score["win"] + score["draw"] + score["loss"]
    few = "quorlen-%dt" % args.opponent_threads
    print("%s against %s, %s, %d games" % (many, few, args.tc, played))
    print("wins %d  draws %d  losses %d  unfinished %d" % (score["win"], score["draw"], score["loss"],
                                                        score["unfinished"]))
    if played:
        s = (score["win"] + 0.5 * score["draw"]) / played
        # per-game deviation of the score, for the 95% margin
        var = (score["win"] * (1 - s) ** 2 + score["draw"] * (0.5 - s) ** 2 + score["loss"] * s ** 2) / played
        margin = 1.96 * math.sqrt(var / played)
        def elo(x):
            x = min(max(x, 0.001), 0.999)
            return -400 * math.log10(1 / x - 1)
        print("score %.1f%%  Elo %+.0f (95%%: %+.0f to %+.0f)" % (100 * s, elo(s), elo(s - margin), elo(s + margin)))
    for side, name in (("many", many), ("one", few)):
        d = depths[side]
        if d:
            print("mean depth %s %.1f over %d moves" % (name, sum(d) / len(d), len(d)))
    if not args.out:
        shutil.rmtree(root, ignore_errors=True)
    else:
        print("games in %s" % root)


if __name__ == "__main__":
    main()
