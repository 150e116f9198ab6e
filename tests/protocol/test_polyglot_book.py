"""Polyglot books (.bin) through the real engine.

Books are written by Debian's `polyglot make-book` from the project's games:
polyglot_games.pgn (ten of the shipped engine games, whole, with castling on
both wings and promotions to all four pieces, and two short games with en
passant captures, one beside a pinned pawn) and the first plies of every
game of book/data/engine_games.pgn. For every position that polyglot's own
reader lists (`dump-book`, both colours) the engine's table must hold the
same moves with the shares polyglot prints, and the weights of the file's
own entries; with the best-move setting the engine must play what polyglot
plays from the book. Damaged files give one error line and no book, under
quorlen.ini, the xboard option and the UCI option alike."""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from engine_driver import Engine, RunDir, handshake, main, quit_engine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
import chessboard  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPED_GAMES = os.path.join(HERE, "..", "..", "book", "data", "engine_games.pgn")
OPENING_PLIES = 10
# The engine's tables clear at every setboard: the smallest keep that quick.
SMALL_TABLES = "ht 1\npht 1\neht 1\n"

HEADER = re.compile(r"^Polyglot book: (\d+) entr(?:y|ies) for key ([0-9a-f]{16})$")
ROW = re.compile(r"^\s*(\S+)\s+(\d+)\s+(\d+\.\d\d)%$")
NOT_LEGAL = re.compile(r"^\s*(\S+)\s+(\d+)\s+-\s+not legal here$")
LONG_MOVE = re.compile(r"^[KQRBN]?([a-h][1-8])[-x]([a-h][1-8])(?:=([QRBN]))?$")
OPENED = re.compile(r"^(?:# )?Polyglot book (.*): (\d+) entr(?:y|ies)$")
BOOK_ERROR = re.compile(r"^Error \(book file .*\): playing without a book$")
MOVE_NUMBER = re.compile(r"^\d+\.$")
DUMP_MOVE = re.compile(r"^([^{]+)\{(\d+)%\}$")


def polyglot():
    path = shutil.which("polyglot") or "/usr/games/polyglot"
    assert os.access(path, os.X_OK), "Debian's polyglot is needed (scripts/install_deps.sh --tests)"
    return path


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    assert p.returncode == 0, "%s failed:\n%s" % (" ".join(cmd), p.stdout.decode("latin-1"))
    return p.stdout.decode("latin-1")


def make_book(pgn, work, name, max_ply=None):
    book = os.path.join(work, name)
    cmd = [polyglot(), "make-book", "-pgn", pgn, "-bin", book, "-min-game", "1"]
    if max_ply:
        cmd += ["-max-ply", str(max_ply)]
    run(cmd, work)
    assert os.path.getsize(book) > 0 and os.path.getsize(book) % 16 == 0
    return book


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---- reading games and polyglot's listing ----

def san_to_coordinate(board, token):
    """A SAN move of the board's side to move as coordinates (castling as the king's move)."""
    t = token.rstrip("+#!?")
    if t in ("O-O", "O-O-O"):
        r = "1" if board.white_to_move else "8"
        return "e%s%s%s" % (r, "g" if t == "O-O" else "c", r)
    promo = ""
    if "=" in t:
        t, promo = t.split("=")
        promo = promo.lower()
    piece = t[0] if t[0] in "NBRQK" else "P"
    if piece != "P":
        t = t[1:]
    dest, hint = t[-2:], t[:-2].replace("x", "")
    found = [m for m in board.legal_moves()
             if board.board[chessboard.parse_square(m[:2])].upper() == piece and m[2:4] == dest
             and m[4:] == promo and all(h in m[:2] for h in hint)]
    assert len(found) == 1, "SAN %s in %s: %s" % (token, board.fen(), found)
    return found[0]


