"""A small, independent chess board for the test clients: FEN, legal moves in
coordinate form (e2e4, e7e8q, castling as the king's move), making moves and
the rules that end a game. It shares no code with the engine, so that it can
referee the engine's moves.

  python3 chessboard.py      # checks itself by perft on known positions
"""

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

KNIGHT = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
# Castling right letter -> (king from, king to, rook from, rook to, squares that
# must be empty, squares the king crosses that must not be attacked).
CASTLING = {
    "K": (4, 6, 7, 5, (5, 6), (4, 5, 6)),
    "Q": (4, 2, 0, 3, (1, 2, 3), (4, 3, 2)),
    "k": (60, 62, 63, 61, (61, 62), (60, 61, 62)),
    "q": (60, 58, 56, 59, (57, 58, 59), (60, 59, 58)),
}


def square_name(sq):
    return "abcdefgh"[sq % 8] + str(sq // 8 + 1)


def parse_square(text):
    return "abcdefgh".index(text[0]) + 8 * (int(text[1]) - 1)


def step(sq, df, dr):
    f, r = sq % 8 + df, sq // 8 + dr
    return f + 8 * r if 0 <= f < 8 and 0 <= r < 8 else None


def white(piece):
    return piece.isupper()


class Board:
    def __init__(self, fen=START):
        self.set_fen(fen)

    def set_fen(self, fen):
        fields = fen.split()
        if len(fields) < 4:
            raise ValueError("FEN needs at least four fields: %r" % fen)
        board = ["."] * 64
        ranks = fields[0].split("/")
        if len(ranks) != 8:
            raise ValueError("FEN needs eight ranks: %r" % fen)
        for i, row in enumerate(ranks):
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                elif ch in "PNBRQKpnbrqk" and f < 8:
                    board[(7 - i) * 8 + f] = ch
                    f += 1
                else:
                    raise ValueError("bad FEN rank %r" % row)
            if f != 8:
                raise ValueError("bad FEN rank %r" % row)
        if board.count("K") != 1 or board.count("k") != 1 or fields[1] not in ("w", "b"):
            raise ValueError("bad FEN: %r" % fen)
        self.board = board
        self.white_to_move = fields[1] == "w"
        self.castling = "".join(c for c in "KQkq" if c in fields[2])
        self.ep = None if fields[3] == "-" else parse_square(fields[3])
        self.halfmove = int(fields[4]) if len(fields) > 4 else 0
        self.fullmove = int(fields[5]) if len(fields) > 5 else 1
        self.history = [self.key()]
        self.moves = []

    def fen(self):
        rows = []
        for r in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                p = self.board[r * 8 + f]
                if p == ".":
                    empty += 1
                else:
                    row += (str(empty) if empty else "") + p
                    empty = 0
            rows.append(row + (str(empty) if empty else ""))
        return "%s %s %s %s %d %d" % ("/".join(rows), "w" if self.white_to_move else "b",
                                      self.castling or "-",
                                      square_name(self.ep) if self.ep is not None else "-",
                                      self.halfmove, self.fullmove)

    def key(self):
        """Position identity for repetitions (the en-passant square only when a capture is possible)."""
        ep = self.ep if self.ep is not None and self._ep_capturable() else None
        return ("".join(self.board), self.white_to_move, self.castling, ep)

    def _ep_capturable(self):
        pawn = "P" if self.white_to_move else "p"
        back = -1 if self.white_to_move else 1
        return any(s is not None and self.board[s] == pawn
                   for s in (step(self.ep, -1, back), step(self.ep, 1, back)))

    def attacked(self, sq, by_white):
        b = self.board
        pawn_dir = -1 if by_white else 1
        for df in (-1, 1):
            s = step(sq, df, pawn_dir)
            if s is not None and b[s] == ("P" if by_white else "p"):
                return True
        for dirs, pieces in ((KNIGHT, "N"), (KING, "K")):
            for df, dr in dirs:
                s = step(sq, df, dr)
                if s is not None and b[s] == (pieces if by_white else pieces.lower()):
                    return True
        for dirs, pieces in ((ROOK, "RQ"), (BISHOP, "BQ")):
            want = pieces if by_white else pieces.lower()
            for df, dr in dirs:
                s = step(sq, df, dr)
                while s is not None:
                    if b[s] != ".":
                        if b[s] in want:
                            return True
                        break
                    s = step(s, df, dr)
        return False

    def in_check(self, white_side=None):
        side = self.white_to_move if white_side is None else white_side
        king = self.board.index("K" if side else "k")
        return self.attacked(king, not side)

    def _pseudo_moves(self):
        b, us = self.board, self.white_to_move
        out = []
        for sq, p in enumerate(b):
            if p == "." or white(p) != us:
                continue
            kind = p.upper()
            if kind == "P":
                fwd = 1 if us else -1
                last = 7 if us else 0
                s = step(sq, 0, fwd)
                targets = []
                if s is not None and b[s] == ".":
                    targets.append(s)
                    s2 = step(s, 0, fwd)
                    if sq // 8 == (1 if us else 6) and b[s2] == ".":
                        targets.append(s2)
                for df in (-1, 1):
                    c = step(sq, df, fwd)
                    if c is not None and ((b[c] != "." and white(b[c]) != us) or c == self.ep):
                        targets.append(c)
                for t in targets:
                    if t // 8 == last:
                        out.extend((sq, t, promo) for promo in "qrbn")
                    else:
                        out.append((sq, t, ""))
            elif kind in "NK":
                for df, dr in (KNIGHT if kind == "N" else KING):
                    t = step(sq, df, dr)
                    if t is not None and (b[t] == "." or white(b[t]) != us):
                        out.append((sq, t, ""))
            else:
                dirs = {"R": ROOK, "B": BISHOP, "Q": ROOK + BISHOP}[kind]
                for df, dr in dirs:
                    t = step(sq, df, dr)
                    while t is not None:
                        if b[t] == ".":
                            out.append((sq, t, ""))
                        else:
                            if white(b[t]) != us:
                                out.append((sq, t, ""))
                            break
                        t = step(t, df, dr)
        for right in (("K", "Q") if us else ("k", "q")):
            if right not in self.castling:
                continue
            kf, kt, rf, _, empty, crossed = CASTLING[right]
            if b[kf] != ("K" if us else "k") or b[rf] != ("R" if us else "r"):
                continue
            if any(b[s] != "." for s in empty):
                continue
            if any(self.attacked(s, not us) for s in crossed):
                continue
            out.append((kf, kt, ""))
        return out

    def _apply(self, frm, to, promo):
        """Makes the move; returns what is needed to take it back."""
        b = self.board
        saved = (list(b), self.white_to_move, self.castling, self.ep, self.halfmove, self.fullmove)
        p = b[frm]
        capture = b[to] != "."
        b[to], b[frm] = p, "."
        if p in "Pp" and to == self.ep:
            b[to + (-8 if p == "P" else 8)] = "."
            capture = True
        if promo:
            b[to] = promo.upper() if p == "P" else promo.lower()
        if p in "Kk" and abs(to - frm) == 2:
            for kf, kt, rf, rt, _, _ in CASTLING.values():
                if frm == kf and to == kt:
                    b[rt], b[rf] = b[rf], "."
        self.ep = (frm + to) // 2 if p in "Pp" and abs(to - frm) == 16 else None
        gone = {0: "Q", 4: "KQ", 7: "K", 56: "q", 60: "kq", 63: "k"}
        for s in (frm, to):
            for c in gone.get(s, ""):
                self.castling = self.castling.replace(c, "")
        self.halfmove = 0 if capture or p in "Pp" else self.halfmove + 1
        if not self.white_to_move:
            self.fullmove += 1
        self.white_to_move = not self.white_to_move
        return saved

    def _restore(self, saved):
        (self.board, self.white_to_move, self.castling, self.ep, self.halfmove,
         self.fullmove) = saved

    def _legal(self):
        out = []
        for m in self._pseudo_moves():
            saved = self._apply(*m)
            if not self.in_check(not self.white_to_move):
                out.append(m)
            self._restore(saved)
        return out

    def legal_moves(self):
        return [square_name(f) + square_name(t) + p for f, t, p in self._legal()]

    def push(self, move):
        """Makes a legal move given in coordinate form; raises ValueError otherwise."""
        move = move.strip().lower()
        if move in ("o-o", "0-0", "o-o-o", "0-0-0"):
            rank = "1" if self.white_to_move else "8"
            move = "e%sg%s" % (rank, rank) if len(move) == 3 else "e%sc%s" % (rank, rank)
        if move not in self.legal_moves():
            raise ValueError("illegal move %s in %s" % (move, self.fen()))
        self._apply(parse_square(move[:2]), parse_square(move[2:4]), move[4:5])
        self.moves.append(move)
        self.history.append(self.key())

    def san(self, move):
        """SAN of a legal coordinate move: Nbd7, exd5, O-O, e8=Q+, Qh4#."""
        frm, to, promo = parse_square(move[:2]), parse_square(move[2:4]), move[4:5]
        piece = self.board[frm]
        kind = piece.upper()
        if kind == "K" and abs(to - frm) == 2:
            text = "O-O" if to > frm else "O-O-O"
        else:
            capture = self.board[to] != "." or (kind == "P" and to == self.ep)
            text = move[0] if kind == "P" and capture else ""
            if kind != "P":
                others = [m for m in self.legal_moves() if m[2:4] == move[2:4] and m[:2] != move[:2]
                          and self.board[parse_square(m[:2])] == piece]
                text = kind
                if others and all(m[0] != move[0] for m in others):
                    text += move[0]
                elif others and all(m[1] != move[1] for m in others):
                    text += move[1]
                elif others:
                    text += move[:2]
            text += ("x" if capture else "") + move[2:4] + ("=" + promo.upper() if promo else "")
        saved = self._apply(frm, to, promo)
        if self.in_check():
            text += "+" if self._legal() else "#"
        self._restore(saved)
        return text

    def move_of_san(self, token):
        """The legal coordinate move whose SAN is exactly token; ValueError otherwise."""
        found = [m for m in self.legal_moves() if self.san(m) == token]
        if len(found) != 1:
            raise ValueError("no one legal move is written %s in %s" % (token, self.fen()))
        return found[0]

    def insufficient_material(self):
        pieces = [(p, sq) for sq, p in enumerate(self.board) if p not in ".Kk"]
        if not pieces:
            return True
        if any(p in "PpRrQq" for p, _ in pieces):
            return False
        if len(pieces) == 1:
            return True
        # Only bishops, all on squares of one colour.
        return all(p in "Bb" for p, _ in pieces) and \
            len({(sq % 8 + sq // 8) % 2 for _, sq in pieces}) == 1

    def outcome(self):
        """(result, reason) when the game is over by the rules, else None."""
        if not self._legal():
            if self.in_check():
                return ("0-1", "Black mates") if self.white_to_move else ("1-0", "White mates")
            return ("1/2-1/2", "Stalemate")
        if self.insufficient_material():
            return ("1/2-1/2", "Insufficient material")
        if self.halfmove >= 100:
            return ("1/2-1/2", "Fifty move rule")
        if self.history.count(self.history[-1]) >= 3:
            return ("1/2-1/2", "Draw by repetition")
        return None


def perft(board, depth):
    if depth == 0:
        return 1
    total = 0
    for m in board._legal():
        saved = board._apply(*m)
        total += perft(board, depth - 1)
        board._restore(saved)
    return total


if __name__ == "__main__":
    cases = [(START, 3, 8902),
             ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862),
             ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 4, 43238),
             ("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467)]
    bad = 0
    for fen, depth, want in cases:
        got = perft(Board(fen), depth)
        print("%s perft %d = %d (want %d)" % ("ok  " if got == want else "FAIL", depth, got, want))
        bad += got != want
    raise SystemExit(1 if bad else 0)
