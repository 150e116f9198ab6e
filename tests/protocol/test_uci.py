"""UCI mode through the real binary: the uci handshake and options, go with each
limit, stop, ponderhit, isready at any time, bad positions, game ends, bench,
and start-up from another folder. Every bestmove is checked for legality on an
independent board."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from engine_driver import Engine, RunDir, main, run_dialogue

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

START = chessboard.START
FAST = os.environ.get("QUORLEN_FAST") == "1"
REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
OPTION = re.compile(r"^option name (.+?) type (\w+)(?: default (\S*))?(?: min (-?\d+))?(?: max (-?\d+))?")
INFO = re.compile(r"^info depth (\d+) seldepth (\d+)(?: multipv (\d+))? score (cp -?\d+|mate -?\d+)"
                  r"( lowerbound| upperbound)? nodes (\d+) nps (\d+) time (\d+) hashfull (\d+) tbhits (\d+)"
                  r" pv( [a-h][1-8][a-h][1-8][qrbn]?)+$")
BEST = re.compile(r"^bestmove (\S+)(?: ponder (\S+))?$")
CHECKMATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"
STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"
MATE_IN_2 = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"
OPENING = "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1"


def start(args, ini="ht 16\n"):
    e = Engine(os.path.abspath(args.engine), RunDir(ini))
    e.send("uci")
    got = e.expect("uciok", timeout=30, what="uciok")
    return e, got


def ready(e, timeout=10):
    e.send("isready")
    return e.expect("readyok", timeout=timeout, what="readyok")[:-1]


def board_for(position):
    """chessboard.Board for the words after "position"."""
    words = position.split()
    if words[0] == "startpos":
        b, rest = chessboard.Board(), words[1:]
    else:
        i = words.index("moves") if "moves" in words else len(words)
        b, rest = chessboard.Board(" ".join(words[1:i])), words[i:]
    for m in rest[1:]:
        b.push(m)
    return b


def legal_best(lines, position, what):
    """The bestmove line is legal in the position, and so is its ponder move after it."""
    m = BEST.match(lines[-1])
    assert m, (what, lines[-5:])
    b = board_for(position)
    legal = b.legal_moves()
    if not legal:
        assert m.group(1) == "0000", (what, lines[-1])
        return m.group(1)
    assert m.group(1) in legal, (what, lines[-1], b.fen())
    if m.group(2):
        b.push(m.group(1))
        assert m.group(2) in b.legal_moves(), (what, lines[-1])
    return m.group(1)


def search(e, position, go, timeout=60):
    e.send("position " + position)
    e.send(go)
    got = e.expect("bestmove", timeout=timeout, what=go)
    return got, legal_best(got, position, go)


def stop(e):
    e.send("quit")
    code, _ = e.finish(timeout=30)
    assert code == 0, code


def test_uci_handshake_and_options(args):
    e, got = start(args)
    assert re.match(r"^id name Quorlen \S+", got[[i for i, l in enumerate(got) if l.startswith("id name")][0]]), got
    assert any(l.startswith("id author ") for l in got), got
    options = {}
    for l in got:
        m = OPTION.match(l)
        if m:
            options[m.group(1)] = m.groups()[1:]
    want = {"Hash": "spin", "Threads": "spin", "Ponder": "check", "OwnBook": "check",
            "BitbasePath": "string", "Clear Hash": "button", "Move Overhead": "spin"}
    for name, kind in want.items():
        assert name in options and options[name][0] == kind, (name, options)
    assert options["Threads"][2:4] == ("1", "256"), options["Threads"]
    assert options["Hash"][2:4] == ("1", "262144"), options["Hash"]
    assert not any(l.startswith("Error") for l in got), got
    stop(e)


# (setoption line, the info string it must give or None, option, value it must then have).
SETOPTIONS = [
    ("setoption name Hash value abc", "Hash: \"abc\" is no number, not changed", "Hash", "16"),
    ("setoption name Hash", "Hash: \"\" is no number, not changed", "Hash", "16"),
    ("setoption name Hash value", "Hash: \"\" is no number, not changed", "Hash", "16"),
    ("setoption name Threads value 2x", "Threads: \"2x\" is no number, not changed", "Threads", "1"),
    ("setoption name Move Overhead value -", "Move Overhead: \"-\" is no number, not changed", "Move Overhead",
     "10"),
    ("setoption name Hash value 0", "Hash: 0 is out of range, using 1", "Hash", "1"),
    ("setoption name Threads value 99999999999999999999", "Threads: 99999999999999999999 is out of range, using 256",
     "Threads", "256"),
    ("setoption name Move Overhead value 9000", "Move Overhead: 9000 is out of range, using 5000",
     "Move Overhead", "5000"),
    ("setoption name Ponder value yes", "Ponder: \"yes\" is neither true nor false, not changed", None, None),
    ("setoption name hash value 32", None, "Hash", "32"),
    ("setoption name Threads value +3", None, "Threads", "3"),
]


def test_setoption_values_checked(args):
    for line, message, option, value in SETOPTIONS:
        e, _ = start(args)
        e.send(line)
        got = ready(e)
        strings = [l for l in got if l.startswith("info string")]
        assert strings == (["info string " + message] if message else []), (line, got)
        if option:
            e.send("uci")
            shown = [OPTION.match(l) for l in e.expect("uciok", timeout=30)]
            have = {m.group(1): m.group(3) for m in shown if m}
            assert have[option] == value, (line, option, have[option])
        stop(e)


# (go command, position, check on the bestmove or None).
GOES = [
    ("go wtime 100", "startpos", None),
    ("go movetime 0", "startpos moves e2e4", None),
    ("go depth 1", "startpos", None),
    ("go nodes 1", "startpos", None),
    ("go wtime 2000 btime 2000 winc 20 binc 20 movestogo 4", "startpos moves d2d4", None),
    ("go btime 1500 wtime 1500", "startpos moves e2e4", None),
    ("go depth 4", "startpos moves " + OPENING, None),
    ("go mate 2", "fen " + MATE_IN_2, lambda m: m == "d5f6"),
    ("go searchmoves a2a3 h2h3 depth 5", "startpos", lambda m: m in ("a2a3", "h2h3")),
    ("go depth 6", "fen 8/4P3/5k2/8/8/8/8/7K w - - 0 1", lambda m: m == "e7e8q"),
    ("go depth 3", "fen " + CHECKMATED, lambda m: m == "0000"),
    ("go depth 3", "fen " + STALEMATE, lambda m: m == "0000"),
    ("go nodes 5000 depth 3", "fen " + STALEMATE.replace(" b ", " w "), None),
]


def test_node_limit_holds_closely(args):
    # The count reported at the end is the limit or a little past it, small or
    # large, with any number of threads; eight threads on two cores merge
    # their shares most often. During a search the count only grows.
    two_cores = set(sorted(os.sched_getaffinity(0))[:2])
    for threads, cores, limits in ((1, None, (1000, 5000, 200000)), (4, None, (1000, 5000, 200000)),
                                   (8, two_cores, (2000, 5000, 20000) * (3 if FAST else 8))):
        e = Engine(os.path.abspath(args.engine), RunDir("ht 16\n"), cores=cores)
        e.send("uci")
        e.expect("uciok", timeout=30, what="uciok")
        e.send("setoption name Threads value %d" % threads)
        for n in limits:
            got, _ = search(e, "startpos moves " + OPENING, "go nodes %d" % n)
            counts = [int(re.search(r" nodes (\d+)", l).group(1)) for l in got if l.startswith("info ") and " nodes " in l]
            assert counts == sorted(counts), (threads, n, counts)
            assert n <= counts[-1] <= n * 1.03 + 64 * threads, (threads, n, counts[-1])
        stop(e)


def test_go_with_each_limit(args):
    e, _ = start(args)
    for go, position, check in GOES:
        got, best = search(e, position, go)
        assert check is None or check(best), (go, position, best)
        assert not any(l.startswith("Error") for l in got), (go, got)
    stop(e)


def test_info_lines(args):
    e, _ = start(args)
    got, _ = search(e, "startpos", "go depth 6")
    infos = [l for l in got if l.startswith("info depth") and " pv " in l]
    assert infos and all(INFO.match(l) for l in infos), infos
    assert max(int(INFO.match(l).group(1)) for l in infos) == 6, infos
    got, _ = search(e, "fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "go depth 4")
    assert any(" score mate 1 " in l for l in got if l.startswith("info depth")), got
    # Mated in one: the score is negative, in moves.
    got, _ = search(e, "fen 7k/p7/6K1/8/8/8/8/1R6 b - - 0 1", "go depth 4")
    assert any(" score mate -1 " in l for l in got if l.startswith("info depth")), got
    # A node limit stops the search soon after it is reached (the totals line before bestmove).
    got, _ = search(e, "startpos", "go nodes 30000")
    total = int(re.search(r" nodes (\d+) ", got[-2]).group(1))
    assert got[-2].startswith("info nodes") and 30000 <= total <= 40000, got[-3:]
    stop(e)


def test_infinite_stop_and_isready(args):
    e, _ = start(args)
    e.send("position startpos moves e2e4")
    e.send("go infinite")
    time.sleep(0.5)
    early = ready(e)
    assert not any(l.startswith("bestmove") for l in early), early
    time.sleep(0.5)
    e.send("stop")
    got = e.expect("bestmove", timeout=10)
    legal_best(got, "startpos moves e2e4", "stop")
    stop(e)


def test_ponderhit_and_ponder_stop(args):
    e, _ = start(args)
    e.send("setoption name Ponder value true")
    e.send("position startpos moves e2e4 e7e5")
    e.send("go ponder wtime 3000 btime 3000")
    time.sleep(0.5)
    assert not any(l.startswith("bestmove") for l in ready(e)), "bestmove while pondering"
    e.send("ponderhit")
    got = e.expect("bestmove", timeout=20)
    legal_best(got, "startpos moves e2e4 e7e5", "ponderhit")
    e.send("position startpos moves d2d4")
    e.send("go ponder wtime 60000 btime 60000")
    time.sleep(0.5)
    e.send("stop")
    got = e.expect("bestmove", timeout=10)
    legal_best(got, "startpos moves d2d4", "stop while pondering")
    stop(e)


# Bad positions: one "info string" line each, and the position before stands.
BAD_POSITIONS = ["position startpos moves e2e4 e7e5 e1e3", "position fen 8/8/8/8 w - - 0 1",
                 "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1",
                 "position startpos moves e2e5"]


def test_bad_position_keeps_the_previous_one(args):
    e, _ = start(args)
    for bad in BAD_POSITIONS:
        e.send("position startpos moves g1f3")
        e.send(bad)
        got = ready(e)
        strings = [l for l in got if l.startswith("info string")]
        assert len(strings) == 1, (bad, got)
        e.send("go depth 2")
        got = e.expect("bestmove", timeout=30)
        legal_best(got, "startpos moves g1f3", bad)
    stop(e)


def test_quit_during_a_search(args):
    e, _ = start(args)
    e.send("position startpos")
    e.send("go infinite")
    e.expect("info depth", timeout=10)
    e.send("quit")
    code, _ = e.finish(timeout=10)
    assert code == 0, code


def test_hash_resize_during_a_search(args):
    e, _ = start(args)
    e.send("position startpos")
    e.send("go infinite")
    e.expect("info depth", timeout=10)
    e.send("setoption name Hash value 4096")
    time.sleep(0.3)
    e.send("stop")
    got = e.expect("bestmove", timeout=30)
    legal_best(got, "startpos", "stop after setoption Hash")
    ready(e, timeout=120)
    got, _ = search(e, "startpos moves e2e4", "go depth 4")
    stop(e)


def available_mb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 0


def with_address_space(mb):
    """preexec_fn: the engine may map mb megabytes in all."""
    import resource
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (mb << 20, mb << 20))


FITTED = re.compile(r"^(?:info string |# )?Hash 16384 MB: more than the memory available \((\d+) MB free\), "
                    r"the table has (\d+) MB$")


def test_hash_larger_than_the_memory(args):
    # A table larger than the memory the engine may have is the largest
    # power of two that fits, with one line saying so, in both protocols.
    # The engine is given 3 GB of address space: a table of 2 GB fits beside
    # the program. (Sanitizer builds reserve terabytes of address space and
    # cannot run under such a limit.)
    engine = os.path.abspath(args.engine)
    if not FAST:
        rd = RunDir("")
        text = "uci\nsetoption name Hash value 16384\nuci\nisready\nquit\n"
        out = subprocess.run([engine], cwd=rd.path, input=text.encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120, preexec_fn=with_address_space(3072))
        lines = out.stdout.decode().splitlines()
        fitted = [l for l in lines if FITTED.match(l)]
        assert len(fitted) == 1 and FITTED.match(fitted[0]).group(2) == "2048", lines
        assert int(FITTED.match(fitted[0]).group(1)) < 3072, fitted
        assert [l for l in lines if l.startswith("option name Hash ")][-1].startswith(
            "option name Hash type spin default 2048 "), lines
        assert out.returncode == 0, out.stderr[-2000:]
        # the per-thread tables of all threads are refused when they do not fit together
        text = "xboard\nprotover 2\nht 16384\nmt 4\neht 2048\neht 4\nquit\n"
        out = subprocess.run([engine], cwd=rd.path, input=text.encode(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=120, preexec_fn=with_address_space(3072))
        lines = [l for l in out.stdout.decode().splitlines() if l.startswith(("# Hash ", "# ht ", "# eht ", "Error"))]
        assert len(lines) == 4 and FITTED.match(lines[0]) and lines[1:] == [
            "# ht 33554432 X 64 = 2048MB", "Error (out of memory): eht 2048", "# eht 262144 X 16 = 4MB"], lines
        print("Hash 16384 beyond a 3 GB address space: 2048 MB with one line")
    # The whole table, where the machine has the memory free (with room to
    # spare for the other programs); the line is absent then.
    free = available_mb()
    if FAST or free < 16384 + 4096:
        print("Hash 16384 itself not checked: %d MB free%s" % (free, ", sanitizer build" if FAST else ""))
        return
    e, _ = start(args)
    e.send("setoption name Hash value 16384")
    ready(e, timeout=300)
    e.send("uci")
    got = e.expect("uciok", timeout=30)
    assert "option name Hash type spin default 16384 min 1 max 262144" in got, got
    assert not any("more than the memory" in l for l in got), got
    e.send("setoption name Hash value 1")
    stop(e)
    print("Hash 16384: the whole table (%d MB were free)" % free)


def bench_count(lines):
    """The count of the "Bench: N" line, which must be the last."""
    m = re.match(r"^Bench: (\d+)$", lines[-1]) if lines else None
    assert m, lines[-10:]
    return int(m.group(1))


def fingerprint(engine, depth):
    """The same positions searched through the EPD runner by bench/fingerprint.sh."""
    out = subprocess.run([os.path.join(REPO, "bench", "fingerprint.sh"), engine, str(depth)],
                         stdout=subprocess.PIPE, timeout=600).stdout.decode()
    return int(re.search(r"(?m)^Bench: (\d+)$", out).group(1))


def bench_dialogue(engine, before, after, ini):
    """Sends `before`, waits for the bench's total, then sends `after`; the lines up to the end."""
    e = Engine(engine, RunDir(ini))
    try:
        for l in before:
            e.send(l)
        got = e.expect("Bench: ", timeout=300, what="the bench total")
        for l in after:
            e.send(l)
        code, rest = e.finish(timeout=60)
        return code, got + rest
    finally:
        e.kill()


