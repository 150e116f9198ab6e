#!/usr/bin/env python3
"""Plays quorlen against Debian engines under XBoard, each XBoard in a private
virtual display, and checks every game for illegal moves, forfeits, crashes
and protocol errors.

Used as a library by run_games.py and as the command behind bench/match.sh and
bench/soak.sh:

  xbmatch.py --engine build/quorlen --opponent fairymax:30 --opponent phalanx:20 \
             --tc 40/60 --jobs 6 [--ponder] [--threads 8] [--uci]

With --uci quorlen plays in UCI mode through polyglot. UCI opponents (toga2,
gnuchess -u, stockfish) always play through polyglot.

With --wine PREFIX the engine is a Windows build (quorlen.exe), run by Wine
in that prefix as a Linux XBoard runs it. With --own-folder XBoard starts it
in a folder without quorlen.ini, so that it takes quorlen.ini, book.dat and
the bitbases from beside its executable; the games start from the standard
position, and a run in which it did not load its bitbases or never played
from its book is a fault.
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

HERE = os.path.dirname(os.path.abspath(__file__))
OPENINGS = os.path.join(HERE, "openings.pgn")
EXTRA_PATH = "/usr/games"

# Opponents: command line, and the string XBoard sends when the opponent is an
# engine ("computer" by default). fairymax 5.0b segfaults on "computer" about
# every other time and phalanx answers it with "Illegal move: computer".
OPPONENTS = {
    "fairymax": {"cmd": ["fairymax"], "computer": ""},
    "phalanx": {"cmd": ["phalanx", "-l-"], "computer": ""},
    "sjeng": {"cmd": ["sjeng"], "computer": None},
    "hoichess": {"cmd": ["hoichess", "-x"], "computer": None},
    "toga2": {"cmd": ["toga2"], "computer": None, "uci": True},
    "gnuchess": {"cmd": ["gnuchess", "-u"], "computer": None, "uci": True},
    "stockfish": {"cmd": ["stockfish"], "computer": None, "uci": True},
    # Fairy-Stockfish speaks xboard after "xboard" and plays fischerandom, but
    # reads castling there only as the king taking its rook (Debian's 11.1
    # answers O-O with an error and waits): XBoard is told to send it so.
    "fairy-stockfish": {"cmd": ["fairy-stockfish"], "computer": None, "features": "oocastle=0"},
}
# Debian package of each opponent's program, where the names differ.
PACKAGES = {"toga2": "toga2", "gnuchess": "gnuchess", "stockfish": "stockfish",
            "fairy-stockfish": "fairy-stockfish"}

# Error replies that XBoard itself accepts from an engine that lacks an
# optional command; only tolerated from the opponents.
OPTIONAL_COMMANDS = ("name", "rating", "?", "result", "board", "bk", "computer",
                     "variant", "hint", "random", "depth", "accepted", "memory",
                     "draw", "time", "otim", "easy", "hard", "post", "nopost")

TRAFFIC = re.compile(r"^(\d+) ([<>])(first|second)\s*: ?(.*)$")
# XBoard's own complaints in its debug file (lines that are not engine traffic).
XBOARD_COMPLAINT = re.compile(
    r"Illegal move|Forfeit|False (win|draw|illegal)|exited unexpectedly|"
    r"Error (reading|writing)|Failed to start|program exits")
# Fatal messages on XBoard's standard error (the engines write there too).
STDERR_FAULT = re.compile(
    r"AddressSanitizer|LeakSanitizer|ThreadSanitizer|UndefinedBehaviorSanitizer|"
    r"runtime error:|Segmentation fault|terminate called|Assertion .* failed|"
    r"core dumped|stack smashing|double free|exited unexpectedly|Error (reading|writing)|"
    r"child terminated with signal")
# What polyglot says when the engine it runs dies.
POLYGLOT_CHILD_DIED = re.compile(r"child terminated with signal (\d+)|child exited with status (\d+)")
# A side that prints nothing for this long before losing on time had stalled.
STALL_MS = 3000


# Every XBoard and Xvfb still running, so that a signal can take them all down.
_live = {}
_live_lock = threading.Lock()


def _track(proc):
    with _live_lock:
        _live[proc.pid] = proc


def _untrack(proc):
    with _live_lock:
        _live.pop(proc.pid, None)


def cleanup_all():
    with _live_lock:
        procs = list(_live.values())
    for p in procs:
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except OSError:
            pass


def install_signal_handlers():
    """On SIGTERM, SIGINT or SIGHUP: kill every session started here, then exit."""
    def handler(signum, frame):
        cleanup_all()
        os._exit(128 + signum)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, handler)


def which(prog):
    path = os.environ.get("PATH", "") + os.pathsep + EXTRA_PATH
    return shutil.which(prog, path=path)


def parse_tc(text):
    """'40/30' = 40 moves in 30 s, '60+1' = 60 s plus 1 s a move, '40/1:30'."""
    def seconds(s):
        if ":" in s:
            m, sec = s.split(":", 1)
            return int(m) * 60 + float(sec)
        return float(s)
    m = re.fullmatch(r"(\d+)/([\d.:]+)", text)
    if m:
        return {"mps": int(m.group(1)), "base": seconds(m.group(2)), "inc": None}
    m = re.fullmatch(r"([\d.:]+)\+([\d.]+)", text)
    if m:
        return {"mps": 0, "base": seconds(m.group(1)), "inc": float(m.group(2))}
    raise ValueError("time control must look like 40/30 or 60+1: %r" % text)


def tc_args(tc):
    base = tc["base"]
    clock = "%d:%02d" % (int(base) // 60, int(base) % 60)
    if tc["inc"] is None:
        return ["-mps", str(tc["mps"]), "-tc", clock, "-inc", "-1"]
    inc = tc["inc"]
    return ["-tc", clock, "-inc", ("%g" % inc)]


def game_time_limit(tc):
    """Wall-clock bound for one game: both clocks used up over 200 moves."""
    moves = 200
    if tc["inc"] is None:
        sessions = -(-moves // tc["mps"])
        per_side = sessions * tc["base"]
    else:
        per_side = tc["base"] + moves * tc["inc"]
    return 2 * per_side + 60


class VirtualDisplay:
    """An Xvfb server on a display number it picks itself (-displayfd), so that
    parallel runs never collide."""

    def __init__(self, logfile):
        self.logfile = logfile
        self.proc = None
        self.display = None

    def __enter__(self):
        xvfb = which("Xvfb")
        if not xvfb:
            raise RuntimeError("Xvfb not found (Debian package xvfb)")
        r, w = os.pipe()
        log = open(self.logfile, "w")
        self.proc = subprocess.Popen(
            [xvfb, "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            start_new_session=True)
        _track(self.proc)
        os.close(w)
        log.close()
        text = b""
        deadline = time.time() + 60
        while b"\n" not in text and time.time() < deadline:
            ready, _, _ = select.select([r], [], [], 1.0)
            if ready:
                chunk = os.read(r, 64)
                if not chunk:
                    break
                text += chunk
            elif self.proc.poll() is not None:
                break
        os.close(r)
        if not text.strip().isdigit():
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start; see %s" % self.logfile)
        self.display = ":" + text.decode().strip()
        return self

    def __exit__(self, *exc):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            _untrack(self.proc)
        return False


def session_members(sid):
    """Processes of the session started for one XBoard (engines included)."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) == sid:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                pids.append((int(entry), cmd))
        except (OSError, ValueError, IndexError):
            continue
    return pids