class BookPosition:
    def __init__(self, fen, path):
        self.fen = fen        # as the board writes it (an en passant square after every double push)
        self.path = path      # the moves from the start position, coordinates
        self.shares = {}      # move -> share in percent, as polyglot prints it


_dumps = {}


def dumped_positions(book, work):
    """Every position on the book's lines for either colour, with the moves
    and shares polyglot's dump-book lists for the side to move."""
    digest = sha(book)
    if digest in _dumps:
        return _dumps[digest]
    positions = {}
    steps = {}  # (FEN, SAN) -> (move, FEN after it): the lines share most of their moves
    for colour in ("white", "black"):
        out = os.path.join(work, "dump_%s.txt" % colour)
        run([polyglot(), "dump-book", "-bin", book, "-color", colour, "-out", out], work)
        with open(out) as f:
            lines = f.read().splitlines()[1:]
        for line in lines:
            fen, path = chessboard.START, []
            for token in line.split()[1:]:
                if token.startswith("{"):  # {trans: ...} or {cycle: ...}: the line ends
                    break
                if MOVE_NUMBER.match(token):
                    continue
                m = DUMP_MOVE.match(token)
                san = m.group(1) if m else token
                if (fen, san) not in steps:
                    board = chessboard.Board(fen)
                    move = san_to_coordinate(board, san)
                    board.push(move)
                    steps[(fen, san)] = (move, board.fen())
                move, after = steps[(fen, san)]
                if m:
                    p = positions.setdefault(" ".join(fen.split()[:4]), BookPosition(fen, list(path)))
                    share = int(m.group(2))
                    assert p.shares.setdefault(move, share) == share, (fen, move)
                fen = after
                path.append(move)
    assert positions, "polyglot listed no position"
    _dumps[digest] = positions
    return positions


def raw_entries(book):
    """key -> [(move word, weight)] in file order, straight from the bytes."""
    entries = {}
    with open(book, "rb") as f:
        data = f.read()
    for at in range(0, len(data), 16):
        key, move, weight, _learn = struct.unpack(">QHHI", data[at:at + 16])
        entries.setdefault(key, []).append((move, weight))
    return entries


def word_to_coordinate(board, word):
    """A move word as coordinates, castling (the king taking its own rook) as the king's move."""
    sq = lambda f, r: "abcdefgh"[f] + str(r + 1)
    frm, to = sq((word >> 6) & 7, (word >> 9) & 7), sq(word & 7, (word >> 3) & 7)
    promo = " nbrq"[(word >> 12) & 7].strip()
    king = "K" if board.white_to_move else "k"
    rook = "R" if board.white_to_move else "r"
    home = "e1" if board.white_to_move else "e8"
    b = board.board
    if frm == home and b[chessboard.parse_square(frm)] == king and b[chessboard.parse_square(to)] == rook \
            and to[0] in "ah":
        to = ("g" if to[0] == "h" else "c") + to[1]
    return frm + to + promo


def polyglot_share(weight, total):
    """The share in whole percent as dump-book prints it (printf's rounding: 12.5 gives 12)."""
    return int("%.0f" % (100.0 * weight / total))


# ---- the engine ----

class Pinged:
    """An engine in xboard mode whose answers end at a pong."""

    def __init__(self, engine):
        self.e = engine
        self.n = 0

    def say(self, *lines, timeout=60):
        """Sends the lines and a ping; the lines printed before the pong."""
        self.n += 1
        for l in lines:
            self.e.send(l)
        self.e.send("ping %d" % self.n)
        return self.e.expect("pong %d" % self.n, timeout=timeout)[:-1]


