#!/usr/bin/env python3
"""Scripted xboard clients that talk to quorlen the way two real clients do,
and a referee that plays whole games between two engine processes with them.

Client styles:
  python-chess  what the python-chess library (and so lichess-bot) sends: it
                needs ping=1 and setboard=1, sends "rejected sigterm", before
                every search "force", the moves it has not sent yet, level/st,
                time/otim, post, hard/easy and go; after every move, resign,
                draw offer or result claim a "ping N", and it delivers the move
                only when "pong N" is back; a ponder search is ended with
                "easy" and a ping. Any "Error" line is fatal to it.
  cutechess     accepts or rejects every feature one by one, sends the
                options, pings before each game and after its end, sends the
                opponent's move outside force mode (the move itself starts
                the search) and "result ... {reason}" at the end.

Every move is checked against an independent board (chessboard.py).

  xboard_client.py --engine build/quorlen --games 4 [--client python-chess]
                   [--opponent-client cutechess] [--tc 10+0.1 | 40/20 | st=0.5 |
                   depth=5] [--ponder] [--threads N] [--memory MB] [--keep DIR]

Prints one line per game and a summary; the exit status is 1 when any game
had a fault (an "Error" line, a missing move or pong, an illegal move, a
false claim, a crash or a time forfeit).
"""
import argparse
import os
import queue
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chessboard  # noqa: E402

ERROR_LINE = re.compile(r"^\s*(Error|Illegal move)")
RESULT_LINE = re.compile(r"^(1-0|0-1|1/2-1/2)(\s+\{(.*)\})?\s*$")


class Fault(Exception):
    """A protocol fault seen by a client; kind is one of the summary columns."""

    def __init__(self, kind, detail):
        super().__init__("%s: %s" % (kind, detail))
        self.kind = kind
        self.detail = detail


class EngineProcess:
    """One engine process in a run directory of its own, with a transcript."""

    def __init__(self, command, run_dir, ini, name):
        self.name = name
        self.run_dir = run_dir
        os.makedirs(os.path.join(run_dir, "log"), exist_ok=True)
        with open(os.path.join(run_dir, "quorlen.ini"), "w") as f:
            f.write(ini)
        words = command if isinstance(command, list) else [command]
        self.proc = subprocess.Popen(words, cwd=run_dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     bufsize=0)
        self.started = time.time()
        self.lines = queue.Queue()
        self.transcript = []   # (seconds since start, ">" or "<", text)
        self.errors = []       # engine lines that start with "Error" or "Illegal move"
        self.stderr = []
        self.eof = False
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _stamp(self):
        return time.time() - self.started

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode("latin-1").rstrip("\r\n")
            self.transcript.append((self._stamp(), "<", line))
            if ERROR_LINE.match(line):
                self.errors.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def _read_stderr(self):
        for raw in iter(self.proc.stderr.readline, b""):
            self.stderr.append(raw.decode("latin-1").rstrip("\r\n"))

    def send(self, text):
        for line in text.split("\n"):
            self.transcript.append((self._stamp(), ">", line))
        try:
            self.proc.stdin.write((text + "\n").encode())
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            raise Fault("crash", "%s: input closed (exit status %s)" % (self.name, self.proc.poll()))

    def next_line(self, deadline):
        """The next output line, or None at end of output; Fault("timeout") after the deadline."""
        if self.eof:
            return None
        left = deadline - time.time()
        try:
            line = self.lines.get(timeout=max(0.0, left))
        except queue.Empty:
            raise Fault("timeout", "")
        if line is None:
            self.eof = True
        return line

    def exit_status(self, wait):
        try:
            return self.proc.wait(wait)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def write_transcript(self, path):
        with open(path, "w") as f:
            for stamp, direction, text in self.transcript:
                f.write("%9.3f %s %s\n" % (stamp, direction, text))
            for line in self.stderr:
                f.write("   stderr   %s\n" % line)


def parse_features(text):
    """'feature a=1 b="x y"' -> {'a': 1, 'b': 'x y'}."""
    out = {}
    for item in shlex.split(text):
        key, _, value = item.partition("=")
        try:
            out[key] = int(value)
        except ValueError:
            out[key] = value
    return out


