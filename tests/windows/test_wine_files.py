"""The Windows folder that scripts/setup.sh --windows writes, under Wine: the
engine started from another folder finds its own; the bitbases load from
egbb\\ and answer as the Linux build answers from the same files; a damaged
endprobe64.dll is named and not loaded; a book move comes from book.dat; the
books and logs the Windows build writes are the files the Linux build
writes."""
import filecmp
import os
import re
import shutil
import struct
import subprocess
import tempfile

from wine_driver import (UNIX_PIPE, WINDOWS_PIPE, Engine, RunDir, handshake, main, quit_engine, run, start,
                         windows_path)

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GAMES = os.path.join(REPO, "book", "data", "engine_games.pgn")
THINKING = re.compile(r"^(\d+) (-?\d+) (\d+) (\d+)  (.*)$")
BOOK_ROW = re.compile(r"^(?:# )? *([KQRBN]?[a-h][1-8]-[a-h][1-8]) +(\d+) +(\S+%) +(\S+%) +(\S+%) +(\d+) +\d+$")

# Endings of every kind the tables hold, each side to move; then five men
# whose files the folder holds (three men beside a king, either colour);
# the last ones have no table (five men) or an en-passant capture open (no
# table answer).
FIVE_MEN = [
    "8/8/8/4k3/8/8/8/KNNN4 w - - 0 1", "8/8/8/4k3/8/8/8/KNNN4 b - - 0 1",
    "8/8/8/8/8/8/1k6/KBBB4 b - - 0 1", "4K3/8/8/8/8/8/8/2k1nnn1 w - - 0 1",
]
POSITIONS = [
    "8/8/8/4k3/8/8/8/R3K3 w - - 0 1", "8/8/8/4k3/8/8/8/R3K3 b - - 0 1",
    "8/8/8/8/3k4/8/8/3QK3 b - - 0 1", "8/8/3k4/8/8/8/4P3/4K3 w - - 0 1",
    "8/8/3k4/8/8/8/4P3/4K3 b - - 0 1", "7k/8/8/8/8/8/8/KBN5 w - - 0 1",
    "3k4/8/8/8/8/2r5/8/4K2Q w - - 0 1", "3k4/8/8/8/8/2r5/8/4K2Q b - - 0 1",
    "8/8/8/3k2K1/1p6/8/P7/8 b - - 0 1", "8/8/8/3k2K1/1p6/8/P7/8 w - - 0 1",
    "8/2pk1K2/8/3P4/8/8/8/8 b - - 0 1", "k7/8/8/8/8/8/1R6/1R2K3 b - - 0 1",
    "8/8/4k3/8/8/4N3/4K3/4B3 w - - 0 1", "8/8/8/8/8/2k5/p7/K7 w - - 0 1",
] + FIVE_MEN + [
    "8/5k2/8/8/8/8/5PPP/6K1 w - - 0 1", "8/8/8/8/2Pp4/8/3K1k2/8 b - c3 0 1",
]


def converse(e, search_fen):
    """Scores of the positions, then a search; the lines the engine printed."""
    handshake(e)
    e.send("force")
    for fen in POSITIONS:
        e.send("setboard " + fen)
        e.send("score")
    e.send("setboard " + search_fen)
    e.send("post")
    e.send("sd 9")
    e.send("go")
    e.expect("move ", timeout=120)
    e.send("force")
    e.send("ping 1")
    e.expect("pong 1", timeout=30)
    quit_engine(e)
    return e.seen


def answers(lines):
    """The score lines and, from the search, the thinking lines without their times."""
    out = []
    for line in lines:
        # after the handshake the engine's own lines are comments
        line = line[2:] if line.startswith("# ") else line
        m = THINKING.match(line)
        if m:
            out.append("%s %s _ %s  %s" % (m.group(1), m.group(2), m.group(4), m.group(5)))
        elif "score = " in line or line.startswith(("move ", "EgbbProbe", "pong", "lazy_eval")):
            out.append(line)
    return out


def folder_ini(args, egbb_path):
    """The folder's quorlen.ini (its table sizes) with another egbb_path."""
    with open(os.path.join(args.folder, "quorlen.ini")) as f:
        return re.sub(r"(?m)^egbb_path .*$", lambda m: "egbb_path " + egbb_path, f.read())