def test_bench_command_and_argument(args):
    engine = os.path.abspath(args.engine)
    # In UCI mode, with other settings, which it leaves as they were.
    code, out = bench_dialogue(engine, ["uci", "setoption name Threads value 2", "setoption name Hash value 8",
                                        "bench 4"], ["uci", "quit"], ini="ht 16\n")
    assert code == 0 and any(l.startswith("Bench: ") for l in out), out[-10:]
    i = next(k for k, l in enumerate(out) if l.startswith("Bench: "))
    counts = {bench_count(out[:i + 1])}
    # beside it, the line that match-testing frameworks parse, with the same count
    assert re.match(r"^%d nodes [1-9]\d* nps$" % bench_count(out[:i + 1]), out[i - 1]), out[i - 3:i + 1]
    after = [l for l in out[i + 1:] if l.startswith("option name")]
    assert "option name Threads type spin default 2 min 1 max 256" in after, after
    assert any(l.startswith("option name Hash type spin default 8 ") for l in after), after
    # From the command line (the run ends with it; the closed input does not stop it), and as an xboard command.
    code, out, _ = run_dialogue(engine, "", ini="ht 16\nmt 2\n", args=["bench", "4"], timeout=300)
    assert code == 0, out[-10:]
    counts.add(bench_count(out))
    # time counted in nodes does not cut the bench's searches short
    code, out = bench_dialogue(engine, ["nps 1", "bench 4"], ["quit"], ini="ht 16\nmt 2\n")
    assert code == 0, out[-10:]
    counts.add(bench_count([l for l in out if not l.startswith("Bye")]))
    counts.add(fingerprint(engine, 4))
    assert len(counts) == 1, counts
    if not FAST:
        code, out, _ = run_dialogue(engine, "", ini="ht 16\n", args=["bench"], timeout=600)
        with open(os.path.join(REPO, "bench", "fingerprint.expected")) as f:
            assert bench_count(out) == int(f.read()), out[-5:]


