"""Every setting every way in: UCI setoption, XBoard's option, the console
command (in a session and on the command line) and quorlen.ini give the same
value and, for a value that does not fit, the same line."""
import os
import re

from engine_driver import Engine, RunDir, handshake, main, quit_engine, run_dialogue

OPTION = re.compile(r"^option name (.+?) type (\w+)(?: default ?(.*?))?(?: min -?\d+ max -?\d+)?$")
XBOARD_OPTION = re.compile(r'^feature option="(.+?) -(\w+) ?(.*?)(?: -?\d+ -?\d+)?"$')
BOOK = "tiny.bin"

# (UCI option, console command, value for it, the value the option line then shows, the line it gives or None,
# a value that does not fit, the one line that value gives).
SETTINGS = [
    ("Hash", "ht", "8", "8", None, "abc", 'Hash: "abc" is no number, not changed'),
    ("Hash", "ht", "0", "1", "Hash: 0 is out of range, using 1", "1.5", 'Hash: "1.5" is no number, not changed'),
    ("Threads", "mt", "3", "3", None, "2x", 'Threads: "2x" is no number, not changed'),
    ("Threads", "cores", "2", "2", None, "-", 'Threads: "-" is no number, not changed'),
    ("Threads", "mt", "999", "256", "Threads: 999 is out of range, using 256", "three",
     'Threads: "three" is no number, not changed'),
    ("Ponder", "ponder", "on", "true", None, "perhaps", 'Ponder: "perhaps" is neither true nor false, not changed'),
    ("OwnBook", "book", "off", "false", None, "maybe", 'OwnBook: "maybe" is neither true nor false, not changed'),
    ("BookBestMove", "book_best", "on", "true", None, "yes",
     'BookBestMove: "yes" is neither true nor false, not changed'),
    ("BookFile", "book_file", BOOK, BOOK, None, None, None),
    ("BitbasePath", "egbb_path", "./nowhere/", "./nowhere/", None, None, None),
]
# Settings of the console commands only: a value that does not fit, its line.
COMMAND_ONLY = [
    ("pht", "1k", 'PawnHash: "1k" is no number, not changed'),
    ("eht", "-3", "EvalHash: -3 is out of range, using 0"),
    ("memory", "lots", 'Memory: "lots" is no number, not changed'),
    ("egbb_cache_size", "4MB", 'BitbaseCacheSize: "4MB" is no number, not changed'),
    ("egbb_load_type", "9", "BitbaseLoadType: 9 is out of range, using 3"),
    ("resign", "x", 'Resign: "x" is no number, not changed'),
    ("log", "maybe", 'Log: "maybe" is neither true nor false, not changed'),
    ("pvstyle", "7", "PVStyle: 7 is out of range, using 1"),
]


def run_dir():
    rd = RunDir("")
    # one Polyglot entry: a book file that opens
    with open(rd.file(BOOK), "wb") as f:
        f.write(bytes(16))
    return rd


def uci_values(lines):
    """The values of the last block of option lines."""
    start = max(i for i, l in enumerate(lines) if l.startswith("id name"))
    return {m.group(1): m.group(3) for m in map(OPTION.match, lines[start:]) if m}


def xboard_values(lines):
    start = max(i for i, l in enumerate(lines) if l.startswith("feature done=0") or l.startswith("feature sigint"))
    return {m.group(1): m.group(3) for m in map(XBOARD_OPTION.match, lines[start:]) if m}


def setoption(name, value):
    return "setoption name %s value %s" % (name, value)