def linux_answers(args, search_fen, egbb):
    """The Linux build's answers with its own library and the folder's tables."""
    rd = RunDir(folder_ini(args, "./egbb/"))
    os.mkdir(rd.file("egbb"))
    shutil.copy(os.path.join(args.linux, "egbb", "endprobe64.so"), rd.file("egbb"))
    for name in os.listdir(egbb):
        if name.endswith(".qbb"):
            os.symlink(os.path.join(egbb, name), rd.file(os.path.join("egbb", name)))
    got = answers(converse(Engine(os.path.join(args.linux, "quorlen"), rd), search_fen))
    rd.cleanup()
    return got


class FolderCopy(RunDir):
    """A copy of the Windows folder whose files a test may change; the tables are linked, not copied."""

    def __init__(self, args):
        super().__init__(ini=None, log=False)
        for name in os.listdir(args.folder):
            src = os.path.join(args.folder, name)
            if name == "egbb":
                os.mkdir(self.file("egbb"))
                for t in os.listdir(src):
                    (shutil.copy if t.endswith(".dll") else os.symlink)(os.path.join(src, t), self.file("egbb/" + t))
            elif os.path.isdir(src):
                shutil.copytree(src, self.file(name))
            else:
                shutil.copy(src, self.file(name))


def test_folder_holds_what_it_needs(args):
    f = args.folder
    for name in ("quorlen.exe", "quorlen.ini", "book.dat", "README.txt", "egbb/endprobe64.dll",
                 "egbb/kqk.qbb", "egbb/kpkp.qbb", "log"):
        assert os.path.exists(os.path.join(f, name)), name
    tables = [n for n in os.listdir(os.path.join(f, "egbb")) if n.endswith(".qbb")]
    assert len([t for t in tables if len(t) <= 8]) == 35, sorted(tables)
    # the 5-men files of the positions probed below, and the settings that load them
    assert {"knnnk.qbb", "kbbbk.qbb"} <= set(tables), sorted(tables)
    for text in ("quorlen.ini", "README.txt"):
        with open(os.path.join(f, text), "rb") as t:
            lines = t.read().split(b"\n")
        assert all(l.endswith(b"\r") for l in lines[:-1]) and lines[-1] == b"", text
    with open(os.path.join(f, "quorlen.ini"), "rb") as t:
        ini = t.read()
    assert b"egbb_path .\\egbb\\\r\n" in ini and b"\negbb_load_type 3\r\n" in ini, ini


def test_engine_started_elsewhere_uses_its_folder(args):
    """A GUI may start the engine in a folder of its own: the engine takes
    quorlen.ini, book.dat and egbb\\ from beside quorlen.exe."""
    exe = os.path.join(args.folder, "quorlen.exe")
    for kind in (WINDOWS_PIPE, UNIX_PIPE):
        rd = RunDir(ini=None, log=False)
        e = start(args, rd, kind, exe=exe)
        handshake(e)
        assert "Quorlen.ini not found!" not in e.seen, e.seen
        assert not any(l.startswith("EgbbProbe not Loaded") for l in e.seen), (kind, e.seen)
        assert "ht 1048576 X 64 = 64MB" in e.seen, (kind, e.seen)  # the folder's quorlen.ini, read in text mode
        e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
        e.send("score")
        assert int(e.expect("bitbase_score = ", timeout=30)[-1].split()[2]) > 3000
        e.send("new")
        e.send("go")
        got = e.expect("move ", timeout=60)
        rows = [BOOK_ROW.match(l) for l in got if BOOK_ROW.match(l)]
        assert rows, (kind, got)
        played = got[-1].split()[1]
        assert played in [r.group(1).replace("-", "")[-4:] for r in rows], (kind, played, got)
        quit_engine(e)
        assert os.listdir(rd.path) == [], os.listdir(rd.path)  # nothing written where it was started
        rd.cleanup()
    # with quorlen.ini neither there nor beside the executable, it ends at once
    lonely, elsewhere = RunDir(ini=None, log=False), RunDir(ini=None, log=False)
    shutil.copy(exe, lonely.file("quorlen.exe"))
    code, out, _ = run(args, elsewhere, "xboard\n", exe=lonely.file("quorlen.exe"))
    assert code == 0 and out.decode("latin-1").splitlines()[-1] == "Quorlen.ini not found!", out[-200:]
    lonely.cleanup()
    elsewhere.cleanup()


