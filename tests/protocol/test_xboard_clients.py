"""Dialogues of real xboard clients (python-chess, cutechess, XBoard) through the
real binary, and whole games played by the scripted clients."""
import os
import re
import subprocess
import sys

from engine_driver import Engine, RunDir, main, run_dialogue
from test_ponder import coordinate, pondering_engine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402
import xboard_client  # noqa: E402

FAST = os.environ.get("QUORLEN_FAST") == "1"
FIRST_FEATURES = re.compile(r'^feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 '
                            r'myname="Quorlen_[^"]*"$')
ERROR = re.compile(r"^\s*(Error|Illegal move)")
THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  \S")
# (a comment after the handshake, which some of these dialogues leave out)
PLAN = re.compile(r"^(?:# )?\[st = (\d+)ms, mt = (\d+)ms , hply = (\d+)( , moves_left (\d+))?\]$")
SIZE = re.compile(r"^# (ht|pht|eht) (\d+) X (\d+) = \d+MB$")

_ping = [100]


def start(args, ini="ht 16\n"):
    rd = RunDir(ini)
    return Engine(os.path.abspath(args.engine), rd)


def ping(e, timeout=10):
    """Sends a ping and returns the lines that came before its pong."""
    _ping[0] += 1
    n = _ping[0]
    e.send("ping %d" % n)
    return e.expect("pong %d" % n, timeout=timeout, what="pong %d" % n)[:-1]


def say(e, *lines, timeout=10):
    """Sends the lines, then a ping; returns what the engine printed before the pong."""
    for l in lines:
        e.send(l)
    return ping(e, timeout)


def errors(lines):
    return [l for l in lines if ERROR.match(l)]


def stop(e):
    e.send("quit")
    e.expect("Bye Bye", timeout=30)
    assert e.finish()[0] == 0


def features(lines):
    out = {}
    for l in lines:
        if l.startswith("feature "):
            out.update(xboard_client.parse_features(l[len("feature "):]))
    return out


# Each client's handshake: what it sends, and what it sends back for every
# feature the engine declared.
def python_chess_reply(feats):
    return ["rejected sigterm"] * (feats.get("sigterm", 1) == 0) + \
        ["accepted memory"] * bool(feats.get("memory")) + ["accepted smp"] * bool(feats.get("smp"))


def cutechess_reply(feats):
    known = xboard_client.CutechessClient.known
    return ["accepted " + k if k in known else "rejected " + k for k in feats if k != "done"] + \
        ["accepted done", "memory 32", "cores 1"]


def xboard_reply(feats):
    return ["accepted " + k for k in feats if k != "done"] + \
        ["accepted done", "new", "random", "level 40 5 0", "post", "hard", "memory 16", "cores 1"]


HANDSHAKES = [("python-chess", python_chess_reply), ("cutechess", cutechess_reply),
              ("XBoard", xboard_reply)]


def opened(args, client):
    """An engine past "xboard" and "protover 2"; the lines up to done=1."""
    e = start(args)
    e.send("xboard")
    e.send("protover 2")
    return e, e.expect("feature done=1", what="%s handshake" % client)


def test_handshakes_end_with_ping(args):
    for client, reply in HANDSHAKES:
        e, got = opened(args, client)
        lines = [l for l in got if l.startswith("feature ")]
        assert lines[0] == "feature done=0", (client, lines)
        assert FIRST_FEATURES.match(lines[1]), (client, lines)
        feats = features(lines)
        # The new features come in a second line, before done=1.
        assert len(lines) >= 4 and lines[-1] == "feature done=1", (client, lines)
        for name in ("ping", "setboard", "memory", "smp"):
            assert feats.get(name) == 1, (client, name, lines)
        after = say(e, *reply(feats))
        assert not errors(got + after), (client, got + after)
        stop(e)


# Analysis clients: PyChess lists an engine as an analyser, and Scid sends
# "analyze", only when the engine declared analyze=1; otherwise Scid asks
# for a move instead (and so would get a book move as "analysis").
ANALYSIS_CLIENTS = [
    ("PyChess", ["accepted setboard", "accepted analyze", "new", "random", "force", "post",
                 "setboard r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", "analyze"]),
    ("Scid", ["accepted analyze", "post", "new", "force", "e2e4", "analyze"]),
]