def test_good_values_every_way(args):
    # Each value through one way at a time: what "uci" shows afterwards is the same, and so is the line.
    for option, command, value, want, line, _, _ in SETTINGS:
        rd = run_dir()
        try:
            ways = {
                "setoption": run_dialogue(args.engine, "uci\n%s\nuci\nquit\n" % setoption(option, value), run_dir=rd),
                "command line": run_dialogue(args.engine, "uci\nquit\n", args=[command, value], run_dir=rd),
            }
            with open(rd.file("quorlen.ini"), "w") as f:
                f.write("%s %s\n" % (command, value))
            ways["quorlen.ini"] = run_dialogue(args.engine, "uci\nquit\n", run_dir=rd)
            for way, (code, out, _) in ways.items():
                assert code == 0, (way, out)
                assert uci_values(out)[option] == want, (way, option, uci_values(out)[option], want)
                # (what applying a book or a bitbase path reports is no line about the value)
                said = [l for l in out if l.startswith(("Error", "info string"))
                        and "Polyglot book" not in l and "bitbase library" not in l]
                form = "info string " if way == "setoption" else "Error (bad value): "
                assert said == ([form + line] if line else []), (way, out)
        finally:
            rd.cleanup()


def test_a_bad_value_gives_one_line_every_way(args):
    # The same message, in each protocol's form, and the value stays as it was.
    bad = [s for s in SETTINGS if s[5] is not None]
    rd = run_dir()
    try:
        text = "uci\n" + "".join(setoption(o, v) + "\n" for o, _, _, _, _, v, _ in bad) + "uci\nquit\n"
        code, out, _ = run_dialogue(args.engine, text, run_dir=rd)
        assert [l for l in out if l.startswith("info string")] == ["info string " + m for *_, m in bad], out
        defaults = uci_values(out[:out.index("uciok") + 1])
        after = uci_values(out)
        for option, *_ in bad:
            assert after[option] == defaults[option], (option, after[option], defaults[option])

        lines = "".join("%s %s\n" % (c, v) for _, c, _, _, _, v, _ in bad) + \
            "".join("%s %s\n" % (c, v) for c, v, _ in COMMAND_ONLY)
        want = ["Error (bad value): " + m for *_, m in bad] + ["Error (bad value): " + m for *_, m in COMMAND_ONLY]
        code, out, _ = run_dialogue(args.engine, "xboard\nprotover 2\n" + lines + "quit\n", run_dir=rd)
        assert [l for l in out if l.startswith("Error")] == want, out

        with open(rd.file("quorlen.ini"), "w") as f:
            f.write(lines)
        code, out, _ = run_dialogue(args.engine, "uci\nquit\n", run_dir=rd)
        assert [l for l in out if l.startswith("Error")] == want, out
        after = uci_values(out)
        for option, *_ in bad:
            assert after[option] == defaults[option], (option, after[option], defaults[option])
    finally:
        rd.cleanup()


def test_xboard_option_and_command_agree(args):
    # XBoard's dialog sets what the commands set; its option lines show the value either way.
    rd = run_dir()
    try:
        text = ("xboard\nprotover 2\noption BookBestMove=1\noption MultiPV=4\noption MultiPV=many\n"
                "option Skill Level=30\noption BookFile=%s\nprotover 2\nbook_best off\nprotover 2\nquit\n" % BOOK)
        code, out, _ = run_dialogue(args.engine, text, run_dir=rd)
        assert [l for l in out if l.startswith("Error")] == [
            'Error (bad value): MultiPV: "many" is no number, not changed',
            "Error (bad value): Skill Level: 30 is out of range, using 20"], out
        second = out.index("feature done=1") + 1
        first_after = xboard_values(out[:out.index("feature done=1", second) + 1])
        assert first_after["BookBestMove"] == "1" and first_after["MultiPV"] == "4", first_after
        assert first_after["Skill Level"] == "20" and first_after["BookFile"] == BOOK, first_after
        assert xboard_values(out)["BookBestMove"] == "0", out
    finally:
        rd.cleanup()


def test_too_long_a_path(args):
    code, out, _ = run_dialogue(args.engine, "uci\n%s\nuci\nquit\n" % setoption("BitbasePath", "n" * 300))
    assert [l for l in out if l.startswith("info string")] == [
        "info string BitbasePath: longer than 255 characters, not changed"], out
    assert uci_values(out)["BitbasePath"] == "./egbb/", out


