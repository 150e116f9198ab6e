"""Start-up, the handshake, the command stream, the log and input limits."""
import os
import re
import time

from engine_driver import Engine, RunDir, main, run_dialogue


def test_handshake_order(args):
    code, out, _ = run_dialogue(args.engine, "xboard\nprotover 2\nquit\n")
    assert code == 0
    lines = [l for l in out if l.startswith("feature") or l == "Bye Bye"]
    assert lines[0] == "feature done=0", lines
    assert re.match(r'feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname="Quorlen_[^"]+"$', lines[1]), lines
    assert lines[2] == 'feature ping=1 memory=1 smp=1 exclude=1 nps=1 analyze=1 debug=1 variants="normal,fischerandom"', lines
    # Then the settings of XBoard's engine dialog, one "feature option" line each.
    done = lines.index("feature done=1")
    assert done > 3 and all(l.startswith('feature option="') for l in lines[3:done]), lines
    assert lines[done:] == ["feature done=1", "Bye Bye"], lines
    # the loader has finished before "feature done=1"
    assert out.index("feature done=1") > [i for i, l in enumerate(out) if l.startswith("loading_time = ")][0]


def test_command_stream(args):
    long_line = "name " + "a" * 250 + " name bee"  # 264 characters: one line, "name" takes it all
    # A line from input may hold several commands; "name" takes the rest of its line.
    text = "sd 4 name one name two\nfrobnicate\n%s\nsd\nsetboard 8/8\nbuild x y\nlevel 40\nname\nquit\n" % long_line
    code, out, _ = run_dialogue(args.engine, text)
    assert code == 0
    assert "Hello one name two!" in out
    assert "Error (unknown command): frobnicate" in out
    # the name is shown up to 255 characters; nothing of the line runs as a command of its own
    assert any(l.startswith("Hello " + "a" * 250 + " name") for l in out) and "Hello bee!" not in out
    assert out[-1] == "Bye Bye"


def test_end_of_input_is_quiet(args):
    code, out, _ = run_dialogue(args.engine, "name x\n")
    assert code == 0
    assert "Bye Bye" not in out and "Hello x!" in out


def test_missing_configuration_file(args):
    rd = RunDir(ini=None)
    code, out, _ = run_dialogue(args.engine, "name x\n", run_dir=rd)
    assert code == 0
    assert out == ["feature done=0", "Quorlen.ini not found!"], out


def test_configuration_file_and_command_line(args):
    ini = "# a comment\n/ another\n\nname fromfile\n  # not a comment\n"
    code, out, _ = run_dialogue(args.engine, "quit\n", ini=ini, args=["name", "fromargs"])
    assert code == 0
    assert "Error (unknown command): #" in out
    i_file = out.index("Hello fromfile!")
    i_load = [i for i, l in enumerate(out) if l.startswith("loading_time")][0]
    i_args = out.index("Hello fromargs!")
    assert i_file < i_load < i_args, out


def test_quit_in_configuration(args):
    code, out, _ = run_dialogue(args.engine, "name never\n", ini="quit\n")
    assert code == 0
    assert "Bye Bye" in out
    assert not any(l.startswith("loading_time") for l in out)
    assert "Hello never!" not in out


def test_log_numbering_and_percent(args):
    rd = RunDir("log on\n")
    for n in (0, 1):
        open(rd.file("log/log%03d.txt" % n), "w").close()
    run_dialogue(args.engine, "name 100%s%d%%\nquit\n", run_dir=rd)
    log = open(rd.file("log/log002.txt")).read()
    assert re.search(r"<\d{12}>name 100%s%d%%\n", log), log
    assert "Hello 100%s%d%%!" in log
    # all 1000 names taken: they are removed and number 0 is written again
    rd2 = RunDir("log on\n")
    for n in range(1000):
        open(rd2.file("log/log%03d.txt" % n), "w").close()
    run_dialogue(args.engine, "quit\n", run_dir=rd2)
    assert os.listdir(rd2.file("log")) == ["log000.txt"]
    rd.cleanup()
    rd2.cleanup()


def test_log_keeps_input_and_output_apart(args):
    # Input lines behind "<ms>", the engine's moves behind "{ms}": the log reads as the conversation.
    rd = RunDir("log on\n")
    sent = ["xboard", "protover 2", "new", "sd 2", "e2e4", "ping 1"]
    e = Engine(args.engine, rd)
    try:
        for l in sent:
            e.send(l)
        e.expect("pong 1", timeout=60)
        e.send("quit")
        e.finish()
    finally:
        e.kill()
    log = open(rd.file("log/log000.txt")).read().splitlines()
    stamped = [re.match(r"^<\d{12}>(.*)$", l).group(1) for l in log if l.startswith("<")]
    assert stamped == sent + ["quit"], stamped
    moves = [l for l in log if "move " in l]
    assert len(moves) == 1 and re.match(r"^\{\d{12}\}move [a-h][1-8][a-h][1-8]$", moves[0]), moves
    rd.cleanup()


def test_no_log_file_without_logging(args):
    # the file is made at the first logged line, not at start-up
    for ini, text in (("", "name x\nquit\n"), ("log on\nlog off\n", "name x\nquit\n"), ("", "log on\n")):
        rd = RunDir(ini)
        code, out, _ = run_dialogue(args.engine, text, run_dir=rd)
        assert code == 0 and os.listdir(rd.file("log")) == [], (ini, text, os.listdir(rd.file("log")))
        rd.cleanup()
    rd = RunDir("")
    run_dialogue(args.engine, "log on\nname x\nquit\n", run_dir=rd)
    assert os.listdir(rd.file("log")) == ["log000.txt"]
    assert "Hello x!" in open(rd.file("log/log000.txt")).read()
    rd.cleanup()


def test_no_log_directory(args):
    rd = RunDir("log on\n", log=False)
    code, out, _ = run_dialogue(args.engine, "name x\nquit\n", run_dir=rd)
    assert code == 0 and "Hello x!" in out


def test_buffer_limits(args):
    # more words than a word list holds, an over-long configuration and egbb path
    many = " ".join(["xboard"] * 300) + "\n"
    ini = ("name " + "b" * 200 + "\n") * 12 + "egbb_path " + "p" * 240 + "\n"
    long_path = "egbb_path " + "q" * 300
    code, out, _ = run_dialogue(args.engine, many * 3 + long_path + "\nname ok\nquit\n", ini=ini,
                                args=["x"] * 3000)
    assert code == 0
    assert any("quorlen.ini longer than" in l for l in out)
    assert any("command line longer than" in l for l in out)
    assert "Hello ok!" in out and out[-1] == "Bye Bye"


def test_help_lists_every_command(args):
    code, out, _ = run_dialogue(args.engine, "help\nquit\n")
    text = "\n".join(out)
    for word in ("analyze -- Enter analyze mode.", "xboard -- Request xboard mode (the default).",
                 "\tBuild book from <pgn> file and save it to <book>.", "mt/cores -- Set the number"):
        assert word in text, word


if __name__ == "__main__":
    main([test_handshake_order, test_command_stream, test_end_of_input_is_quiet, test_missing_configuration_file,
          test_configuration_file_and_command_line, test_quit_in_configuration, test_log_numbering_and_percent,
          test_log_keeps_input_and_output_apart, test_no_log_file_without_logging, test_no_log_directory,
          test_buffer_limits, test_help_lists_every_command])