def test_analysis_clients_get_analysis(args):
    for client, lines in ANALYSIS_CLIENTS:
        e, got = opened(args, client)
        if features(got).get("analyze") != 1:
            raise AssertionError("%s would not analyse: no analyze=1 in %r" % (client, got))
        for l in lines:
            e.send(l)
        got = e.expect(lambda l: THINKING.match(l) is not None and int(l.split()[0]) >= 5, timeout=60,
                       what="%s: analysis to depth 5" % client)
        assert not errors(got) and not any(l.startswith("move ") for l in got), (client, got)
        got = say(e, "exit")
        assert not errors(got) and not any(l.startswith("move ") for l in got), (client, got)
        stop(e)


def test_gui_without_a_clock_gets_moves_inside_30_seconds(args):
    # GNOME Chess sends no level and no st, and gives up on a move after 30 s.
    e = start(args)
    for l in ("xboard", "protover 2", "accepted done", "new", "post", "hard"):
        e.send(l)
    plans = []
    for reply in ("e2e4", "d2d4"):
        e.send("new")
        e.send(reply)
        got = e.expect("move ", timeout=60)
        plans += [PLAN.match(l) for l in got if PLAN.match(l)]
    assert plans and all(int(m.group(2)) <= 20000 for m in plans), [m.group(0) for m in plans]
    stop(e)


SILENT = ["accepted ping", "accepted memory", "rejected sigterm", "rejected sigint", "random",
          "computer", "accepted done", "rejected usermove"]
NO_ERROR = ["rating 2000 1900", "memory 64", "cores 1", "egtpath gaviota /usr/share/gaviota", "nps 1000",
            "name Fairy-Max 5.0b", "usermove e2e4", "st 0.5", "level 0 4:53 2.0"]


def test_silent_commands_print_nothing(args):
    e = start(args)
    e.send("xboard")
    e.send("protover 2")
    e.expect("feature done=1")
    for cmd in SILENT:
        got = say(e, cmd)
        assert got == [], (cmd, got)
    stop(e)


def test_client_commands_give_no_error(args):
    e = start(args)
    e.send("xboard")
    e.send("protover 2")
    e.expect("feature done=1")
    e.send("force")
    for cmd in NO_ERROR:
        got = say(e, cmd)
        assert not errors(got), (cmd, got)
    # usermove made the move: Black's reply is legal.
    got = say(e, "e7e5")
    assert not errors(got), got
    stop(e)


# Opponent names of several words, some of them commands that must not run.
NAMES = ["Fairy-Max 5.0b", "BOT quit", "GNU Chess 6.2.7 go", "Stockfish new force sd 1",
         "BOT Crafty-25.2 e2e4"]


def test_opponent_names_of_several_words(args):
    e = start(args)
    e.send("xboard")
    e.send("protover 2")
    e.expect("feature done=1")
    for name in NAMES:
        got = say(e, "new", "name " + name)
        assert not errors(got), (name, got)
        assert not any(l.startswith("move ") for l in got), (name, got)
    # Nothing was played or set up: White's first move is still legal.
    got = say(e, "force", "e2e4")
    assert not errors(got), got
    stop(e)


def test_words_after_an_unknown_command_are_not_run(args):
    e = start(args)
    for line in ["xyzzy quit", "frobnicate go", "plugh new e2e4"]:
        got = say(e, "force", line)
        assert len(errors(got)) == 1, (line, got)
        assert not any(l.startswith("move ") for l in got), (line, got)
    got = say(e, "e2e4")   # "new e2e4" did not run: the start position still stands
    assert not errors(got), got
    stop(e)


def plan_after(e, *lines):
    """Sends the lines, which end with "go", and returns the search's time plan."""
    for l in lines:
        e.send(l)
    got = e.expect(lambda l: PLAN.match(l) is not None, timeout=30, what="time plan")
    m = PLAN.match(got[-1])
    assert not errors(got), got
    e.send("?")
    e.expect("move ", timeout=60)
    return int(m.group(1)), m.group(5)


# (what, lines before go, check on (st, moves_left)).
TIME_CONTROLS = [
    ("st 0.5", ["st 0.5"], lambda st, left: st == 500 and left is None),
    ("st 10.0", ["st 10.0"], lambda st, left: st == 10000 and left is None),
    ("level cancels st", ["st 10.0", "level 0 4:53 2.0", "time 29300", "otim 29300"],
     lambda st, left: left is not None and st != 10000),
]


def test_decimal_times_and_level_after_st(args):
    for what, lines, check in TIME_CONTROLS:
        e = start(args)
        st, left = plan_after(e, "new", "force", *lines, "go")
        assert check(st, left), (what, st, left)
        stop(e)