def test_unknown_option_is_named(args):
    code, out, _ = run_dialogue(args.engine, "uci\nsetoption name No Such Thing value 3\nsetoption name Hash value 4"
                                "\nisready\nquit\n")
    assert [l for l in out if l.startswith("info string")] == ["info string unknown option: No Such Thing"], out
    code, out, _ = run_dialogue(args.engine, "xboard\nprotover 2\noption Nothing=1\nping 1\nquit\n")
    assert not any(l.startswith("Error") for l in out) and "pong 1" in out, out


def test_thread_and_table_replies_keep_their_lines(args):
    # The xboard and console form of a change: what was done, in its own lines.
    code, out, _ = run_dialogue(args.engine, "xboard\nprotover 2\nmt 3\ncores 1\nht 2\nquit\n")
    replies = [l for l in out if l.startswith(("# + ", "# - ", "# processors", "# ht "))]
    assert replies == ["# + Thread 1 started.", "# + Thread 2 started.", "# processors [3]", "# - Thread 2 terminated.",
                       "# - Thread 1 terminated.", "# processors [1]", "# ht 32768 X 64 = 2MB"], out
    # UCI's form: no lines for a change that worked
    code, out, _ = run_dialogue(args.engine, "uci\nsetoption name Threads value 3\nsetoption name Hash value 2\n"
                                "isready\nquit\n")
    after = out[out.index("uciok") + 1:]
    assert after == ["readyok"], after


def test_debug_log_file(args):
    rd = RunDir("")
    try:
        log = rd.file("dialogue.txt")
        with open(log, "w") as f:
            f.write("kept\n")
        text = "uci\nsetoption name Debug Log File value %s\nisready\nsetoption name Debug Log File value\n" \
               "isready\nquit\n" % log
        code, out, _ = run_dialogue(args.engine, text, run_dir=rd)
        assert code == 0 and out.count("readyok") == 2, out
        lines = open(log).read().splitlines()
        # what was there is kept; the input behind "<ms>", the answers as sent; nothing after the log was switched off
        assert lines[0] == "kept", lines
        stamped = [re.match(r"^<\d{12}>(.*)$", l).group(1) for l in lines[1:] if l.startswith("<")]
        assert stamped == ["isready", "setoption name Debug Log File value"], lines
        assert "readyok" in lines and lines.count("readyok") == 1, lines
        # a file that cannot be made: one line, no log
        code, out, _ = run_dialogue(args.engine, "uci\nsetoption name Debug Log File value %s\nisready\nquit\n"
                                    % rd.file("no/such/folder/log.txt"), run_dir=rd)
        assert [l for l in out if l.startswith("info string")] == [
            "info string Debug Log File %s cannot be written: no log" % rd.file("no/such/folder/log.txt")], out
        # shown as the option's value while it is on
        code, out, _ = run_dialogue(args.engine, "uci\nsetoption name Debug Log File value %s\nuci\nquit\n" % log,
                                    run_dir=rd)
        assert uci_values(out)["Debug Log File"] == log, out
    finally:
        rd.cleanup()


def test_ponder_words(args):
    # ponder on/off as hard/easy: after its move the engine ponders only when on
    for words, pondering in ((["easy", "ponder on"], True), (["hard", "ponder off"], False), (["hard"], True),
                             (["ponder on", "easy"], False)):
        rd = RunDir("")
        e = Engine(args.engine, rd)
        try:
            handshake(e)
            for l in ["new"] + words + ["sd 3", "e2e4"]:
                e.send(l)
            got = e.expect("move ", timeout=120)
            e.send("ping 2")
            got += e.expect("pong 2", timeout=60)
            assert not any("Error" in l for l in got), got
            said = any(re.match(r"^(# )?pondering after move \[", l) for l in got)
            assert said == pondering, (words, got)
            quit_engine(e)
        finally:
            e.kill()
            rd.cleanup()

if __name__ == "__main__":
    main([test_good_values_every_way, test_a_bad_value_gives_one_line_every_way, test_xboard_option_and_command_agree,
          test_too_long_a_path, test_unknown_option_is_named, test_thread_and_table_replies_keep_their_lines, test_debug_log_file,
          test_ponder_words])