def kill_session(sid, grace):
    """Waits up to grace seconds for the session to empty, then kills what is left;
    returns the command lines of the processes that had to be killed."""
    deadline = time.time() + grace
    left = session_members(sid)
    while left and time.time() < deadline:
        time.sleep(0.2)
        left = session_members(sid)
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return [cmd for _, cmd in left]


# ---------------------------------------------------------------- PGN


def parse_pgn(path):
    games = []
    if not os.path.exists(path):
        return games
    with open(path, errors="replace") as f:
        text = f.read()
    for chunk in re.split(r"(?m)^(?=\[Event )", text):
        if not chunk.strip():
            continue
        tags = dict(re.findall(r'(?m)^\[(\w+) "(.*)"\]\s*$', chunk))
        movetext = "\n".join(l for l in chunk.splitlines() if not l.startswith("["))
        flat = " ".join(movetext.split())
        m = re.search(r"(?:\{([^{}]*)\}\s*)?(1-0|0-1|1/2-1/2|\*)\s*$", flat)
        result = m.group(2) if m else tags.get("Result", "*")
        termination = (m.group(1) or "").strip() if m else ""
        body = flat[:m.start()] if m else flat
        body = re.sub(r"\{[^{}]*\}", " ", body)
        body = re.sub(r"\d+\.(\.\.)?", " ", body)
        plies = len([t for t in body.split() if re.match(r"[A-Za-z]", t)])
        games.append({"tags": tags, "result": result, "termination": termination,
                      "plies": plies, "pgn": chunk.strip()})
    return games


def classify_termination(result, termination):
    """Kind of game end: 'normal', or the fault that ended it."""
    t = termination.lower()
    if result == "*":
        return "unfinished"
    if "on time" in t or "flag" in t or "time forfeit" in t:
        return "forfeit"
    if re.search(r"illegal|invalid move", t):
        return "illegal"
    if "false" in t and "claim" in t:
        return "false claim"
    if re.search(r"exited|error|crash|terminat|connection|killed|died|stalled|exits in", t):
        return "crash"
    if re.search(r"xboard exit|abort|adjourn", t):
        return "unfinished"
    return "normal"


# ---------------------------------------------------------------- debug log


def split_debug(path):
    """Debug lines per game: the lines before the second "New game" belong to
    the first game, and so on."""
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    segments = [[]]
    seen_game = False
    for line in lines:
        if line.startswith("New game ("):
            if seen_game:
                segments.append([])
            seen_game = True
        segments[-1].append(line)
    return segments if seen_game else ([lines] if lines else [])


def first_stamp(lines):
    """Time stamp (ms) of the first engine traffic of a game's debug lines."""
    for line in lines:
        if line.startswith("New game ("):
            break
    else:
        return None
    seen = False
    for line in lines:
        seen = seen or line.startswith("New game (")
        m = TRAFFIC.match(line) if seen else None
        if m:
            return int(m.group(1))
    return None


