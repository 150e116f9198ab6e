"""Reads xboard thinking lines as PyChess's engine module reads them, with
PyChess's own patterns and move parser (Debian's pychess, run by the system
python3).

    /usr/bin/python3 tests/clients/pychess_pv.py < lines
Each input line is a FEN, a tab and a thinking line. Prints, for each, the
moves PyChess made of the line in SAN, or "UNREAD <line>" where it read no
move or not the whole line; exits 1 when any was not read whole."""
import sys

from pychess.Players.CECPEngine import anare, movere
from pychess.Utils.lutils import lmove
from pychess.Utils.lutils.LBoard import LBoard


def read(fen, line):
    match = anare.match(line)
    if not match:
        return None
    tokens = match.group(5).split()
    found = movere.findall(match.group(5))
    board = LBoard()
    board.applyFen(fen)
    moves = lmove.listToMoves(board, found, ignoreErrors=True)
    if len(found) != len(tokens) or len(moves) != len(tokens):
        return None
    sans = []
    for m in moves:
        sans.append(lmove.toSAN(board, m))
        board.applyMove(m)
    return sans


def main():
    bad = 0
    for raw in sys.stdin:
        fen, _, line = raw.rstrip("\n").partition("\t")
        sans = read(fen, line)
        if sans is None:
            bad += 1
            print("UNREAD " + line)
        else:
            print(" ".join(sans))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