class Limits:
    """What the referee tells a client before a search: the clocks in seconds,
    the increment, the moves left in the session, a fixed time or depth."""

    def __init__(self, white_clock=None, black_clock=None, inc=None, moves_left=None,
                 movetime=None, depth=None, nodes=None):
        self.white_clock = white_clock
        self.black_clock = black_clock
        self.inc = inc
        self.moves_left = moves_left
        self.movetime = movetime
        self.depth = depth
        self.nodes = nodes


class Client:
    """What both styles share: the engine process, pings, and the record of
    lines a search produced."""

    style = ""
    handshake_timeout = 60.0

    def __init__(self, engine, memory=None, cores=None):
        self.engine = engine
        self.memory = memory
        self.cores = cores
        self.features = {}
        self.ping_count = 0
        self.pongs = 0
        self.claims = []   # result lines the engine printed: (result, reason)
        self.draw_offers = 0

    def _ping(self, timeout=30.0):
        """Sends "ping N" and waits for "pong N"; returns the lines read before it."""
        self.ping_count += 1
        n = random.randint(1, 0xffff) if self.style == "python-chess" else self.ping_count
        self.engine.send("ping %d" % n)
        got = self._read_until(lambda l: l == "pong %d" % n, timeout, "missing pong",
                               "no \"pong %d\" within %.0f s" % (n, timeout))
        self.pongs += 1
        return got

    def _read_until(self, test, timeout, kind, detail):
        deadline = time.time() + timeout
        got = []
        while True:
            try:
                line = self.engine.next_line(deadline)
            except Fault:
                raise Fault(kind, detail)
            if line is None:
                raise Fault("crash", "%s ended its output (exit status %s) while waiting: %s"
                            % (self.engine.name, self.engine.exit_status(2), detail))
            got.append(line)
            m = RESULT_LINE.match(line)
            if m:
                self.claims.append((m.group(1), (m.group(3) or "").strip()))
            elif line == "offer draw":
                self.draw_offers += 1
            if test(line):
                return got

    def _forget_last_game(self):
        """Drops what the engine said after the last game ended (its own result line)."""
        while True:
            try:
                if self.engine.next_line(time.time()) is None:
                    break
            except Fault:
                break
        self.claims = []

    def _send_options(self):
        if self.memory is not None and self.features.get("memory", 0):
            self.engine.send("memory %d" % self.memory)
        if self.cores is not None and self.features.get("smp", 0):
            self.engine.send("cores %d" % self.cores)

    def _read_handshake(self, first_wait, on_feature):
        """Reads feature lines until done=1; on_feature handles one line and
        returns its done value. After done=0 the wait is long."""
        e = self.engine
        deadline = time.time() + first_wait
        while True:
            try:
                line = e.next_line(deadline)
            except Fault:
                return
            if line is None:
                raise Fault("crash", "%s ended during the handshake" % e.name)
            if line.startswith("feature "):
                done = on_feature(line[len("feature "):])
                if done is not None:
                    deadline = time.time() + self.handshake_timeout
                if done == 1:
                    return
            elif ERROR_LINE.match(line):
                raise Fault("protocol", "during the handshake: " + line)

    def _await_move(self, timeout, move_now):
        """Reads until a move, a resignation or a result claim: (kind, move).
        With move_now the client sends "?" once when the time is up."""
        e = self.engine
        deadline = time.time() + timeout
        stopped = False
        while True:
            try:
                line = e.next_line(deadline)
            except Fault:
                if stopped or not move_now:
                    raise Fault("missing move", "no move within %.0f s%s"
                                % (timeout, " and after \"?\"" if stopped else ""))
                e.send("?")
                stopped = True
                deadline = time.time() + timeout / 2
                continue
            if line is None:
                raise Fault("crash", "%s ended its output while thinking (exit status %s)"
                            % (e.name, e.exit_status(2)))
            m = RESULT_LINE.match(line)
            if line.startswith("move "):
                return "move", line.split(None, 1)[1].strip()
            if line == "resign":
                return "resign", None
            if m:
                self.claims.append((m.group(1), (m.group(3) or "").strip()))
                return "claim", None
            if line == "offer draw":
                self.draw_offers += 1

    def quit(self):
        self.engine.send("quit")
        code = self.engine.exit_status(10)
        if code is None:
            self.engine.kill()
            raise Fault("crash", "%s still running 10 s after quit" % self.engine.name)
        if code != 0:
            raise Fault("crash", "%s exit status %d after quit" % (self.engine.name, code))