def check_segment(lines):
    """Issues and statistics found in the debug lines of one game."""
    issues = []   # (who, kind, detail)
    stats = {"ponder": 0, "hits": 0, "misses": 0, "moves": 0, "min_clock": None,
             "colour": None, "pings": set(), "pongs": set(), "late_pings": set(), "memory": 0, "cores": 0}
    name_words = set()
    last_out = {"first": None, "second": None}
    flagged = {}   # colour -> stamp of the result XBoard sent for a loss on time
    for line in lines:
        m = re.match(r"^New game \(\d+\): .*\((w|b)\)\s*$", line)
        if m:
            stats["colour"] = "white" if m.group(1) == "w" else "black"
        m = TRAFFIC.match(line)
        if not m:
            # Game ends are judged from the saved game instead.
            if XBOARD_COMPLAINT.search(line) and not line.startswith(("GameEnds(", "GE(")):
                issues.append(("xboard", "xboard", line.strip()))
            continue
        stamp, direction, who, text = m.groups()
        text = text.rstrip()
        if direction == "<" and not flagged:
            last_out[who] = int(stamp)
        elif text.startswith("result ") and "on time" in text and not flagged:
            named = "white" if "White" in text else "black"
            # "Black wins on time" and "White loses on time" both flag White.
            loser = ({"white": "black", "black": "white"}[named] if "wins" in text else named)
            flagged[loser] = int(stamp)
        if who == "first" and direction == ">":
            words = text.split()
            rm = re.match(r"result (1-0|0-1|1/2-1/2|\*)\s*(?:\{(.*)\})?", text)
            if rm and "result" not in stats:
                stats["result"] = (rm.group(1), (rm.group(2) or "").strip())
            if len(words) == 2 and words[0] in ("ping", "memory", "cores"):
                if words[0] == "ping":
                    stats["pings"].add(words[1])
                    if "result" in stats:
                        stats["late_pings"].add(words[1])
                else:
                    stats[words[0]] += 1
            if words and words[0] == "name":
                # The engine takes one word after "name"; the rest come back as
                # unknown commands.
                name_words = set(words[2:])
            elif len(words) == 2 and words[0] == "time" and words[1].lstrip("-").isdigit():
                cs = int(words[1])
                if stats["min_clock"] is None or cs < stats["min_clock"]:
                    stats["min_clock"] = cs
            continue
        if direction != "<":
            continue
        who_name = "quorlen" if who == "first" else "opponent"
        if STDERR_FAULT.search(text):
            issues.append((who_name, "crash", text))
            continue
        if text.startswith("tellusererror"):
            issues.append((who_name, "protocol", text))
            continue
        if text.startswith("Error") or text.startswith("Illegal move"):
            if who == "first":
                em = re.match(r"Error \(unknown command\): (\S+)$", text)
                if em and em.group(1) in name_words:
                    name_words.discard(em.group(1))
                    continue
            else:
                em = re.match(r"Error \([^)]*\): (\S+)", text)
                if em and em.group(1) in OPTIONAL_COMMANDS:
                    continue
            issues.append((who_name, "protocol", text))
        if who == "first":
            if text.startswith("pong "):
                stats["pongs"].add(text.split()[1] if len(text.split()) > 1 else "")
            if text.startswith("# pondering after move"):
                stats["ponder"] += 1
            elif text == "# ponder hit":
                stats["hits"] += 1
            elif text == "# ponder miss":
                stats["misses"] += 1
            elif re.match(r"move \S+$", text):
                stats["moves"] += 1
    # Silent for a long time before the flag fell: a stall, not a slow move.
    for colour, when in flagged.items():
        engine = "first" if colour == stats["colour"] else "second"
        quiet = when - (last_out[engine] or 0)
        if last_out[engine] is not None and quiet >= STALL_MS:
            issues.append(("quorlen" if engine == "first" else "opponent", "stall",
                           "no output for %.1f s before losing on time" % (quiet / 1000.0)))
    return issues, stats


# ---------------------------------------------------------------- one XBoard


# Wine without its .NET and HTML installers and without menu entries in the
# user's home.
WINE_DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