def test_bench_serves_input(args):
    # A deep bench: each case must end long before it could finish.
    engine = os.path.abspath(args.engine)
    cases = [
        # protocol lines, what is sent during the bench, what must answer it, process ends
        (["uci"], "isready", "readyok", False),
        (["uci"], "stop", "bench stopped after", False),
        (["uci"], "quit", None, True),
        (["uci"], None, None, True),  # end of input
        (["xboard"], "?", "bench stopped after", False),
        (["xboard"], "quit", "Bye Bye", True),
        (["xboard"], None, None, True),
    ]
    for first, during, answer, ends in cases:
        e = Engine(engine, RunDir(""))
        try:
            for l in first:
                e.send(l)
            e.send("bench 30")  # it never ends by itself: each case must stop it
            time.sleep(0.5)
            if during is None:
                e.proc.stdin.close()
            else:
                e.send(during)
            if answer:
                got = e.expect(answer, timeout=20, what="%s answered during the bench" % during)
                assert not any(l.startswith("Bench: ") for l in got), got
            if ends:
                e.proc.wait(timeout=20)
                assert e.proc.returncode == 0, (during, e.proc.returncode)
            else:
                # still serving: the bench is over (or goes on) and the engine answers
                e.send("isready" if first == ["uci"] else "ping 7")
                e.expect("readyok" if first == ["uci"] else "pong 7", timeout=20)
                if during == "isready":
                    e.send("stop")
                    e.expect("bench stopped after", timeout=20)
                e.send("quit")
                assert e.finish(timeout=20)[0] == 0
        finally:
            e.kill()