class PythonChessClient(Client):
    style = "python-chess"

    def __init__(self, engine, memory=None, cores=None):
        super().__init__(engine, memory, cores)
        self.sent_moves = []    # moves of the game the engine knows
        self.pondering = False
        self.configured = False
        self.new_pending = False

    def initialize(self):
        e = self.engine
        e.send("xboard")
        e.send("protover 2")

        def feature(text):
            self.features.update(parse_features(text))
            return self.features.get("done")
        # Without any "feature ... done=" within 2 s the handshake ends there.
        self._read_handshake(2.0, feature)
        for required in ("ping", "setboard"):
            if not self.features.get(required, 0):
                raise Fault("handshake", "xboard engine did not declare required feature: " + required)
        for name, default, bad in (("reuse", 1, 0), ("sigterm", 1, 0), ("usermove", 0, 1),
                                   ("san", 0, 1)):
            if self.features.get(name, default) == bad:
                e.send("rejected " + name)
        if self.features.get("memory", 0):
            e.send("accepted memory")
        if self.features.get("smp", 0):
            e.send("accepted smp")
        if self.features.get("egt"):
            e.send("accepted egt")

    def _configure(self):
        # Options go out with the first search, and again only when changed.
        if not self.configured:
            self._send_options()
        self.configured = True

    def opponent_info(self, name, rating=None, my_rating=None, engine=True, title=None):
        if my_rating is not None and rating is not None:
            self.engine.send("rating %d %d" % (my_rating, rating))
        if engine:
            self.engine.send("computer")
        if name:
            self.engine.send("name %s" % (("%s %s" % (title, name)) if title else name))

    def _stop_pondering(self):
        if self.pondering:
            self.pondering = False
            self.engine.send("easy")
            self._ping()

    def new_game(self, fen, colour, opponent):
        self._stop_pondering()
        self._forget_last_game()
        self.fen = fen
        self.sent_moves = []
        self.game_moves = []
        # The opponent's details go out at once; "new" with the first search.
        self.opponent_info(opponent, rating=1900, my_rating=2000, engine=True, title="BOT")
        self.new_pending = True

    def _sync(self):
        """Brings the engine's game up to date, in force mode."""
        self._configure()
        e = self.engine
        if self.new_pending:
            self.new_pending = False
            e.send("new")
            e.send("force")
            if self.fen != chessboard.START:
                e.send("setboard " + self.fen)
        else:
            e.send("force")
        for mv in self.game_moves[len(self.sent_moves):]:
            e.send(mv)
            self.sent_moves.append(mv)

    def opponent_moved(self, move):
        self.game_moves.append(move)

    def think(self, limits, board, ponder, timeout):
        """One search: returns (move or None, how it ended: "move" or "resign")."""
        self._stop_pondering()
        e = self.engine
        self._sync()
        white = board.white_to_move
        my_clock = limits.white_clock if white else limits.black_clock
        if limits.moves_left or limits.inc:
            mins, secs = divmod(int(my_clock or 0), 60)
            e.send("level %d %d:%02d %s" % (limits.moves_left or 0, mins, secs, limits.inc))
        if limits.nodes is not None:
            e.send("nps 1")
            e.send("st %d" % max(1, limits.nodes))
        if limits.depth is not None:
            e.send("sd %d" % max(1, limits.depth))
        if limits.movetime is not None:
            e.send("st %s" % max(0.01, limits.movetime))
        if limits.white_clock is not None:
            e.send("%s %d" % ("time" if white else "otim", max(1, int(limits.white_clock * 100))))
        if limits.black_clock is not None:
            e.send("%s %d" % ("otim" if white else "time", max(1, int(limits.black_clock * 100))))
        e.send("post")
        e.send("hard" if ponder else "easy")
        e.send("go")
        got = self._await_move(timeout, move_now=True)
        self._ping()
        kind, move = got
        if kind == "move":
            self.game_moves.append(move)
            self.sent_moves.append(move)
            self.pondering = ponder
        return kind, move

    def game_over(self, result, reason):
        self._stop_pondering()
        self._sync()
        self.engine.send("result %s {%s}" % (result, reason))