def wine_command(engine, prefix):
    """The command that runs a Windows engine under Wine in the given prefix;
    a console program needs no display."""
    return ["env", "-u", "DISPLAY", "WINEPREFIX=" + os.path.abspath(prefix), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=" + WINE_DLL_OVERRIDES, which("wine") or "wine", engine]


def own_folder_issues(workdir, uci):
    """Whether the engine loaded the bitbases of its folder and played from its
    book: its own lines are in XBoard's debug file, or under polyglot in polyglot's log."""
    if uci:
        path, mark = os.path.join(workdir, "quorlen-polyglot.log"), re.compile(r"Engine->Adapter: (?:info string )?(.*)$")
    else:
        path, mark = os.path.join(workdir, "xboard.log"), re.compile(r"^\d+ <first\s*: (.*)$")
    said = []
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            said = [m.group(1).strip() for m in map(mark.search, f) if m]
    # after the handshake the engine's own lines are comments
    said = [l[1:].strip() if l.startswith("#") else l for l in said]
    issues = []
    if any(l.startswith("EgbbProbe not Loaded") for l in said) or not any(l.startswith("loading_time") for l in said):
        issues.append(("quorlen", "setup", "did not load the bitbases of its folder"))
    if not any(re.match(r"^Move +Played", l) for l in said):
        issues.append(("quorlen", "setup", "never played from its book"))
    return issues


def write_launcher(workdir, engine):
    """Starts the engine (a path or a command list) and records its exit status,
    which XBoard does not report."""
    path = os.path.join(workdir, "quorlen.sh")
    status = os.path.join(workdir, "engine_exit.txt")
    errors = os.path.join(workdir, "engine_stderr.txt")
    q = lambda s: "'" + s.replace("'", "'\\''") + "'"
    with open(path, "w") as f:
        words = [engine] if isinstance(engine, str) else list(engine)
        # Standard error goes to a file, so that a report written at exit is kept.
        # The exit time tells in which game the engine ended.
        f.write("#!/bin/sh\n%s \"$@\" 2>> %s\nrc=$?\necho \"$rc $(date +%%s.%%N)\" >> %s\nexit $rc\n"
                % (" ".join(q(w) for w in words), q(errors), q(status)))
    os.chmod(path, 0o755)
    return path, status, errors


def write_polyglot_ini(path, engine_dir, command, log, options):
    """An ini that makes polyglot run a UCI engine for XBoard; returns XBoard's command for it."""
    with open(path, "w") as f:
        f.write("[PolyGlot]\nEngineDir = %s\nEngineCommand = %s\nLog = true\nLogFile = %s\n"
                "Book = false\nResign = false\n[Engine]\n" % (engine_dir, command, log))
        for name, value in options:
            f.write("%s = %s\n" % (name, value))
    return "%s %s" % (which("polyglot"), path)


def write_openings(path, first_index, count):
    """An opening file holding `count` openings starting at `first_index` (cyclic)."""
    with open(OPENINGS) as f:
        games = [g.strip() for g in re.split(r"(?m)^(?=\[Event )", f.read()) if g.strip()]
    with open(path, "w") as f:
        for i in range(count):
            f.write(games[(first_index + i) % len(games)] + "\n\n")


def chess960_position(n):
    """Chess960 start position number n (0..959) as FEN, in the usual
    numbering (518 is the standard start); castling by file letters."""
    rank = [None] * 8
    n, b = divmod(n, 4)
    rank[2 * b + 1] = "b"
    n, b = divmod(n, 4)
    rank[2 * b] = "b"
    n, q = divmod(n, 6)
    free = [i for i in range(8) if rank[i] is None]
    rank[free[q]] = "q"
    knights = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)][n]
    free = [i for i in range(8) if rank[i] is None]
    for k in knights:
        rank[free[k]] = "n"
    free = [i for i in range(8) if rank[i] is None]
    for i, man in zip(free, "rkr"):
        rank[i] = man
    back = "".join(rank)
    rooks = "".join("abcdefgh"[i] for i in reversed(free[::2]))
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s%s - 0 1" % (back, back.upper(), rooks.upper(), rooks)


# Start positions of fischerandom games: spread over the numbering, the
# king on every file it can stand on (b to g), rooks beside it and apart.
CHESS960_STARTS = [0, 518, 959, 100, 255, 300, 421, 600, 737, 845, 2, 181, 389, 478, 666, 902, 7, 333, 512, 881]


def write_positions(path, first_index, count):
    """A position file of `count` Chess960 starts from `first_index` (cyclic)."""
    with open(path, "w") as f:
        for i in range(count):
            f.write(chess960_position(CHESS960_STARTS[(first_index + i) % len(CHESS960_STARTS)]) + "\n")


OPPONENT_DEAD_WAIT = 60  # seconds: a dead side's clock of 40/20 runs out first


def opponent_died(out, launcher):
    """Whether polyglot reported in XBoard's output that the opponent died."""
    try:
        with open(out, errors="replace") as f:
            return any(POLYGLOT_CHILD_DIED.search(l) and launcher not in l for l in f)
    except OSError:
        return False


def program_named(text):
    """The side XBoard names in a message ("... second chess program"), or None;
    quorlen is always the first."""
    if re.search(r"\bsecond chess program\b", text):
        return "opponent"
    if re.search(r"\bfirst chess program\b", text):
        return "quorlen"
    return None


