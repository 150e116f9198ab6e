"""The opening book through the real engine: a book.dat built by the engine's
own "build" command in a run directory, then played from under the xboard
protocol."""
import argparse
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ENGINE = None
TIMEOUT = 30.0

# Ten drawn games of one line: every position of it is in the book with a
# positive sort value and a single move, so the book's choice is certain.
BOOK_LINE = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7", "f1e1", "b7b5"]
BOOK_SAN = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5"
THINKING = re.compile(r"^\s*(\d+)\s+(-?\d+)\s+(\d+)\s+(\d+)(\s|$)")
TABLE_HEADER = "  Move   Played     +        -        =     Learn  Sortv"
# The table a move from the book shows in a game: a comment, after the handshake.
PROBE_HEADER = "# " + TABLE_HEADER


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def book_pgn(games=10):
    out = []
    for i in range(games):
        out.append('[Event "book test"]\n[Round "%d"]\n[Result "1/2-1/2"]\n\n%s 1/2-1/2\n\n' % (i + 1, BOOK_SAN))
    return "".join(out)


class Engine:
    """One engine process in a run directory; output lines arrive through a queue."""

    def __init__(self, run_dir):
        self.proc = subprocess.Popen([ENGINE], cwd=run_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, universal_newlines=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, *lines):
        for line in lines:
            self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, predicate, timeout=TIMEOUT):
        """Lines up to and including the first that satisfies predicate."""
        got = []
        end = time.time() + timeout
        while True:
            left = end - time.time()
            if left <= 0:
                raise AssertionError("timeout; output so far:\n" + "\n".join(self.seen + got))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError("engine ended; output:\n" + "\n".join(self.seen + got))
            got.append(line)
            if predicate(line):
                self.seen += got
                return got

    def handshake(self):
        self.send("xboard", "protover 2")
        return self.until(lambda l: l.startswith("feature done=1"))

    def next_move(self):
        return self.until(lambda l: l.startswith("move "))

    def close(self):
        if self.proc.returncode is not None:
            return
        try:
            self.send("quit")
            self.proc.wait(timeout=TIMEOUT)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except (BrokenPipeError, OSError):
                pass


def nodes_of(lines):
    return [int(m.group(4)) for m in (THINKING.match(l) for l in lines) if m]


class BookProtocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="quorlen_book_")
        write(os.path.join(cls.dir, "quorlen.ini"), "ht 4\n")
        write(os.path.join(cls.dir, "games.pgn"), book_pgn())
        e = Engine(cls.dir)
        try:
            out = []
            e.send("build games.pgn book.dat 1000 30 both")
            out = e.until(lambda l: l == "Finished" or l.startswith("Incorrect move") or l == "Book buffer overflow")
        finally:
            e.close()
        cls.build_output = out
        cls.book = os.path.join(cls.dir, "book.dat")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def engine(self, run_dir=None):
        e = Engine(run_dir or self.dir)
        self.addCleanup(e.close)
        e.handshake()
        return e

    def test_build_wrote_the_line(self):
        text = "\n".join(self.build_output)
        self.assertIn("w_positions 6\nb_positions 6\nSorting...\nWriting...\nFinished", text)
        self.assertEqual(os.path.getsize(self.book), 8 + 16 * 12)
        with open(self.book, "rb") as f:
            data = f.read()
        self.assertEqual(int.from_bytes(data[0:4], "little"), 6)
        self.assertEqual(int.from_bytes(data[4:8], "little"), 6)
        for i in range(12):
            entry = data[8 + 16 * i: 24 + 16 * i]
            wins, losses, draws, learn = (int.from_bytes(entry[k:k + 2], "little") for k in (8, 10, 12, 14))
            self.assertEqual((wins, losses, draws, learn), (0, 0, 10, 100))
        keys = [int.from_bytes(data[8 + 16 * i: 16 + 16 * i], "little") for i in range(12)]
        self.assertEqual(keys[:6], sorted(keys[:6]))
        self.assertEqual(keys[6:], sorted(keys[6:]))

    def test_start_position_plays_a_book_move_without_searching(self):
        e = self.engine()
        e.send("new", "sd 2", "go")
        out = e.next_move()
        self.assertEqual(out[-1], "move e2e4")
        self.assertIn(PROBE_HEADER, out)
        rows = [l for l in out if l.lstrip("# ").startswith("e2-e4")]
        self.assertEqual(len(rows), 1, out)
        fields = rows[0].lstrip("# ").split()
        self.assertEqual(fields[1:6], ["10", "0.00%", "0.00%", "100.00%", "100"])
        self.assertTrue(all(n == 0 for n in nodes_of(out)), out)

    def test_answers_from_the_book_for_black(self):
        e = self.engine()
        e.send("new", "sd 2", "e2e4")
        out = e.next_move()
        self.assertEqual(out[-1], "move e7e5")
        self.assertIn(PROBE_HEADER, out)
        self.assertTrue(all(n == 0 for n in nodes_of(out)), out)

    def test_plays_the_whole_line_while_each_move_is_a_book_hit(self):
        # The window of six plies starts again at every book move.
        e = self.engine()
        e.send("new", "sd 2", "go")
        for i in range(0, len(BOOK_LINE), 2):
            out = e.next_move()
            self.assertEqual(out[-1], "move " + BOOK_LINE[i])
            self.assertIn(PROBE_HEADER, out)
            e.send(BOOK_LINE[i + 1])
        out = e.next_move()  # out of the book: a search
        self.assertFalse(any(TABLE_HEADER in l for l in out), out)
        self.assertTrue(any(n > 0 for n in nodes_of(out)), out)

    def test_book_is_consulted_up_to_six_plies_after_the_set_up(self):
        for plies, book in ((6, True), (7, False)):
            with self.subTest(plies=plies):
                e = self.engine()
                e.send("new", "force", *BOOK_LINE[:plies])
                e.send("sd 2", "go")
                out = e.next_move()
                if book:
                    self.assertEqual(out[-1], "move " + BOOK_LINE[plies])
                    self.assertIn(PROBE_HEADER, out)
                    self.assertTrue(all(n == 0 for n in nodes_of(out)), out)
                else:
                    # The position is in the book, but too far from the last book move.
                    self.assertFalse(any(TABLE_HEADER in l for l in out), out)
                    self.assertTrue(any(n > 0 for n in nodes_of(out)), out)
                e.close()

    def test_out_of_book_position_searches(self):
        e = self.engine()
        e.send("new", "sd 2", "d2d4")
        out = e.next_move()
        self.assertFalse(any(TABLE_HEADER in l for l in out), out)
        self.assertTrue(any(n > 0 for n in nodes_of(out)), out)

    def test_book_command_lists_and_switches(self):
        e = self.engine()
        e.send("new", "book", "sd 2", "d")
        out = e.until(lambda l: l.startswith("\t") and "RNBQKBNR" in l)
        self.assertIn(TABLE_HEADER, out)
        e.send("book off", "go")
        out = e.next_move()
        self.assertNotIn(TABLE_HEADER, out)
        self.assertTrue(any(n > 0 for n in nodes_of(out)), out)

    def test_without_book_file_the_engine_searches_silently(self):
        run = tempfile.mkdtemp(prefix="quorlen_nobook_")
        self.addCleanup(shutil.rmtree, run, True)
        write(os.path.join(run, "quorlen.ini"), "ht 4\n")
        e = self.engine(run)
        e.send("new", "sd 2", "go")
        out = e.next_move()
        self.assertFalse(any(TABLE_HEADER in l for l in out), out)
        # Nothing about a book (the handshake offers the Polyglot book settings).
        self.assertFalse(any("book" in l.lower() for l in e.seen if not l.startswith("feature option=")), e.seen)

    def test_damaged_book_file_is_reported_once_and_the_engine_plays(self):
        with open(self.book, "rb") as f:
            data = f.read()
        cases = {
            "truncated": data[: 8 + 16 * 6 + 5],
            "short": data[:6],
            "negative": (-5).to_bytes(4, "little", signed=True) + data[4:],
        }
        for name, bytes_ in cases.items():
            with self.subTest(name):
                run = tempfile.mkdtemp(prefix="quorlen_badbook_")
                self.addCleanup(shutil.rmtree, run, True)
                write(os.path.join(run, "quorlen.ini"), "ht 4\n")
                with open(os.path.join(run, "book.dat"), "wb") as f:
                    f.write(bytes_)
                e = self.engine(run)
                self.assertEqual(sum(1 for l in e.seen if "book.dat" in l), 1, e.seen)
                e.send("new", "sd 2", "go")
                out = e.next_move()
                if name == "truncated":
                    # The white section is whole: the first move is still from the book.
                    self.assertEqual(out[-1], "move e2e4")
                    self.assertIn(PROBE_HEADER, out)
                else:
                    self.assertFalse(any(TABLE_HEADER in l for l in out), out)
                e.close()


def main():
    global ENGINE
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--data")
    parser.add_argument("--build")
    args, rest = parser.parse_known_args()
    ENGINE = os.path.abspath(args.engine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