class CutechessClient(Client):
    style = "cutechess"
    known = ("ping", "setboard", "san", "usermove", "nps", "time", "reuse", "myname",
             "variants", "name", "memory", "smp", "egt", "option")

    def __init__(self, engine, memory=None, cores=None):
        super().__init__(engine, memory, cores)
        self.force_mode = False
        self.pending = None
        self.tc = None

    def initialize(self):
        e = self.engine
        e.send("xboard")
        e.send("protover 2")

        def feature(text):
            done = None
            for key, value in re.findall(r'(\w+)\s*=\s*("[^"]*"|\d+)', text):
                value = value.strip('"')
                if key == "done":
                    e.send("accepted done")
                    done = int(value)
                    continue
                self.features[key] = int(value) if value.isdigit() else value
                e.send(("accepted " if key in self.known else "rejected ") + key)
            return done
        self._read_handshake(8.0, feature)
        self._send_options()
        if self.features.get("ping", 0):
            self._ping()

    def new_game(self, fen, colour, opponent):
        e = self.engine
        self._forget_last_game()
        self.force_mode = False
        self.pending = None
        e.send("new")
        self._force()
        if fen != chessboard.START:
            if fen.split()[1] == "b":
                e.send("b2b3")   # makes the engine expect Black to move, as the original does
            e.send("setboard " + fen)
        self.send_tc(self.tc)
        e.send("post")
        e.send("hard" if self.ponder else "easy")
        if self.features.get("name", 0):
            e.send("computer")
            e.send("name " + opponent)
        if self.features.get("ping", 0):
            self._ping()

    def send_tc(self, tc):
        if tc is None:
            return
        if tc.get("movetime"):
            self.engine.send("st %d" % tc["movetime"])
        elif tc.get("depth"):
            self.engine.send("st 86400")
        else:
            base = int(tc["base"])
            clock = "%d" % (base // 60) + (":%02d" % (base % 60) if base % 60 else "")
            self.engine.send("level %d %s %s" % (tc["mps"], clock, "%g" % tc["inc"]))
        if tc.get("depth"):
            self.engine.send("sd %d" % tc["depth"])

    def _force(self):
        if not self.force_mode:
            self.force_mode = True
            self.engine.send("force")
            if self.pending:
                self._write_move(self.pending)

    def _write_move(self, move):
        self.engine.send(("usermove " if self.features.get("usermove", 0) else "") + move)
        self.pending = None

    def opponent_moved(self, move):
        if self.force_mode:
            self._write_move(move)
        else:
            self.pending = move

    def think(self, limits, board, ponder, timeout):
        e = self.engine
        self.force_mode = False
        if self.features.get("time", 1):
            white = board.white_to_move
            mine = limits.white_clock if white else limits.black_clock
            theirs = limits.black_clock if white else limits.white_clock
            if mine is None:
                e.send("time 86400")
            else:
                e.send("time %d\notim %d" % (max(0, int(mine * 100)), max(0, int(theirs * 100))))
        if self.pending:
            self._write_move(self.pending)
        else:
            e.send("go")
        return self._await_move(timeout, move_now=False)

    def game_over(self, result, reason):
        self._force()
        self.engine.send("result %s {%s}" % (result, reason))
        if self.features.get("ping", 0):
            self._ping()
        else:
            time.sleep(0.2)   # what the original gives an engine without ping to finish


STYLES = {"python-chess": PythonChessClient, "cutechess": CutechessClient}


def parse_tc(text):
    """'10+0.1', '40/20', 'st=0.5' or 'depth=5' -> a dict."""
    m = re.fullmatch(r"([\d.]+)\+([\d.]+)", text)
    if m:
        return {"mps": 0, "base": float(m.group(1)), "inc": float(m.group(2))}
    m = re.fullmatch(r"(\d+)/([\d.]+)", text)
    if m:
        return {"mps": int(m.group(1)), "base": float(m.group(2)), "inc": 0.0}
    m = re.fullmatch(r"st=([\d.]+)", text)
    if m:
        return {"movetime": float(m.group(1))}
    m = re.fullmatch(r"depth=(\d+)", text)
    if m:
        return {"depth": int(m.group(1))}
    raise ValueError("time control must look like 10+0.1, 40/20, st=0.5 or depth=5: %r" % text)


class Player:
    """An engine process with its client, restarted after a fault."""

    def __init__(self, label, command, style, base_dir, ini, memory, cores, ponder):
        self.label = label
        self.command = command
        self.style = style
        self.base_dir = base_dir
        self.ini = ini
        self.memory = memory
        self.cores = cores
        self.ponder = ponder
        self.starts = 0
        self.client = None

    def start(self):
        self.starts += 1
        run = os.path.join(self.base_dir, "%s-%d" % (self.label, self.starts))
        engine = EngineProcess(self.command, run, self.ini, self.label)
        self.client = STYLES[self.style](engine, self.memory, self.cores)
        self.client.ponder = self.ponder
        self.client.initialize()

    def retire(self, check_exit=True):
        """Quits the engine; returns the fault seen while quitting, if any."""
        c, self.client = self.client, None
        if c is None:
            return None
        fault = None
        try:
            if check_exit:
                c.quit()
        except Fault as f:
            fault = f
        c.engine.kill()
        c.engine.write_transcript(os.path.join(c.engine.run_dir, "transcript.txt"))
        return fault


def play_game(players, tc, fen=chessboard.START, max_plies=400, ponder=False):
    """One game; players = (white, black). Returns a record with the result and faults."""
    board = chessboard.Board(fen)
    rec = {"result": "*", "reason": "", "plies": 0, "faults": [], "moves": []}
    names = [p.label for p in players]
    clocks = [tc.get("base"), tc.get("base")]
    moves_made = [0, 0]
    errors_before = [len(p.client.engine.errors) for p in players]

    def fault(side, kind, detail):
        rec["faults"].append((names[side], kind, detail))

    try:
        for side, p in enumerate(players):
            p.client.tc = tc
            p.client.new_game(board.fen(), side, names[1 - side])
        while True:
            outcome = board.outcome()
            if outcome:
                rec["result"], rec["reason"] = outcome
                break
            if len(board.moves) >= max_plies:
                rec["result"], rec["reason"] = "1/2-1/2", "Adjudicated after %d plies" % max_plies
                break
            side = 0 if board.white_to_move else 1
            client = players[side].client
            if "movetime" in tc:
                limits = Limits(movetime=tc["movetime"])
                timeout = tc["movetime"] * 3 + 10
            elif "depth" in tc:
                limits = Limits(depth=tc["depth"])
                timeout = 120
            else:
                left = None
                if tc["mps"]:
                    left = tc["mps"] - moves_made[side] % tc["mps"]
                limits = Limits(white_clock=clocks[0], black_clock=clocks[1], inc=tc["inc"],
                                moves_left=left)
                timeout = clocks[side] + tc["inc"] + 10
            started = time.time()
            try:
                kind, move = client.think(limits, board, ponder, timeout)
            except Fault as f:
                fault(side, f.kind, f.detail)
                rec["result"] = ("0-1", "1-0")[side]
                rec["reason"] = "%s: %s" % (names[side], f.kind)
                break
            used = time.time() - started
            if kind != "move":
                if kind == "resign":
                    rec["result"] = ("0-1", "1-0")[side]
                    rec["reason"] = "%s resigns" % ("White", "Black")[side]
                else:
                    claim = client.claims[-1]
                    fault(side, "false claim", "%s {%s} with no move, game not over" % claim)
                    rec["result"] = ("0-1", "1-0")[side]
                    rec["reason"] = "false claim"
                break
            if clocks[side] is not None:
                clocks[side] -= used
                if clocks[side] < 0:
                    fault(side, "forfeit", "clock at %.2f s after %s" % (clocks[side], move))
                    rec["result"] = ("0-1", "1-0")[side]
                    rec["reason"] = "%s loses on time" % ("White", "Black")[side]
                    break
                clocks[side] += tc["inc"]
                moves_made[side] += 1
                if tc["mps"] and moves_made[side] % tc["mps"] == 0:
                    clocks[side] += tc["base"]
            try:
                board.push(move)
            except ValueError as err:
                fault(side, "illegal move", str(err))
                rec["result"] = ("0-1", "1-0")[side]
                rec["reason"] = "illegal move %s" % move
                break
            rec["moves"].append(move)
            players[1 - side].client.opponent_moved(move)
            # A result line right after the move must match the board.
            for claimed, why in client.claims:
                out = board.outcome()
                if out is None or out[0] != claimed:
                    fault(side, "false claim", "%s {%s} after %s" % (claimed, why, move))
            client.claims = []
            if any(f[0] == names[side] for f in rec["faults"]):
                break
        rec["plies"] = len(board.moves)
        for side, p in enumerate(players):
            if p.client is None:
                continue
            try:
                p.client.game_over(rec["result"], rec["reason"] or "game over")
            except Fault as f:
                fault(side, f.kind, f.detail)
    except Fault as f:
        rec["faults"].append(("?", f.kind, f.detail))
    for side, p in enumerate(players):
        if p.client is not None:
            for line in p.client.engine.errors[errors_before[side]:]:
                fault(side, "error line", line)
    rec["plies"] = len(board.moves)
    return rec


def run_games(args, log=print):
    tc = parse_tc(args.tc)
    base = args.keep or tempfile.mkdtemp(prefix="quorlen-clients-")
    os.makedirs(base, exist_ok=True)
    ini = "ht %d\n" % args.ht + ("mt %d\n" % args.threads if args.threads > 1 else "")
    other = args.opponent_engine or args.engine
    players = [Player("quorlen", os.path.abspath(args.engine), args.client, base, ini,
                      args.memory, args.cores, args.ponder),
               Player("opponent", os.path.abspath(other), args.opponent_client or args.client,
                      base, ini, args.memory, args.cores, args.ponder)]
    records = []
    for g in range(args.games):
        start_faults = []
        for p in players:
            if p.client is None:
                try:
                    p.start()
                except Fault as f:
                    start_faults.append((p.label, f.kind, f.detail))
                    p.retire(check_exit=False)
        if start_faults:
            rec = {"result": "*", "reason": "no handshake", "plies": 0, "faults": start_faults,
                   "moves": []}
        else:
            order = players if g % 2 == 0 else players[::-1]
            rec = play_game(order, tc, max_plies=args.max_plies, ponder=args.ponder)
            rec["white"] = order[0].label
        rec["index"] = g + 1
        records.append(rec)
        # An engine with a fault starts afresh for the next game.
        for p in players:
            if any(f[0] in (p.label, "?") for f in rec["faults"]) or g == args.games - 1:
                f = p.retire()
                if f and not any(x[0] == p.label for x in rec["faults"]):
                    rec["faults"].append((p.label, f.kind, f.detail))
        colour = {"quorlen": "quorlen white,", "opponent": "quorlen black,"}.get(rec.get("white"), "")
        log("%-5s game %d: %s %s {%s} in %d plies%s" % (
            "FAULT" if rec["faults"] else "ok", rec["index"], colour,
            rec["result"], rec["reason"], rec["plies"],
            "".join("\n      %s %s: %s" % f for f in rec["faults"])))
    for p in players:
        p.retire()
    return records, base


def summary(records):
    kinds = ["error line", "missing move", "missing pong", "illegal move", "false claim",
             "crash", "forfeit", "handshake", "protocol", "timeout"]
    counts = {k: sum(1 for r in records for f in r["faults"] if f[1] == k) for k in kinds}
    return ("games %d, faulty %d; " % (len(records), sum(1 for r in records if r["faults"]))
            + ", ".join("%s %d" % (k, v) for k, v in counts.items() if v or k in kinds[:6]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--opponent-engine", help="second engine (default: the same binary)")
    ap.add_argument("--client", default="python-chess", choices=sorted(STYLES))
    ap.add_argument("--opponent-client", choices=sorted(STYLES))
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--tc", default="10+0.1")
    ap.add_argument("--ponder", action="store_true")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--ht", type=int, default=16)
    ap.add_argument("--memory", type=int, help="send memory N when the engine declares memory=1")
    ap.add_argument("--cores", type=int, help="send cores N when the engine declares smp=1")
    ap.add_argument("--max-plies", type=int, default=400)
    ap.add_argument("--keep", help="directory for run directories and transcripts (kept)")
    a = ap.parse_args()
    records, base = run_games(a)
    print(summary(records))
    bad = any(r["faults"] for r in records)
    if bad or a.keep:
        print("transcripts in %s" % base)
    else:
        shutil.rmtree(base, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