def test_bitbases_answer_as_on_linux(args):
    """The same table files through endprobe64.dll and endprobe64.so give the
    same scores and the same search, with egbb_path written three ways."""
    egbb = os.path.join(args.folder, "egbb")
    # five men: the search probes where a capture leaves four
    search_fen = "8/8/3k4/8/3p4/2N5/4P3/4K3 w - - 0 1"
    want = linux_answers(args, search_fen, egbb)
    assert not any(l.startswith("EgbbProbe") for l in want), want
    scores = [l for l in want if l.startswith("bitbase_score")]
    # the last two: no table of five men; an en-passant capture open
    none = "bitbase_score = none: no bitbase answers this position"
    assert len(scores) == len(POSITIONS) and scores[-2:] == [none] * 2, scores
    # the 5-men files answer with a distance to mate, not "no table"
    five = scores[len(POSITIONS) - 2 - len(FIVE_MEN):-2]
    assert all(abs(int(l.split()[2])) > 16000 for l in five), five
    assert any(l.startswith("move ") for l in want), want
    probes = [l for l in want if l.startswith("lazy_eval")]
    assert probes and not probes[-1].endswith("egbb_probes = 0"), probes
    # egbb\ beside the ini (the folder's own quorlen.ini), and the folder's
    # full name with backslashes (one is added) and with slashes
    runs = [FolderCopy(args)]
    for path in (windows_path(egbb), windows_path(egbb).replace("\\", "/") + "/"):
        runs.append(RunDir(folder_ini(args, path), log=False))
    for rd in runs:
        got = answers(converse(start(args, rd), search_fen))
        assert got == want, (rd.path, [l for l in got if l not in want], [l for l in want if l not in got])
        rd.cleanup()


def patched(data, at, value, fmt):
    out = bytearray(data)
    struct.pack_into(fmt, out, at, value)
    return bytes(out)