def test_start_from_another_folder(args):
    # The configuration next to the executable serves when the working folder has none.
    home = tempfile.mkdtemp(prefix="quorlen-home-")
    elsewhere = tempfile.mkdtemp(prefix="quorlen-cwd-")
    try:
        binary = os.path.join(home, "quorlen")
        shutil.copy(os.path.abspath(args.engine), binary)
        with open(os.path.join(home, "quorlen.ini"), "w") as f:
            f.write("ht 8\n")
        proc = subprocess.run([binary], cwd=elsewhere, input=b"uci\nisready\nquit\n",
                              stdout=subprocess.PIPE, timeout=60)
        out = proc.stdout.decode("latin-1").splitlines()
        assert "uciok" in out and "readyok" in out, out
        assert not any("not found" in l for l in out), out
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(elsewhere, ignore_errors=True)


def test_node_uci_client(args):
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients", "uci_node")
    assert os.path.isdir(os.path.join(here, "node_modules", "node-uci")), \
        "node modules missing: run scripts/install_deps.sh --tests"
    proc = subprocess.run(["node", os.path.join(here, "uci_driver.js"), "--engine",
                           os.path.abspath(args.engine), "--games", "1"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=900)
    out = proc.stdout.decode(errors="replace")
    print(out)
    assert proc.returncode == 0 and "FAIL" not in out, out[-3000:]


if __name__ == "__main__":
    main([test_uci_handshake_and_options, test_setoption_values_checked, test_go_with_each_limit,
          test_node_limit_holds_closely, test_info_lines,
          test_infinite_stop_and_isready, test_ponderhit_and_ponder_stop,
          test_bad_position_keeps_the_previous_one, test_quit_during_a_search,
          test_hash_resize_during_a_search, test_hash_larger_than_the_memory, test_bench_command_and_argument, test_bench_serves_input,
          test_start_from_another_folder, test_node_uci_client])