class Xboard(Pinged):
    """The engine in xboard mode in force mode, with a Polyglot book."""

    def __init__(self, args, book):
        self.rd = RunDir(SMALL_TABLES)
        Pinged.__init__(self, Engine(args.engine, self.rd))
        handshake(self.e)
        self.say("force")
        opened = [l for l in self.say("book_file " + book) if OPENED.match(l)]
        assert opened == ["# " + opened_line(book)], opened

    def tables(self, fens):
        """The book table of each position: (key, [(move, weight, share or None)])."""
        first = self.n + 1
        for fen in fens:
            self.n += 1
            self.e.send("setboard " + fen)
            self.e.send("book")
            self.e.send("ping %d" % self.n)
        return [parse_table(self.e.expect("pong %d" % k, timeout=60)[:-1]) for k in range(first, self.n + 1)]

    def close(self):
        quit_engine(self.e)
        self.rd.cleanup()


def opened_line(book):
    return "Polyglot book %s: %d entries" % (book, os.path.getsize(book) // 16)


def parse_table(lines, strict=True):
    """(key, rows) of the book table among the lines; strict: no other lines."""
    key, rows, count = None, [], None
    for l in lines:
        h = HEADER.match(l)
        if h:
            count, key = int(h.group(1)), int(h.group(2), 16)
            continue
        r = ROW.match(l)
        if r and key is not None:
            m = LONG_MOVE.match(r.group(1))
            assert m, l
            rows.append((m.group(1) + m.group(2) + (m.group(3) or "").lower(), int(r.group(2)), float(r.group(3))))
            continue
        n = NOT_LEGAL.match(l)
        if n and key is not None:
            rows.append((n.group(1), int(n.group(2)), None))
            continue
        assert not strict or l.strip() == "Move   Weight   Share" or OPENED.match(l), "unexpected line: %r" % l
    assert count is None or count == len(rows), lines
    return key, rows


# ---- the comparison with polyglot's reader ----

def compare_book(args, book, work, want_kinds=()):
    """Every dumped position: the engine's table against polyglot's listing
    and against the file's entries. Returns the positions and tables."""
    positions = list(dumped_positions(book, work).values())
    raw = raw_entries(book)
    x = Xboard(args, book)
    try:
        tables = x.tables([p.fen for p in positions])
    finally:
        x.close()
    kinds = set()
    for p, (key, rows) in zip(positions, tables):
        board = chessboard.Board(p.fen)
        where = "%s (after %s)" % (p.fen, " ".join(p.path))
        assert key is not None, "no book table for " + where
        assert all(share is not None for _, _, share in rows), "an entry not legal in %s: %s" % (where, rows)
        # The file's entries under the engine's key, in file order.
        assert [(m, w) for m, w, _ in rows] == [(word_to_coordinate(board, mw), w) for mw, w in raw.get(key, [])], \
            where
        # polyglot's own listing: the same moves, the same shares.
        total = sum(w for _, w, _ in rows)
        assert {m for m, _, _ in rows} == set(p.shares), "%s: engine %s, polyglot %s" % (where, rows, p.shares)
        for m, w, share in rows:
            assert abs(share - 100.0 * w / total) < 0.006, (where, m, share)
            assert polyglot_share(w, total) == p.shares[m], "%s %s: %d of %d, polyglot %d%%" % (
                where, m, w, total, p.shares[m])
            kinds |= move_kinds(board, m)
        if board.ep is not None and board._ep_capturable():
            legal = [m for m in board.legal_moves() if m[2:4] == chessboard.square_name(board.ep)
                     and board.board[chessboard.parse_square(m[:2])] in "Pp"]
            kinds.add("en passant key, capture legal" if legal else "en passant key, capture not legal")
    missing = set(want_kinds) - kinds
    assert not missing, "the book's positions have no %s" % sorted(missing)
    return positions, tables


def move_kinds(board, m):
    piece = board.board[chessboard.parse_square(m[:2])]
    kinds = set()
    if piece in "Kk" and m[:2] in ("e1", "e8") and m[2] in "cg":
        kinds.add(("white " if piece == "K" else "black ") + ("short" if m[2] == "g" else "long") + " castling")
    if len(m) == 5:
        kinds.add("promotion to " + m[4])
    if piece in "Pp" and board.ep is not None and m[2:4] == chessboard.square_name(board.ep):
        kinds.add("en passant capture")
    return kinds


FIXTURE_KINDS = ["white short castling", "white long castling", "black short castling", "black long castling",
                 "promotion to q", "promotion to r", "promotion to b", "promotion to n", "en passant capture",
                 "en passant key, capture legal", "en passant key, capture not legal"]


def test_whole_games_agree_with_polyglots_reader(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    try:
        book = make_book(os.path.join(args.data, "polyglot_games.pgn"), work, "games.bin")
        positions, _ = compare_book(args, book, work, FIXTURE_KINDS)
        assert len(positions) > 500, len(positions)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_openings_of_all_shipped_games_agree_with_polyglots_reader(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    try:
        book = make_book(SHIPPED_GAMES, work, "openings.bin", OPENING_PLIES)
        positions, tables = compare_book(args, book, work)
        several = [rows for _, rows in tables if len(rows) > 1]
        assert len(several) > 100, "few positions with a choice: %d" % len(several)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- the engine's choice ----

STUB_ENGINE = """import sys
for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "uci":
        print("id name stub")
        print("uciok", flush=True)
    elif w[0] == "isready":
        print("readyok", flush=True)
    elif w[0] == "go":
        print("bestmove 0000", flush=True)
    elif w[0] == "quit":
        break
"""


def polyglot_best_moves(book, work, paths):
    """What polyglot itself plays from the book, not at random, after each move list."""
    stub = os.path.join(work, "stub_engine.py")
    with open(stub, "w") as f:
        f.write(STUB_ENGINE)
    ini = os.path.join(work, "polyglot.ini")
    with open(ini, "w") as f:
        f.write("[PolyGlot]\nEngineCommand = %s %s\nBook = true\nBookFile = %s\nBookRandom = false\n[Engine]\n"
                % (sys.executable, stub, book))
    text = "uci\nisready\n"
    for path in paths:
        text += "position startpos%s\ngo wtime 60000 btime 60000\n" % ("".join(" " + m for m in [" moves"] + path)
                                                                        if path else "")
    text += "quit\n"
    p = subprocess.run([polyglot(), ini], cwd=work, input=text.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
    moves = [l.split()[1] for l in p.stdout.decode("latin-1").splitlines() if l.startswith("bestmove")]
    assert len(moves) == len(paths), p.stdout.decode("latin-1")[-2000:]
    return moves


def engine_moves(x, fens):
    """The engine's move in each position (force, setboard, go)."""
    moves = []
    for fen in fens:
        lines = x.say("force", "setboard " + fen, "go")
        played = [l.split()[1] for l in lines if l.startswith("move ")]
        assert len(played) == 1, lines
        # a book move's line has depth 1, score 0 and no nodes; its time may
        # be above 0 on a slow machine
        thinking = [re.match(r"^(\d+) (-?\d+) \d+ (\d+)  ", l) for l in lines]
        assert all(m.groups() == ("1", "0", "0") for m in thinking if m), \
            "searched instead of playing from the book: %s" % lines
        moves.append(played[0])
    return moves


def test_best_move_and_weighted_choice(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    try:
        book = make_book(SHIPPED_GAMES, work, "openings.bin", OPENING_PLIES)
        before = sha(book)
        positions = list(dumped_positions(book, work).values())
        x = Xboard(args, book)
        try:
            tables = x.tables([p.fen for p in positions])
            # Positions with one heaviest move and more than one legal move.
            chosen = []
            for p, (_, rows) in zip(positions, tables):
                weights = sorted((w for _, w, _ in rows), reverse=True)
                if len(weights) > 1 and weights[0] > weights[1] and len(chessboard.Board(p.fen).legal_moves()) > 1:
                    chosen.append((p, rows))
            assert len(chosen) > 50, len(chosen)
            x.say("book_best on")
            best = engine_moves(x, [p.fen for p, _ in chosen])
            theirs = polyglot_best_moves(book, work, [p.path for p, _ in chosen])
            for (p, rows), mine, pg in zip(chosen, best, theirs):
                heaviest = max(rows, key=lambda r: r[1])[0]
                assert mine == heaviest == pg, "%s: engine %s, heaviest %s, polyglot %s" % (p.fen, mine, heaviest, pg)
            # Weighted: always a book move of positive weight, and not always the heaviest.
            x.say("book_best off")
            sample = [(p, rows) for p, rows in chosen if len(rows) >= 3][:40] * 3
            played = engine_moves(x, [p.fen for p, _ in sample])
            lighter = 0
            for (p, rows), mine in zip(sample, played):
                weights = {m: w for m, w, _ in rows}
                assert weights.get(mine, 0) > 0, "%s: played %s, book %s" % (p.fen, mine, rows)
                lighter += mine != max(rows, key=lambda r: r[1])[0]
            assert lighter > 0, "the weighted choice always took the heaviest move"
        finally:
            x.close()
        assert sha(book) == before, "the book file was changed"
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- the settings in both protocols ----

def heaviest_move(rows):
    return max(rows, key=lambda r: r[1])[0]


def uci_table(lines):
    """The book table of a UCI search's info strings."""
    return parse_table([l[len("info string "):] for l in lines if l.startswith("info string ")])


def played_table(lines):
    """The book table printed before a move the engine played (comments after the handshake)."""
    return parse_table([l[2:] if l.startswith("# ") else l for l in lines], strict=False)


def test_uci_options_choose_and_switch_the_book(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    rd = RunDir(SMALL_TABLES)
    e = Engine(args.engine, rd)
    try:
        book = make_book(SHIPPED_GAMES, work, "openings.bin", OPENING_PLIES)
        e.send("uci")
        options = [l for l in e.expect("uciok") if l.startswith("option name Book")]
        assert options == ["option name BookFile type string default <empty>",
                           "option name BookBestMove type check default false"], options
        e.send("setoption name BookFile value " + book)
        e.send("setoption name BookBestMove value true")
        e.send("position startpos moves e2e4")
        e.send("go wtime 10000 btime 10000")
        lines = e.expect("bestmove")
        assert "info string " + opened_line(book) in lines, lines
        key, rows = uci_table(lines)
        assert key == 0x823c9b50fd114196 and len(rows) > 1, lines
        assert lines[-1] == "bestmove " + heaviest_move(rows), lines
        # OwnBook false: no book at all, the engine searches.
        e.send("setoption name OwnBook value false")
        e.send("go depth 2")
        lines = e.expect("bestmove")
        assert not any("Polyglot book" in l for l in lines), lines
        assert any(l.startswith("info depth 2 ") for l in lines), lines
        # The options show what they are set to; an empty BookFile is book.dat again (none here).
        e.send("uci")
        options = [l for l in e.expect("uciok") if l.startswith("option name Book")]
        assert options == ["option name BookFile type string default " + book,
                           "option name BookBestMove type check default true"], options
        e.send("setoption name OwnBook value true")
        e.send("setoption name BookFile value <empty>")
        e.send("go depth 2")
        lines = e.expect("bestmove")
        assert not any("Polyglot book" in l for l in lines) and any(l.startswith("info depth 2 ") for l in lines)
        e.send("quit")
        assert e.finish()[0] == 0
    finally:
        e.kill()
        rd.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def test_xboard_options_and_ini_commands(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    try:
        # XBoard's settings dialog: a path may hold spaces.
        spaced = os.path.join(work, "a folder with spaces")
        os.mkdir(spaced)
        book = make_book(SHIPPED_GAMES, spaced, "openings.bin", OPENING_PLIES)
        rd = RunDir(SMALL_TABLES)
        x = Pinged(Engine(args.engine, rd))
        try:
            x.e.send("xboard")
            x.e.send("protover 2")
            features = [l for l in x.e.expect("feature done=1") if "option=" in l]
            assert features[:2] == ['feature option="BookFile -file "', 'feature option="BookBestMove -check 0"'], \
                features
            lines = x.say("option BookFile=" + book, "option BookBestMove=1", "new", "force", "book")
            assert "# " + opened_line(book) in lines, lines
            key, rows = parse_table(lines)
            assert key == 0x463b96181691fc9c and len(rows) > 1, lines
            assert x.say("go")[-1] == "move " + heaviest_move(rows)
            # "book off" switches any book off; "book_file none" goes back to book.dat (none here).
            assert not any(HEADER.match(l) for l in x.say("new", "force", "book off", "book"))
            assert not any(HEADER.match(l) for l in x.say("book on", "book_file none", "book"))
            assert parse_table(x.say("option BookFile=" + book, "book"))[1] == rows
            lines = x.say("help")
            assert any(l.startswith("book_file <file.bin>/none -- ") for l in lines), lines
            assert any(l.startswith("book_best <on/off> -- ") for l in lines), lines
            quit_engine(x.e)
        finally:
            x.e.kill()
            rd.cleanup()
        # quorlen.ini: the same settings at start-up, shown in the features.
        plain = make_book(SHIPPED_GAMES, work, "openings.bin", OPENING_PLIES)
        rd = RunDir(SMALL_TABLES + "book_file %s\nbook_best on\n" % plain)
        x = Pinged(Engine(args.engine, rd))
        try:
            x.e.send("xboard")
            x.e.send("protover 2")
            lines = x.e.expect("feature done=1")
            assert opened_line(plain) in lines, lines
            assert [l for l in lines if "option=" in l][:2] == \
                ['feature option="BookFile -file %s"' % plain, 'feature option="BookBestMove -check 1"'], lines
            lines = x.say("new", "go")
            assert lines[-1] == "move " + heaviest_move(played_table(lines)[1]), lines
            quit_engine(x.e)
        finally:
            x.e.kill()
            rd.cleanup()
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- damaged files ----

def damaged_books(good, work):
    """(what, path) of files that cannot be used as books."""
    with open(good, "rb") as f:
        data = f.read()
    out = []

    def put(name, content):
        path = os.path.join(work, name.replace(" ", "_"))
        with open(path, "wb") as f:
            f.write(content)
        out.append((name, path))

    put("cut in an entry", data[:len(data) - 5])
    put("one byte", data[:1])
    put("empty", b"")
    put("entries out of order", data[-16:] + data[16:-16] + data[:16])
    put("text", b"This is a text file of 32 bytes\n" * 3 + b"!")
    fifo = os.path.join(work, "named_pipe")
    os.mkfifo(fifo)
    out.append(("named pipe", fifo))
    out.append(("folder", work))
    out.append(("missing", os.path.join(work, "missing.bin")))
    out.append(("device", "/dev/zero"))
    return out


def own_book_run_dir(args):
    """A run directory with a book.dat of the engine's own format."""
    rd = RunDir(SMALL_TABLES)
    shutil.copy(os.path.join(args.data, "book_games.pgn"), rd.file("games.pgn"))
    x = Pinged(Engine(args.engine, rd))
    handshake(x.e)
    x.say("build games.pgn book.dat 100000 20 both")
    quit_engine(x.e)
    assert os.path.getsize(rd.file("book.dat")) > 8
    return rd


def after_a_damaged_book(args, rd, path, how):
    """Error lines after choosing the file (by quorlen.ini, the xboard option
    or the UCI option), and whether the engine then searched from the start
    position without any book."""
    with open(rd.file("quorlen.ini"), "w") as f:
        f.write(SMALL_TABLES + ("book_file %s\n" % path if how == "ini" else ""))
    e = Engine(args.engine, rd)
    try:
        if how == "uci":
            e.send("uci")
            e.expect("uciok")
            e.send("setoption name BookFile value " + path)
            e.send("isready")
            lines = e.expect("readyok", timeout=10)
            errors = [l[len("info string "):] for l in lines if l.startswith("info string Error")]
            e.send("position startpos")
            e.send("go depth 2")
            after = e.expect("bestmove", timeout=30)
            searched = any(l.startswith("info depth 2 ") for l in after) and \
                not any("Polyglot book" in l or "Played" in l for l in after)
        else:
            x = Pinged(e)
            e.send("xboard")
            e.send("protover 2")
            lines = e.expect("feature done=1", timeout=10)
            lines += x.say("option BookFile=" + path) if how == "xboard" else []
            errors = [l for l in lines if l.startswith("Error")]
            after = x.say("new", "force", "book", "sd 2", "go")
            searched = any(l.startswith("move ") for l in after) and \
                not any(HEADER.match(l) or "Played" in l for l in after)
        e.send("quit")
        assert e.finish()[0] == 0
        return errors, searched
    finally:
        e.kill()


def test_damaged_files_give_one_line_and_no_book(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    rd = own_book_run_dir(args)
    try:
        good = make_book(SHIPPED_GAMES, work, "openings.bin", OPENING_PLIES)
        bad = os.path.join(work, "bad")
        os.mkdir(bad)
        for what, path in damaged_books(good, bad):
            for how in ("ini", "xboard", "uci"):
                errors, searched = after_a_damaged_book(args, rd, path, how)
                assert len(errors) == 1 and BOOK_ERROR.match(errors[0]), "%s by %s: %s" % (what, how, errors)
                assert path in errors[0], errors
                # No book at all: not the .bin, and not book.dat beside it either.
                assert searched, "%s by %s: the engine did not search without a book" % (what, how)
        # The good file in the same directory plays from the book.
        errors, searched = after_a_damaged_book(args, rd, good, "xboard")
        assert errors == [] and not searched
    finally:
        rd.cleanup()
        shutil.rmtree(work, ignore_errors=True)


def sparse_book(folder):
    """A sparse file of a terabyte (256 GB where the disk allows no more) of
    empty entries, the start position's e2e4 last: sorted, and nearly all
    of it never stored. Reading it whole would take minutes."""
    path = os.path.join(folder, "huge.bin")
    e2e4 = (1 << 9) | (4 << 6) | (3 << 3) | 4
    start_key = 0x463b96181691fc9c
    for size in (1 << 40, 1 << 38):
        try:
            with open(path, "wb") as f:
                f.truncate(size)
                f.seek(size - 16)
                f.write(struct.pack(">QHHI", start_key, e2e4, 7, 0))
            return path
        except OSError:
            os.unlink(path)
    raise AssertionError("the temporary folder holds no sparse file of 256 GB")


def test_huge_book_is_chosen_without_reading_it_whole(args):
    work = tempfile.mkdtemp(prefix="quorlen-poly-")
    try:
        book = sparse_book(work)
        x = Xboard(args, book)  # answered within the pong's wait, with the whole entry count
        try:
            (key, rows), = x.tables(["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"])
            assert rows == [("e2e4", 7, 100.0)], rows
            # chosen again while the engine analyses: it keeps answering
            x.say("analyze")
            assert any(OPENED.match(l) for l in x.say("option BookFile=" + book)), "no book line"
            x.say("exit")
        finally:
            x.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main([test_whole_games_agree_with_polyglots_reader,
          test_openings_of_all_shipped_games_agree_with_polyglots_reader,
          test_best_move_and_weighted_choice,
          test_uci_options_choose_and_switch_the_book,
          test_xboard_options_and_ini_commands,
          test_damaged_files_give_one_line_and_no_book,
          test_huge_book_is_chosen_without_reading_it_whole])