def test_decimal_increment_counts(args):
    plans = {}
    for inc in ("0", "0.5", "1"):
        e = start(args)
        plans[inc] = plan_after(e, "new", "force", "level 0 0:30 %s" % inc, "time 3000", "otim 3000", "go")[0]
        stop(e)
    assert plans["0"] < plans["0.5"] < plans["1"], plans


def test_level_resent_in_a_game(args):
    e = start(args)
    first = plan_after(e, "new", "force", "level 0 4:53 2.0", "time 29300", "otim 29300", "go")[0]
    e.send("force")
    e.send("e7e5")
    # python-chess sends level again before every search, with the clock as it stands.
    second = plan_after(e, "level 0 0:10 2.0", "time 1000", "otim 29000", "go")[0]
    assert second < first, (first, second)
    stop(e)


def memory_total(lines, threads):
    sizes = {}
    for l in lines:
        m = SIZE.match(l)
        if m:
            sizes[m.group(1)] = int(m.group(2)) * int(m.group(3))
    assert "ht" in sizes, lines
    return sizes.get("ht", 0) + threads * (sizes.get("pht", 0) + sizes.get("eht", 0))


def test_memory_fits_for_each_thread_count(args):
    for threads in (1, 8):
        e = start(args, "ht 128\n")
        e.send("xboard")
        e.send("protover 2")
        e.expect("feature done=1")
        got = say(e, "cores %d" % threads, timeout=60)
        assert not errors(got), got
        got = say(e, "memory 64", timeout=60)
        assert not errors(got), got
        total = memory_total(got, threads)
        assert 0 < total <= 64 * 1024 * 1024, (threads, total, got)
        stop(e)


def test_ping_during_search(args):
    # Thinking on its own move, the engine answers with the move first and
    # the pong right after it; the ping does not end the search.
    e = start(args)
    e.send("new")
    e.send("st 3")
    e.send("e2e4")
    e.expect(lambda l: THINKING.match(l) is not None, what="thinking")
    got = ping(e, timeout=30)
    assert not errors(got), got
    assert got and got[-1].startswith("move "), "the pong did not follow the move: %r" % got[-5:]
    assert any(l.startswith("nodes = ") for l in got), got  # no handshake: no comment form
    stop(e)


def test_ping_during_pondering(args):
    e, pondered = pondering_engine(args)
    got = ping(e)
    assert not errors(got) and "# ponder miss" not in got, got
    assert not any(l.startswith("move ") for l in got), got
    e.send(coordinate(pondered))
    got = e.expect("move ", timeout=60)
    assert "# ponder hit" in got, got
    stop(e)


def test_ping_during_analysis(args):
    e = start(args)
    e.send("new")
    e.send("post")
    e.send("analyze")
    e.expect(lambda l: THINKING.match(l) is not None, what="analysis")
    got = ping(e)
    assert not errors(got), got
    # The analysis goes on after the pong.
    e.expect(lambda l: THINKING.match(l) is not None, timeout=60, what="analysis after the pong")
    e.send("exit")
    got = say(e, "force")
    assert not errors(got), got
    stop(e)


def test_move_outside_force_mode_starts_thinking(args):
    # As black after "new", and as white after its own move (cutechess sends
    # the reply with no "go").
    e = start(args)
    board = chessboard.Board()
    e.send("new")
    e.send("level 40 5 0")
    e.send("e2e4")
    board.push("e2e4")
    got = e.expect("move ", timeout=30)
    board.push(got[-1].split()[1])
    e.send("new")
    e.send("force")
    board = chessboard.Board()
    e.send("go")
    got = e.expect("move ", timeout=30)
    board.push(got[-1].split()[1])
    reply = board.legal_moves()[0]
    e.send("time 29000")
    e.send("otim 29000")
    e.send(reply)
    got = e.expect("move ", timeout=30)
    assert not errors(got), got
    board.push(reply)
    board.push(got[-1].split()[1])
    stop(e)


class Options:
    def __init__(self, engine, client, opponent_client, ponder=False, threads=1):
        self.engine = engine
        self.opponent_engine = None
        self.client = client
        self.opponent_client = opponent_client
        self.games = 1 if FAST else 2
        # Sanitizer builds run several times slower, beside other tests on few
        # cores. The increment covers what the client itself takes for a move
        # on a loaded machine (up to about 0.1 s seen on two cores), so that a
        # clock the client drains is not charged to the engine.
        self.tc = "20+0.3" if FAST else "6+0.2"
        self.ponder = ponder
        self.threads = threads
        self.ht = 16
        self.memory = 32
        self.cores = threads
        self.max_plies = 120 if FAST else 200
        self.keep = None