def stop_xboard(proc):
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def run_instance(job):
    """Runs one XBoard for job['games'] games and returns one record per game."""
    workdir = job["workdir"]
    os.makedirs(workdir, exist_ok=True)
    run = os.path.join(workdir, "run")
    opp = os.path.join(workdir, "opponent")
    home = os.path.join(workdir, "home")
    for d in (run, os.path.join(run, "log"), opp, home):
        os.makedirs(d, exist_ok=True)
    # Without an ini here, the engine takes the one beside its executable.
    if not job.get("own_folder"):
        with open(os.path.join(run, "quorlen.ini"), "w") as f:
            f.write(job["ini"])
    if job.get("book"):
        shutil.copy(job["book"], os.path.join(run, "book.dat"))
    launcher, status_file, stderr_file = write_launcher(workdir, job["engine"])
    opponent = OPPONENTS.get(job["opponent"]) or {"cmd": [job["engine"]], "computer": None, "quorlen": True}
    if opponent.get("quorlen"):
        # quorlen itself as the opponent (another level, or full strength)
        with open(os.path.join(opp, "quorlen.ini"), "w") as f:
            f.write("ht 16\n")
    opp_cmd = " ".join([which(opponent["cmd"][0])] + opponent["cmd"][1:])
    if opponent.get("uci"):
        opp_cmd = write_polyglot_ini(os.path.join(workdir, "opponent.ini"), opp, opp_cmd,
                                     os.path.join(workdir, "opponent-polyglot.log"),
                                     [("Hash", 16), ("Threads", 1)])
        # XBoard's cores and memory are quorlen's; polyglot would pass them on
        # and give the opponent quorlen's threads and table.
        opp_cmd = "sh -c \"grep --line-buffered -v -E '^(cores|memory) ' | %s\"" % opp_cmd
    first_cmd = launcher
    if job.get("uci"):
        threads = int((re.search(r"(?m)^mt (\d+)", job["ini"]) or [0, 1])[1])
        ht = int((re.search(r"(?m)^ht (\d+)", job["ini"]) or [0, 16])[1])
        first_cmd = write_polyglot_ini(os.path.join(workdir, "polyglot-quorlen.ini"), run, launcher,
                                       os.path.join(workdir, "quorlen-polyglot.log"),
                                       [("Hash", ht), ("Threads", threads),
                                        ("OwnBook", "true" if job.get("own_folder") else "false")])
    pgn = os.path.join(workdir, "games.pgn")
    debug = os.path.join(workdir, "xboard.log")
    out = os.path.join(workdir, "xboard.out")
    for p in (pgn, debug, out, status_file, stderr_file):
        if os.path.exists(p):
            os.remove(p)
    games = job["games"]
    cmd = [which("xboard"),
           "-fcp", first_cmd, "-fd", run, "-scp", opp_cmd, "-sd", opp,
           "-fn", "quorlen", "-sn", job["opponent"],
           "-mg", str(games), "-sgf", pgn, "-debug", "-nameOfDebugFile", debug,
           "-xexit", "-autoCallFlag", "true", "-testClaims", "true",
           "-ponderNextMove", "true" if job["ponder"] else "false",
           "-saveSettingsOnExit", "false", "-matchPause", "1000",
           "-firstPlaysBlack", "true" if job["first_black"] else "false",
           "-soundProgram", "", "-soundMove", "", "-popupMoveErrors", "false",
           # XBoard sends these as memory and cores, which quorlen takes over its
           # quorlen.ini: a little more than the hash table keeps its size
           "-defaultHashSize", str(job.get("ht", 8) + 8), "-smpCores", str(job.get("threads", 1))]
    if opponent["computer"] is not None:
        cmd += ["-secondComputerString", opponent["computer"]]
    # engine options XBoard sets from its dialog ("Skill Level=5,MultiPV=1")
    if job.get("first_options"):
        cmd += ["-firstOptions", job["first_options"]]
    if job.get("second_options"):
        cmd += ["-secondOptions", job["second_options"]]
    if opponent.get("features"):
        cmd += ["-secondFeatures", opponent["features"]]
    cmd += tc_args(job["tc"])
    if job.get("strict"):
        # The engines must claim mates and draws themselves; XBoard only checks.
        cmd += ["-checkMates", "false", "-materialDraws", "false", "-trivialDraws", "false",
                "-ruleMoves", "0", "-repeatsToDraw", "0"]
    if job.get("variant"):
        cmd += ["-variant", job["variant"]]
    if job.get("variant") == "fischerandom":
        # each start position twice, the engines changing colours
        pfile = os.path.join(workdir, "positions.fen")
        write_positions(pfile, job.get("opening_index") or 0, (games + 1) // 2)
        cmd += ["-lpf", pfile, "-lpi", "-2"]
    elif job.get("opening_index") is not None and not job.get("own_folder"):
        ofile = os.path.join(workdir, "openings.pgn")
        write_openings(ofile, job["opening_index"], (games + 1) // 2)
        cmd += ["-lgf", ofile, "-lgi", "-2", "-td", "0"]
    limit = job.get("timeout") or (games * game_time_limit(job["tc"]) + 60)
    env = dict(os.environ)
    env.update({"HOME": home, "LC_ALL": "C", "LANG": "C", "LANGUAGE": "C",
                "PATH": env.get("PATH", "") + os.pathsep + EXTRA_PATH})
    instance_issues = []   # (who, kind, detail)
    watchdog = False
    started = time.time()
    try:
        with VirtualDisplay(os.path.join(workdir, "xvfb.log")) as disp:
            env["DISPLAY"] = disp.display
            with open(out, "w") as outf:
                proc = subprocess.Popen(cmd, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=outf, stderr=subprocess.STDOUT,
                                        start_new_session=True)
                _track(proc)
                try:
                    # XBoard may wait for ever on an opponent that died under
                    # polyglot: once it has had time to end the game, it is
                    # stopped, and the games left go to a new XBoard.
                    deadline = started + limit
                    died_at = None
                    while True:
                        try:
                            proc.wait(2)
                            break
                        except subprocess.TimeoutExpired:
                            pass
                        if died_at is None and opponent_died(out, launcher):
                            died_at = time.time()
                        if died_at is not None and time.time() - died_at > OPPONENT_DEAD_WAIT:
                            stop_xboard(proc)
                            break
                        if time.time() > deadline:
                            watchdog = True
                            stop_xboard(proc)
                            break
                finally:
                    left = kill_session(proc.pid, 0 if watchdog else 10)
                    _untrack(proc)
            if watchdog:
                instance_issues.append(("xboard", "watchdog",
                                        "XBoard still running after %d s: killed" % limit))
            for c in left:
                if not watchdog and "quorlen" in c:
                    instance_issues.append(("quorlen", "hang", "still running after quit: " + c))
    except RuntimeError as e:
        instance_issues.append(("xboard", "setup", str(e)))
    elapsed = time.time() - started

    # The engine's exit statuses (one line per process XBoard started).
    exits = []   # (status, milliseconds since XBoard started)
    if os.path.exists(status_file):
        with open(status_file) as f:
            for line in f:
                words = line.split()
                if words and words[0].isdigit():
                    stamp = float(words[1]) if len(words) > 1 else None
                    exits.append((int(words[0]), (stamp - started) * 1000 if stamp else None))
    for path, who in ((stderr_file, "quorlen"), (out, "process")):
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                for line in f:
                    if POLYGLOT_CHILD_DIED.search(line):
                        # polyglot names the program that died.
                        culprit = "quorlen" if launcher in line else "opponent"
                        instance_issues.append((culprit, "crash", line.strip()))
                    elif STDERR_FAULT.search(line):
                        # XBoard names the program it lost: "... to second chess program"
                        named = program_named(line) if path == out else None
                        instance_issues.append((named or who, "crash", line.strip()))
                    elif path == out and XBOARD_COMPLAINT.search(line):
                        culprit = ("quorlen" if re.search(r"\bfirst\b", line) else
                                   "opponent" if re.search(r"\bsecond\b", line) else "xboard")
                        instance_issues.append((culprit, "xboard", line.strip()))

    # Under polyglot the engine's own lines go to polyglot's log, not to XBoard.
    # Its ponder searches and hits are counted there too, for the run as a whole.
    pg_log = os.path.join(workdir, "quorlen-polyglot.log")
    uci_ponder = {"ponder": 0, "hits": 0}
    if job.get("uci") and os.path.exists(pg_log):
        with open(pg_log, errors="replace") as f:
            for line in f:
                m = re.search(r"Engine->Adapter: ((Error|Illegal move).*)$", line)
                if m:
                    instance_issues.append(("quorlen", "protocol", m.group(1).strip()))
                elif re.search(r"Adapter->Engine: go .*\bponder$", line.rstrip()):
                    uci_ponder["ponder"] += 1
                elif re.search(r"Adapter->Engine: ponderhit$", line.rstrip()):
                    uci_ponder["hits"] += 1
    pgn_games = parse_pgn(pgn)
    # Games without a move are not saved: match the records by their round.
    by_round = {}
    for k, g in enumerate(pgn_games):
        r = g["tags"].get("Round", "")
        by_round[int(r) - 1 if r.isdigit() else k] = g
    segments = split_debug(debug)
    records = []
    for i in range(games):
        rec = {"instance": job["name"], "index": job["first_game"] + i, "opponent": job["opponent"],
               "workdir": workdir, "issues": [], "elapsed": elapsed}
        issues, stats = check_segment(segments[i]) if i < len(segments) else ([], {})
        rec["stats"] = stats
        rec["issues"].extend(issues)
        if i in by_round:
            g = by_round[i]
            white = g["tags"].get("White", "")
            rec.update(result=g["result"], termination=g["termination"], plies=g["plies"],
                       pgn=g["pgn"])
            rec["colour"] = "white" if white == "quorlen" else "black"
        elif stats.get("result") and stats.get("colour"):
            # A game without a single move is not saved; XBoard still sent the result.
            result, termination = stats["result"]
            rec.update(result=result, termination=termination, plies=0, pgn="",
                       colour=stats["colour"])
        if rec.get("result") is not None:
            kind = classify_termination(rec["result"], rec["termination"])
            rec["end"] = kind
            q_score = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}.get(rec["result"])
            if q_score is not None and rec["colour"] == "black":
                q_score = 1.0 - q_score
            rec["score"] = q_score
            if kind != "normal":
                # XBoard gives the game to the side that did not fail, and names
                # a program it lost (quorlen is always the first).
                who = program_named(rec["termination"] or "") or (
                    ("quorlen" if q_score == 0.0 else "opponent") if q_score in (0.0, 1.0) else "unknown")
                rec["issues"].append((who, kind, rec["termination"] or rec["result"]))
        else:
            rec.update(result=None, termination="", plies=0, colour=None, end="missing", score=None)
            rec["issues"].append(("xboard", "missing", "no game record saved"))
        records.append(rec)
    # An engine that died goes with the game under way at that time.
    starts = [first_stamp(seg) for seg in segments[:games]]
    for code, when in exits:
        if code == 0 or watchdog:
            continue
        what = "engine killed by signal %d" % (code - 128) if code > 128 else "engine exit status %d" % code
        if code == 141:
            what += " (SIGPIPE: written to after XBoard closed the pipe)"
        k = max([i for i, t in enumerate(starts) if t is not None and when is not None and t <= when] or [-1])
        if k >= 0:
            records[k]["issues"].append(("quorlen", "crash", what + " (%.1f s into the run)" % (when / 1000)))
        else:
            instance_issues.append(("quorlen", "crash", what))
    if job.get("own_folder"):
        instance_issues.extend(own_folder_issues(workdir, job.get("uci")))
    # Faults of the process as a whole go with the last game that was played.
    if instance_issues:
        played = [r for r in records if r["result"] is not None]
        (played[-1] if played else records[-1])["issues"].extend(instance_issues)
    if records:
        records[0]["uci_ponder"] = uci_ponder
    # A side that crashed lost the game by its crash, not by the clock that ran on.
    for rec in records:
        crashed = {i[0] for i in rec["issues"] if i[1] == "crash"}
        rec["issues"] = [i for i in rec["issues"]
                         if not (i[1] in ("forfeit", "stall") and i[0] in crashed)]
    return records


# ---------------------------------------------------------------- many XBoards


def plan_instances(opponents, per_instance, start_white=True):
    """Splits each opponent's games into XBoard runs of at most per_instance games
    (kept even, so that colours and openings come in pairs)."""
    per = max(2, per_instance - per_instance % 2)
    plan = []
    for name, count in opponents:
        done = 0
        while done < count:
            n = min(per, count - done)
            plan.append({"opponent": name, "games": n, "first_game": done,
                         "first_black": not start_white, "opening_index": done // 2})
            done += n
    return plan


def run_match(engine, opponents, tc, jobs, ponder, threads, per_instance, base_dir,
              ht=16, strict=False, openings=True, book=None, timeout=None, progress=None,
              uci=False, variant=None, own_folder=False):
    ini = "ht %d\n" % ht
    if threads > 1:
        ini += "mt %d\n" % threads
    plan = plan_instances(opponents, per_instance)
    runs = []
    for p in plan:
        s = dict(p)
        s.update(name="%s-%03d" % (p["opponent"], p["first_game"]),
                 workdir=os.path.join(base_dir, "%s-%03d" % (p["opponent"], p["first_game"])),
                 engine=engine, tc=tc, ponder=ponder, ini=ini, strict=strict, book=book,
                 timeout=timeout, uci=uci, threads=threads, ht=ht, variant=variant, own_folder=own_folder)
        if not openings:
            s["opening_index"] = None
        runs.append(s)
    records = []
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        pending = {pool.submit(run_instance, s): s for s in runs}
        while pending:
            done, _ = wait(pending, return_when=FIRST_COMPLETED)
            for fut in done:
                job = pending.pop(fut)
                recs = fut.result()
                rest = resumed_job(job, recs)
                if rest:
                    # the games the dead opponent left are played by a new XBoard
                    recs = [r for r in recs if r["index"] < rest["first_game"]]
                    pending[pool.submit(run_instance, rest)] = rest
                records.extend(recs)
                if progress:
                    for r in recs:
                        progress(r)
    records.sort(key=lambda r: (r["opponent"], r["index"]))
    return records


def resumed_job(job, recs):
    """When the opponent died and XBoard left the rest of its games unplayed,
    a job for those games, else None. A run that played no game is not
    repeated."""
    if not any(i[0] == "opponent" and i[1] == "crash" for r in recs for i in r["issues"]):
        return None
    missing = [r["index"] for r in recs if r.get("end") == "missing"]
    if not missing or missing != list(range(missing[0], job["first_game"] + job["games"])):
        return None
    if missing[0] == job["first_game"]:
        return None
    first = missing[0]
    rest = dict(job)
    rest.update(games=len(missing), first_game=first,
                # the colours alternate from the job's first game, the openings go in pairs
                first_black=job["first_black"] != ((first - job["first_game"]) % 2 == 1),
                name="%s-%03d-resumed" % (job["opponent"], first),
                workdir=os.path.join(os.path.dirname(job["workdir"]),
                                     "%s-%03d-resumed" % (job["opponent"], first)))
    if job.get("opening_index") is not None:
        rest["opening_index"] = job["opening_index"] + (first - job["first_game"]) // 2
    return rest


def castlings(rec):
    """The castling moves (O-O, O-O-O) of quorlen and of its opponent in the
    saved game; White moves first (as from every Chess960 start position)."""
    body = "\n".join(l for l in (rec.get("pgn") or "").splitlines() if not l.startswith("["))
    body = re.sub(r"\{[^{}]*\}", " ", body)
    moves = [t for t in re.sub(r"\d+\.(\.\.)?", " ", body).split() if re.match(r"[A-Za-z]", t)]
    own = 0 if rec.get("colour") == "white" else 1
    count = [0, 0]
    for i, m in enumerate(moves):
        if m.startswith("O-O"):
            count[0 if i % 2 == own else 1] += 1
    return count


def describe(rec):
    st = rec.get("stats") or {}
    parts = ["%s game %d" % (rec["opponent"], rec["index"] + 1)]
    if rec["result"] is None:
        parts.append("not played")
    else:
        parts.append("quorlen %s" % rec["colour"])
        parts.append("%s {%s}" % (rec["result"], rec["termination"]))
        parts.append("%d plies" % rec["plies"])
    if st:
        parts.append("ponder %d (hit %d, miss %d)" % (st.get("ponder", 0), st.get("hits", 0),
                                                    st.get("misses", 0)))
        if st.get("min_clock") is not None:
            parts.append("min clock %.1fs" % (st["min_clock"] / 100.0))
    return ", ".join(parts)


def own_faults(rec):
    """Faults of quorlen, of XBoard or of unknown origin: all but the opponent's."""
    return [i for i in rec["issues"] if i[0] != "opponent"]


COLUMNS = ["games", "wins", "draws", "losses", "score%", "forfeits", "illegal", "crashes",
           "protocol", "errors", "stalls", "unfinished", "opp.faults"]


def counts(rs):
    """The summary columns for a list of game records (faults are quorlen's unless noted)."""
    def count(kinds, whos=("quorlen", "process")):
        # Games, not reports: a crash seen by XBoard and by polyglot is one crash.
        return sum(1 for r in rs if any(i[1] in kinds and i[0] in whos for i in r["issues"]))
    played = [r for r in rs if r["score"] is not None]
    wins = sum(1 for r in played if r["score"] == 1.0)
    draws = sum(1 for r in played if r["score"] == 0.5)
    losses = sum(1 for r in played if r["score"] == 0.0)
    return {"games": len(rs), "wins": wins, "draws": draws, "losses": losses,
            "score%": "%.1f" % (100.0 * (wins + 0.5 * draws) / len(played) if played else 0.0),
            "forfeits": count(("forfeit",)), "illegal": count(("illegal",)),
            "crashes": count(("crash", "hang")), "protocol": count(("protocol", "false claim")),
            # Lines starting with "Error" that quorlen printed.
            "errors": sum(1 for r in rs for i in r["issues"]
                          if i[0] == "quorlen" and i[1] == "protocol" and i[2].startswith("Error")),
            "stalls": count(("stall", "watchdog"), ("quorlen", "process", "xboard")),
            "unfinished": sum(1 for r in rs if r["end"] in ("unfinished", "missing")),
            "opp.faults": count(("forfeit", "illegal", "crash", "protocol", "false claim", "hang",
                                 "stall"), ("opponent",))}


def summary_table(records):
    """Per opponent: wins, draws, losses and faults (quorlen's unless noted)."""
    rows = []
    for opp in sorted({r["opponent"] for r in records}) + ["total"]:
        c = counts([r for r in records if opp == "total" or r["opponent"] == opp])
        rows.append([opp] + [c[k] for k in COLUMNS])
    width = [max(len(str(x)) for x in col) for col in zip(["opponent"] + COLUMNS, *rows)]
    lines = []
    for row in [["opponent"] + COLUMNS] + rows:
        lines.append("  ".join(str(x).rjust(w) for x, w in zip(row, width)))
    return "\n".join(lines)


def check_tools(opponent_names, uci=False):
    needs_polyglot = uci or any(OPPONENTS[o].get("uci") for o in opponent_names)
    missing = [p for p in ["xboard", "Xvfb"] + ["polyglot"] * needs_polyglot +
               [OPPONENTS[o]["cmd"][0] for o in opponent_names] if not which(p)]
    return missing


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--opponent", action="append", default=[],
                    help="NAME:GAMES, NAME one of %s" % ", ".join(OPPONENTS))
    ap.add_argument("--tc", default="40/60")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--ponder", action="store_true")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--ht", type=int, default=16)
    ap.add_argument("--per-instance", type=int, default=4, help="games per XBoard run")
    ap.add_argument("--strict", action="store_true", help="engines must claim results")
    ap.add_argument("--no-openings", action="store_true")
    ap.add_argument("--book", help="book.dat to give the engine")
    ap.add_argument("--uci", action="store_true", help="quorlen in UCI mode through polyglot")
    ap.add_argument("--variant", choices=["normal", "fischerandom"],
                    help="fischerandom: Chess960 from a list of start positions")
    ap.add_argument("--wine", metavar="PREFIX", help="a Windows engine, run by Wine in this prefix")
    ap.add_argument("--own-folder", action="store_true", help="no quorlen.ini where XBoard starts the engine")
    ap.add_argument("--out", help="keep all files in this directory")
    ap.add_argument("--quiet", action="store_true")
    a = ap.parse_args()
    install_signal_handlers()
    opponents = []
    for o in a.opponent or ["fairymax:10"]:
        name, _, n = o.partition(":")
        if name not in OPPONENTS:
            ap.error("unknown opponent %s" % name)
        opponents.append((name, int(n or 10)))
    missing = check_tools([o for o, _ in opponents], a.uci)
    if missing:
        print("missing programs: %s (Debian packages xboard, xvfb and the engines)" % " ".join(missing))
        return 2
    engine = os.path.abspath(a.engine)
    if not os.access(engine, os.X_OK):
        print("engine not executable: %s" % engine)
        return 2
    if a.wine and not which("wine"):
        print("missing program: wine (Debian packages wine, wine64)")
        return 2
    base = a.out or tempfile.mkdtemp(prefix="quorlen-xbmatch-")
    os.makedirs(base, exist_ok=True)
    tc = parse_tc(a.tc)
    print("quorlen %s%s vs %s, tc %s, %d thread(s), ponder %s, %d parallel XBoard(s), files in %s"
          % (engine, " (UCI through polyglot)" if a.uci else "",
             ", ".join("%s x%d" % o for o in opponents), a.tc, a.threads,
             "on" if a.ponder else "off", a.jobs, base), flush=True)
    started = time.time()

    def progress(rec):
        if not a.quiet:
            bad = rec["issues"]
            label = "FAULT" if own_faults(rec) else ("OPP" if bad else "ok")
            print(("%-6s " % label) + describe(rec), flush=True)
            for who, kind, detail in bad:
                print("         %s %s: %s  [%s]" % (who, kind, detail, rec["workdir"]), flush=True)

    command = wine_command(engine, a.wine) if a.wine else engine
    records = run_match(command, opponents, tc, a.jobs, a.ponder, a.threads, a.per_instance, base,
                        ht=a.ht, strict=a.strict, openings=not a.no_openings, book=a.book,
                        progress=progress, uci=a.uci, variant=a.variant, own_folder=a.own_folder)
    print()
    print(summary_table(records))
    hits = sum(r["stats"].get("hits", 0) for r in records if r.get("stats"))
    pond = sum(r["stats"].get("ponder", 0) for r in records if r.get("stats"))
    # through polyglot: the go ... ponder and ponderhit commands it sent
    hits += sum(r.get("uci_ponder", {}).get("hits", 0) for r in records)
    pond += sum(r.get("uci_ponder", {}).get("ponder", 0) for r in records)
    print("ponder searches %d, ponder hits %d; wall time %.0f s" % (pond, hits, time.time() - started))
    if a.variant == "fischerandom":
        played = [r for r in records if r.get("pgn")]
        own = [castlings(r)[0] for r in played]
        print("castling: quorlen castled in %d of %d games (%d castlings), its opponents %d times"
              % (sum(1 for n in own if n), len(played), sum(own), sum(castlings(r)[1] for r in played)))
    faults = sum(1 for r in records if r["issues"])
    own = sum(1 for r in records if own_faults(r))
    if not a.out and faults == 0:
        shutil.rmtree(base, ignore_errors=True)
    elif faults:
        print("games with faults: %d, of which %d not the opponent's alone (files kept in %s)"
              % (faults, own, base))
    # A fault of the opponent alone (it lost on time, say) does not fail the run.
    return 1 if own else 0


if __name__ == "__main__":
    sys.exit(main())
