"""Reader of the generator's chunks (tools/README-datagen.md): 32-byte records."""
import glob
import os

import numpy as np

RECORD = np.dtype([("occupancy", "<u8"), ("pieces", "u1", 16), ("score", "<i2"),
                   ("side", "u1"), ("info", "u1"), ("game", "<u4")])
assert RECORD.itemsize == 32

PIECE_LETTERS = "_KQRBNPkqrbnp"


def chunk_files(data_dir):
    return sorted(glob.glob(os.path.join(data_dir, "chunk-*.bin")))


def load_records(paths, limit=None):
    """All whole records of the files (a torn tail is left out), in file order."""
    parts = []
    total = 0
    for p in paths:
        n = os.path.getsize(p) // RECORD.itemsize
        if n == 0:
            continue
        parts.append(np.memmap(p, dtype=RECORD, mode="r", shape=(n,)))
        total += n
        if limit is not None and total >= limit:
            break
    if not parts:
        return np.zeros(0, dtype=RECORD)
    recs = np.concatenate(parts)
    return recs[:limit] if limit is not None else recs


def decode(recs, block=1 << 20):
    """Squares (N x 32, ascending) and piece codes (N x 32, 0 where no man) of the men."""
    n = len(recs)
    order = np.empty((n, 32), dtype=np.uint8)
    pieces = np.empty((n, 32), dtype=np.uint8)
    # In blocks: the sort's int64 indices of all records at once would take 512 bytes a record.
    for lo in range(0, n, block):
        part = recs[lo:lo + block]
        occ = part["occupancy"].astype("<u8").view(np.uint8).reshape(-1, 8)
        bits = np.unpackbits(occ, axis=1, bitorder="little").astype(bool)  # square order
        # Occupied squares first, each group in square order.
        order[lo:lo + block] = np.argsort(~bits, axis=1, kind="stable")[:, :32]
        count = bits.sum(axis=1)
        nib = part["pieces"]
        pc = pieces[lo:lo + block]
        pc[:, 0::2] = nib & 15
        pc[:, 1::2] = nib >> 4
        pc[np.arange(32)[None, :] >= count[:, None]] = 0
    return order, pieces


def board_of(squares, pieces):
    board = [0] * 64
    for s, p in zip(squares, pieces):
        if p:
            board[int(s)] = int(p)
    return board


def fen_of(board, side):
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            p = board[r * 8 + f]
            if p == 0:
                empty += 1
                continue
            if empty:
                row += str(empty)
                empty = 0
            row += PIECE_LETTERS[p]
        if empty:
            row += str(empty)
        rows.append(row)
    return "/".join(rows) + (" w" if side == 0 else " b") + " - - 0 1"