# (python-chess or cutechess against itself or the other, pondering).
GAMES = [("python-chess", "python-chess", False), ("python-chess", "cutechess", True),
         ("cutechess", "cutechess", True)]


# What an xboard engine may say to its GUI; anything else after the handshake is a "#" comment.
PROTOCOL_LINE = re.compile(r"^(feature |move |pong |Error \(|Illegal move|resign$|offer draw$|stat01: |tellusererror |"
                           r"telluser |(1-0|0-1|1/2-1/2) \{|\d+ -?\d+ \d+ \d+  \S|# )")


def test_lines_beyond_the_protocol_are_comments(args):
    # python-chess warned at every "[st = ...]", "nodes = ..." and "lazy_eval = ..." line of a game.
    game = ["new", "hard", "level 0 0:05 0.1", "mt 2", "ht 8", "name Someone Else", "e2e4", "ping 1"]
    e = start(args)
    before = say(e, "xboard", "protover 2")
    got = say(e, *game, timeout=60)
    got += e.expect(lambda l: "pondering after move" in l, timeout=60)
    got += say(e, "force", "memory 32", "bk", "st 0.1", "setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "go",
               timeout=60)
    e.send("quit")
    e.finish()
    assert not [l for l in got if not PROTOCOL_LINE.match(l)], [l for l in got if not PROTOCOL_LINE.match(l)]
    comments = {l.split()[1] for l in got if l.startswith("# ")}
    assert {"[st", "nodes", "lazy_eval", "pondering", "+", "processors", "ht", "Hello"} <= comments, comments
    # before the handshake, and in the console, they are as they were
    assert any(l.startswith("loading_time = ") for l in before), before
    code, out, _ = run_dialogue(os.path.abspath(args.engine), "\n".join(game[:6] + ["quit"]) + "\n")
    assert "processors [2]" in out and "Hello Someone Else!" in out and not any(l.startswith("#") for l in out), out


PYCHESS_PV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "pychess_pv.py")


def test_pychess_reads_the_thinking_lines(args):
    # PyChess's own patterns and move parser (it split "Be2-d3" at the hyphen and read no line).
    assert os.path.exists("/usr/lib/python3/dist-packages/pychess"), "pychess missing: run scripts/install_deps.sh --tests"
    e = start(args)
    say(e, "xboard", "protover 2")
    pairs = []
    for fen in ("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
                "4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"):
        got = say(e, "force", "setboard " + fen, "sd 6", "go", timeout=60)  # the pong follows the move
        assert any(l.startswith("move ") for l in got), got
        pairs += [(fen, l) for l in got if THINKING.match(l)]
    e.send("quit")
    e.finish()
    assert pairs
    text = "".join("%s\t%s\n" % p for p in pairs)
    proc = subprocess.run(["/usr/bin/python3", PYCHESS_PV], input=text.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=120)
    read = proc.stdout.decode().splitlines()
    assert proc.returncode == 0 and len(read) == len(pairs), read
    for (fen, line), sans in zip(pairs, read):
        assert sans == line.split("  ", 1)[1], (fen, line, sans)


def test_whole_games_through_the_clients(args):
    failures = []
    for client, opponent, ponder in GAMES:
        records, base = xboard_client.run_games(Options(args.engine, client, opponent, ponder),
                                                log=lambda s: print("   ", s))
        for r in records:
            if r["faults"] or r["plies"] == 0:
                failures.append((client, opponent, ponder, r["index"], r["faults"], base))
    assert not failures, failures


if __name__ == "__main__":
    main([test_handshakes_end_with_ping, test_analysis_clients_get_analysis, test_pychess_reads_the_thinking_lines,
          test_lines_beyond_the_protocol_are_comments,
          test_gui_without_a_clock_gets_moves_inside_30_seconds, test_silent_commands_print_nothing,
          test_client_commands_give_no_error, test_opponent_names_of_several_words,
          test_words_after_an_unknown_command_are_not_run, test_decimal_times_and_level_after_st,
          test_decimal_increment_counts, test_level_resent_in_a_game,
          test_memory_fits_for_each_thread_count, test_ping_during_search,
          test_ping_during_pondering, test_ping_during_analysis,
          test_move_outside_force_mode_starts_thinking, test_whole_games_through_the_clients])