def test_damaged_library_is_named_and_not_loaded(args):
    dll = os.path.join(args.folder, "egbb", "endprobe64.dll")
    with open(dll, "rb") as f:
        good = f.read()
    with open(os.path.join(args.linux, "egbb", "endprobe64.so"), "rb") as f:
        elf = f.read()
    pe = struct.unpack_from("<I", good, 0x3c)[0]
    cases = [
        (good, None),
        (good[:len(good) // 2], "truncated"),
        (good[:-1], "truncated"),
        (b"not a library\r\n" * 100, "not a PE file"),
        (elf, "not a PE file"),
        (patched(good, pe + 4, 0x014c, "<H"), "a 32-bit library for a 64-bit engine"),
        (patched(good, pe + 4, 0xaa64, "<H"), "built for another processor"),
        (patched(good, pe + 4 + 18, 0x0022, "<H"), "not a shared library"),
        (patched(good, pe + 4 + 20, 0x010b, "<H"), "damaged optional header"),
    ]
    for data, reason in cases:
        rd = FolderCopy(args)
        with open(rd.file("egbb/endprobe64.dll"), "wb") as f:
            f.write(data)
        e = start(args, rd)
        handshake(e)
        refused = [l for l in e.seen if l.startswith("EgbbProbe not Loaded")]
        if reason is None:
            assert refused == [], e.seen
        else:
            assert refused == ["EgbbProbe not Loaded! (.\\egbb\\endprobe64.dll: %s)" % reason], (reason, e.seen)
        e.send("setboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1")
        e.send("score")
        line = e.expect(lambda l: "score = " in l, timeout=30)[-1]
        assert line.startswith("bitbase_score") == (reason is None), (reason, line)
        quit_engine(e)
        rd.cleanup()


def test_books_written_on_windows_are_the_linux_files(args):
    """build and merge write the bytes the Linux build writes (binary files,
    a finished book renamed over an older one), and build refuses to write
    over its own input."""
    work = RunDir("", log=False)
    shutil.copy(GAMES, work.file("games.pgn"))
    linux = os.path.join(args.linux, "quorlen")
    commands = "build games.pgn book.dat 100000 20 both merge book.dat book.dat merged.dat 1 1 quit"
    lin = RunDir("", log=False)
    shutil.copy(GAMES, lin.file("games.pgn"))
    subprocess.run([linux] + commands.split(), cwd=lin.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   check=True, timeout=120)
    for attempt in range(2):  # the second time over the books of the first
        code, out, _ = run(args, work, "", extra=commands.split())
        assert code == 0, out
        for name in ("book.dat", "merged.dat"):
            assert filecmp.cmp(work.file(name), lin.file(name), shallow=False), (attempt, name)
    assert filecmp.cmp(work.file("book.dat"), os.path.join(args.folder, "book.dat"), shallow=False)
    # the games with Windows line ends make the same book
    with open(GAMES, "rb") as f, open(work.file("crlf.pgn"), "wb") as out:
        out.write(f.read().replace(b"\n", b"\r\n"))
    code, out, _ = run(args, work, "", extra=["build", "crlf.pgn", "crlf.dat", "100000", "20", "both", "quit"])
    assert code == 0 and filecmp.cmp(work.file("crlf.dat"), lin.file("book.dat"), shallow=False), out[-300:]
    for name in ("crlf.pgn", "crlf.dat"):
        os.remove(work.file(name))
    assert sorted(os.listdir(work.path)) == ["book.dat", "games.pgn", "merged.dat", "quorlen.ini"], \
        os.listdir(work.path)
    # the same file under another name: refused, and left as it was
    code, out, _ = run(args, work, "", extra=["build", "games.pgn", ".\\GAMES.PGN", "100", "20", "both", "quit"])
    assert b"Error (build output .\\GAMES.PGN is its input): nothing built" in out, out[-400:]
    assert filecmp.cmp(work.file("games.pgn"), GAMES, shallow=False)
    work.cleanup()
    lin.cleanup()


def test_polyglot_book_is_read_as_on_linux(args):
    polyglot = shutil.which("polyglot") or shutil.which("polyglot", path="/usr/games")
    assert polyglot, "polyglot not found (Debian package polyglot)"
    work = RunDir("", log=False)
    subprocess.run([polyglot, "make-book", "-pgn", GAMES, "-bin", work.file("games.bin"), "-max-ply", "24"],
                   cwd=work.path, stdout=subprocess.DEVNULL, check=True, timeout=120)
    fens = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
            "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"]
    lines = ["xboard", "protover 2", "option BookFile=games.bin", "force"]
    for fen in fens:
        lines += ["setboard " + fen, "book"]
    text = "\n".join(lines + ["quit"]) + "\n"
    code, out, _ = run(args, work, text)
    proc = subprocess.run([os.path.join(args.linux, "quorlen")], cwd=work.path, input=text.encode(),
                          stdout=subprocess.PIPE, timeout=60)
    keep = lambda b: [l for l in b.decode("latin-1").splitlines() if "olyglot" in l or re.match(r"^ +\S+ +\d+ +\S+%$", l)]
    assert code == 0 and keep(out) == keep(proc.stdout), (keep(out), keep(proc.stdout))
    assert sum(l.startswith("Polyglot book: ") for l in keep(out)) == 2, keep(out)
    work.cleanup()


def test_log_keeps_the_conversation_with_newlines(args):
    rd = RunDir("log on\n")
    code, out, _ = run(args, rd, "xboard\r\nprotover 2\r\nping 4\r\nquit\r\n", WINDOWS_PIPE)
    assert code == 0
    logs = os.listdir(rd.file("log"))
    assert logs == ["log000.txt"], logs
    with open(rd.file("log/log000.txt"), "rb") as f:
        log = f.read()
    assert re.search(rb"<\d{12}>ping 4\r\n", log), log  # input lines as they came
    assert b"pong 4\n" in log and b"\r\r" not in log and b"pong 4\r" not in log, log
    rd.cleanup()


if __name__ == "__main__":
    main([test_folder_holds_what_it_needs, test_engine_started_elsewhere_uses_its_folder,
          test_bitbases_answer_as_on_linux, test_damaged_library_is_named_and_not_loaded,
          test_books_written_on_windows_are_the_linux_files, test_polyglot_book_is_read_as_on_linux,
          test_log_keeps_the_conversation_with_newlines])
