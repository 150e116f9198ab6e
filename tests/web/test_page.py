"""The analysis page in headless Chromium, served by scripts/serve-web.sh
from the folder scripts/setup.sh --web wrote: it loads with the engine build
the headers allow (threads when cross-origin isolated, one thread when not),
a position set by FEN shows analysis lines that deepen, Stop stops them, a
10-move game against a weak level is legal to the end, a Chess960 start
castles, PGN and FEN load or are refused, the package's module plays and
packs, the bitbases are fetched and answer (and, served without them, are
plainly absent), and a screenshot is kept.

  /usr/bin/python3 test_page.py --folder DIR --shots DIR [--no-isolation]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "clients"))
sys.path.insert(0, os.path.join(HERE, "..", "xboard"))
import chessboard  # noqa: E402
from runner import finish, run  # noqa: E402
from xbmatch import chess960_position  # noqa: E402

# A worker of the package's own, beside the page's: its count of table files
# and its answer to "score" on KRK, with all it printed.
BITBASE_PROBE = """
        const done = arguments[arguments.length - 1];
        const w = new Worker('quorlen-worker.js');
        const seen = [];
        let files = -1;
        w.onmessage = (e) => {
          if (typeof e.data === 'object' && e.data.quorlen === 'bitbases') files = e.data.files;
          if (typeof e.data !== 'string') return;
          seen.push(e.data);
          if (e.data.includes('score = ')) { w.terminate(); done([files, e.data, seen]); }
        };
        w.postMessage('xboard\\nsetboard 8/8/8/4k3/8/8/8/R3K3 w - - 0 1\\nscore');
    """

MIDDLE_GAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R w KQ - 0 8"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--folder", required=True)
    p.add_argument("--shots", required=True, help="where the screenshot goes")
    p.add_argument("--no-isolation", action="store_true", help="serve without the COOP/COEP headers")
    return p.parse_known_args()[0]


def wait_for(what, test, timeout=60.0, every=0.1):
    end = time.monotonic() + timeout
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(every)


class Page:
    def __init__(self, args, folder=None):
        command = [os.path.join(ROOT, "scripts", "serve-web.sh"), folder or args.folder, "0"]
        if args.no_isolation:
            command.append("--no-isolation")
        self.server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        first = self.server.stdout.readline()
        self.url = re.search(r"http://127\.0\.0\.1:\d+/", first).group(0)
        options = webdriver.ChromeOptions()
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1200,800", "--disable-extensions", "--no-first-run"):
            options.add_argument(a)
        options.binary_location = "/usr/bin/chromium"
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.get(self.url)
        wait_for("the engine", lambda: self.js("return document.body.dataset.engine || ''"), 60)

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.server.terminate()
            self.server.wait(timeout=10)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def fen(self):
        return self.el("fen").get_attribute("value")

    def plies(self):
        return int(self.js("return document.body.dataset.ply"))

    def set_fen(self, fen):
        box = self.el("fen-input")
        box.clear()
        box.send_keys(fen)
        self.el("load-fen").click()
        wait_for("the position", lambda: self.fen() == fen, 5)

    def lines(self):
        """(multipv, depth, first move's text) of the lines shown."""
        return self.js("return [...document.querySelectorAll('#lines li')].map(li => "
                       "[Number(li.dataset.multipv), Number(li.dataset.depth), li.dataset.pv])")

    def click_square(self, name):
        board = self.el("board")
        size = board.size["width"] / 8
        f, r = ord(name[0]) - 97, int(name[1]) - 1
        if self.js("return document.querySelector('.cg-wrap').classList.contains('orientation-black')"):
            f, r = 7 - f, 7 - r
        x = (f + 0.5) * size - board.size["width"] / 2
        y = (7 - r + 0.5) * size - board.size["height"] / 2
        ActionChains(self.driver).move_to_element_with_offset(board, int(x), int(y)).click().perform()

    def move(self, uci):
        """Clicks the piece and its square; the reply of an engine may follow at once."""
        before = self.plies()
        self.click_square(uci[:2])
        self.click_square(uci[2:4])
        wait_for("the move " + uci, lambda: len(self.moves()) > before, 5)
        assert self.moves()[before][0] == uci, (uci, self.moves())

    def moves(self):
        return self.js("return [...document.querySelectorAll('#moves .move')].map(b => [b.dataset.uci, b.textContent])")


def test_loads_with_the_build_the_headers_allow(page, args):
    want = "single" if args.no_isolation else "threads"
    assert page.js("return document.body.dataset.engine") == want
    assert page.js("return self.crossOriginIsolated") == (not args.no_isolation)


def test_analysis_deepens_and_stops(page, args):
    page.set_fen(MIDDLE_GAME)
    page.el("analyse").click()
    legal = chessboard.Board(MIDDLE_GAME).legal_moves()
    first = wait_for("three lines", lambda: (lambda l: l if len(l) == 3 else None)(page.lines()), 30)
    assert sorted(m for m, _, _ in first) == [1, 2, 3], first
    for _, _, pv in first:
        assert pv.split()[0] in legal, first
    start_depth = max(d for _, d, _ in first)
    wait_for("a deeper line", lambda: max(d for _, d, _ in page.lines()) >= start_depth + 2, 60)
    assert re.match(r"^[+-]?\d+\.\d\d|^#-?\d+", page.el("evaltext").text), page.el("evaltext").text
    page.el("analyse").click()
    assert page.el("analyse").text == "Analyse"
    time.sleep(0.5)
    stopped = (page.lines(), page.el("engine-status").text)
    time.sleep(1.5)
    assert (page.lines(), page.el("engine-status").text) == stopped
    # the engine answers again: a new search after the stop
    page.el("analyse").click()
    wait_for("lines of a new search", lambda: page.el("engine-status").text != stopped[1], 30)
    page.el("analyse").click()


def test_ten_moves_against_a_weak_level(page, args):
    page.el("new").click()
    page.js("document.getElementById('level').value = '0'; document.getElementById('side').value = 'white';"
            "document.getElementById('minutes').value = '2'; document.getElementById('increment').value = '1';")
    page.el("play").click()
    rng = random.Random(7)
    board = chessboard.Board()
    for n in range(10):
        if page.js("return document.body.dataset.result || ''"):
            break
        wait_for("the user's turn", lambda: page.plies() == 2 * n, 60)
        board = chessboard.Board()
        for uci, _ in page.moves():
            assert uci in board.legal_moves(), (uci, page.moves())
            board.push(uci)
        plain = [m for m in board.legal_moves() if len(m) == 4 and not (m[:2] == "e1" and m[2] in "cg")]
        if n == 5:
            # the user's clock runs while the user thinks
            seconds = lambda: (lambda m, s: 60 * int(m) + int(s))(*page.el("clock-white").text.split(":"))
            before = seconds()
            time.sleep(2.2)
            assert seconds() < before, page.el("clock-white").text
            assert "running" in page.el("clock-white").get_attribute("class")
        page.move(rng.choice(plain))
        wait_for("the engine's reply", lambda: page.plies() == 2 * n + 2 or page.js("return document.body.dataset.result || ''"), 60)
    board = chessboard.Board()
    for uci, san in page.moves():
        assert uci in board.legal_moves(), (uci, page.moves())
        board.push(uci)
    assert len(page.moves()) >= 20 or board.outcome(), page.moves()
    assert "illegal" not in page.el("status").text
    for color in ("white", "black"):
        assert re.match(r"^\d+:[0-5]\d$", page.el("clock-" + color).text), page.el("clock-" + color).text
    page.el("resign").click()
    wait_for("the game's end", lambda: page.js("return document.body.dataset.result || ''"), 5)


def test_chess960_start_castles(page, args):
    # the numbering of the match scripts, apart from the page's own
    assert chess960_position(410).split()[0] == "rqnnbbkr/pppppppp/8/8/8/8/PPPPPPPP/RQNNBBKR"
    page.el("chess960-number").clear()
    page.el("chess960-number").send_keys("410")
    page.el("chess960").click()
    wait_for("the Chess960 start", lambda: page.fen().startswith("rqnnbbkr/pppppppp/8/8/8/8/PPPPPPPP/RQNNBBKR w "), 5)
    assert page.el("variant").text == "Chess960"
    for uci in ("g2g3", "g7g6", "f1g2", "f8g7"):
        page.move(uci)
    # castling: the king onto its rook
    page.move("g1h1")
    uci, san = page.moves()[-1]
    assert (uci, san) == ("g1h1", "O-O"), page.moves()
    assert page.fen().split()[0].endswith("/RQNNBRK1"), page.fen()
    # the engine takes the position after it: each line starts with a move of a black piece
    page.el("analyse").click()
    lines = wait_for("lines after castling", lambda: page.lines(), 30)
    page.el("analyse").click()
    rows = [r.replace("8", "11111111") for r in page.fen().split()[0].split("/")]
    rows = [re.sub(r"\d", lambda m: "." * int(m.group(0)), r) for r in rows]
    for _, _, pv in lines:
        frm = pv.split()[0][:2]
        assert rows[8 - int(frm[1])][ord(frm[0]) - 97].islower(), (pv, page.fen())
    assert page.js("return document.querySelector('#lines li .pv').textContent").startswith("3... ")


def test_pgn_and_fen_loaded_or_refused(page, args):
    cases = [
        # (PGN, SAN of the moves loaded, the error shown)
        ('[Event "t"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *', ["e4", "e5", "Nf3", "Nc6", "Bb5", "a6"], ""),
        ("1. d4 d5 2. Qxh7 *", ["d4", "d5"], "PGN: illegal move Qxh7"),
    ]
    for pgn, sans, error in cases:
        box = page.el("pgn-input")
        box.clear()
        box.send_keys(pgn)
        page.el("load-pgn").click()
        wait_for("the game", lambda: [san for _, san in page.moves()] == sans, 5)
        assert page.el("error").text.startswith(error), page.el("error").text
    board = chessboard.Board()
    for uci, _ in page.moves():
        board.push(uci)
    # (the page writes an en-passant square only where a capture can take it)
    assert page.fen().split()[:3] == board.fen().split()[:3], (page.fen(), board.fen())
    # Chess960 rules where castling needs them, whatever letters the FEN gives the rights
    for fen, variant in (("rqnnbbkr/pppppppp/8/8/8/8/PPPPPPPP/RQNNBBKR w KQkq - 0 1", "Chess960"),
                         ("rqnnbbkr/pppppppp/8/8/8/8/PPPPPPPP/RQNNBBKR w HAha - 0 1", "Chess960"),
                         ("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "Standard")):
        box = page.el("fen-input")
        box.clear()
        box.send_keys(fen)
        page.el("load-fen").click()
        wait_for("the variant of " + fen, lambda: page.el("variant").text == variant and not page.moves(), 5)
    page.el("load-pgn").click()
    wait_for("the game again", lambda: [san for _, san in page.moves()] == ["d4", "d5"], 5)
    # a FEN that is no position: a one-line error, the game kept
    box = page.el("fen-input")
    box.clear()
    box.send_keys("rnbqkbnr/pppppppp/8/8 w")
    page.el("load-fen").click()
    wait_for("the error", lambda: page.el("error").text.startswith("FEN: "), 5)
    assert [san for _, san in page.moves()] == ["d4", "d5"]


def test_package_module_plays(page, args):
    """The package's module, imported as another page would, and the package it packs into."""
    got = page.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        import('./quorlen.mjs').then(async ({ Quorlen }) => {
          const engine = await Quorlen.start({ options: { MultiPV: 2 } });
          const lines = [];
          engine.onLine((l) => lines.push(l));
          engine.send('position fen %s');
          const result = await engine.go('depth 7');
          engine.quit();
          done([engine.threaded, result, lines.filter((l) => l.includes(' multipv 2 ')).length]);
        }).catch((e) => done(String(e)));
    """ % MIDDLE_GAME)
    threaded, result, second_lines = got
    assert threaded == (not args.no_isolation), got
    assert result["bestmove"] in chessboard.Board(MIDDLE_GAME).legal_moves(), got
    assert " depth 7 " in result["info"] and second_lines > 0, got
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["npm", "pack", "--pack-destination", out], cwd=args.folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        packed = os.path.join(out, "quorlen-web-1.0.0.tgz")
        names = set(subprocess.run(["tar", "tzf", packed], capture_output=True, text=True, check=True).stdout.split())
    need = {"package/" + f for f in ("package.json", "quorlen.mjs", "quorlen-worker.js", "quorlen.js", "quorlen.wasm",
                                     "quorlen.worker.js", "quorlen-single.js", "quorlen-single.wasm")}
    assert need <= names and not any("egbb" in n or "index.html" in n for n in names), names


def test_bitbases_fetched_and_answer(page, args):
    """A worker of the package's own, beside the page's: the tables' score of KRK."""
    got = page.driver.execute_async_script(BITBASE_PROBE)
    files, line, seen = got
    assert files > 30, got
    assert not any("EgbbProbe not Loaded" in l for l in seen), seen
    value = int(line.split()[-1])
    assert line.startswith("bitbase_score = ") and 3000 < value < 20000, line


def test_without_bitbases_they_are_plainly_absent(page, args):
    """The same folder served without its egbb/: the worker finds no list, the engine no tables."""
    with tempfile.TemporaryDirectory() as bare:
        for name in os.listdir(args.folder):
            if name != "egbb":
                os.symlink(os.path.join(os.path.realpath(args.folder), name), os.path.join(bare, name))
        other = Page(args, folder=bare)
        try:
            got = other.driver.execute_async_script(BITBASE_PROBE)
        finally:
            other.close()
    files, line, seen = got
    assert files == 0 and "EgbbProbe not Loaded!" in seen, got
    assert line.startswith("score = "), line


def main():
    args = parse_args()
    os.makedirs(args.shots, exist_ok=True)
    page = Page(args)
    tests = [test_loads_with_the_build_the_headers_allow, test_analysis_deepens_and_stops,
             test_chess960_start_castles, test_pgn_and_fen_loaded_or_refused, test_package_module_plays,
             test_bitbases_fetched_and_answer, test_without_bitbases_they_are_plainly_absent, test_ten_moves_against_a_weak_level]
    try:
        passed, failed = run(tests, page, args, on_failure=lambda t: page.driver.save_screenshot(
            os.path.join(args.shots, "failed-%s.png" % t.__name__)))
        # the page as a user sees it, analysing, for the test log
        page.set_fen(MIDDLE_GAME)
        page.el("analyse").click()
        wait_for("lines", lambda: len(page.lines()) == 3, 30)
        time.sleep(1)
        name = "page-%s.png" % ("single" if args.no_isolation else "threads")
        page.driver.save_screenshot(os.path.join(args.shots, name))
        print("screenshot", os.path.join(args.shots, name))
    finally:
        page.close()
    finish(passed, failed)


if __name__ == "__main__":
    main()
