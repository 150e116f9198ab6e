"""Trains the learned evaluation on the generator's chunks and exports the
quantized net file the engine loads (format in nnue/README.md).

    /usr/bin/python3 nnue/train.py --data ~/quorlen-nnue-data --out nnue/net.qnn

Debian's python3-torch (processor only). The net: 768 inputs per side
(colour relative to the side, piece, square, mirrored for Black), one
hidden layer of HIDDEN per side with a shared first layer, clipped ReLU
(file version 1) or its square (--activation screlu, version 2), one
output from both halves (the side to move's first).
"""
import argparse
import os
import struct
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import datafile  # noqa: E402

INPUTS = 768
HIDDEN = 256
QA = 255      # first layer's unit (clipped activation 0..QA)
QB = 1024     # output layer's unit
SCALE = 400   # centipawns of an output of 1.0
VERSION = 1
# The squared activation (version 2): the output weights' unit is small
# enough that an activation times a weight stays inside int16.
QB_SQUARED = 64
VERSION_SQUARED = 2
MAGIC = b"QNNv"
PAD = INPUTS  # feature index of "no man", an embedding row of zeros

# Clipping that keeps the integer forward pass inside its types: 32 men of
# |w| <= FT_CLIP at QA stay inside int16, and 512 products of QA and
# OUT_CLIP * QB stay far inside int32.
FT_CLIP = 3.9
OUT_CLIP = 2.0
OUT_CLIP_SQUARED = 127.0 / QB_SQUARED  # QA * 127 < 32768


def features(sq, pc, side):
    """Index tensors (B x 32) for the side to move and the other side."""
    sq = sq.long()
    pc = pc.long()
    empty = pc == 0
    colour = (pc >= 7).long()
    ptype = (pc - 1 - 6 * colour).clamp(min=0)
    white = (colour * 384 + ptype * 64 + sq).masked_fill(empty, PAD)
    black = ((1 - colour) * 384 + ptype * 64 + (sq ^ 56)).masked_fill(empty, PAD)
    stm_black = side.bool()[:, None]
    us = torch.where(stm_black, black, white)
    them = torch.where(stm_black, white, black)
    return us, them


class Net(torch.nn.Module):
    def __init__(self, hidden=HIDDEN, squared=False):
        super().__init__()
        self.squared = squared
        self.ft = torch.nn.EmbeddingBag(INPUTS + 1, hidden, mode="sum", padding_idx=PAD)
        self.ft_bias = torch.nn.Parameter(torch.zeros(hidden))
        self.out = torch.nn.Linear(2 * hidden, 1)
        with torch.no_grad():
            self.ft.weight.normal_(0, 0.05)
            self.ft.weight[PAD].zero_()
            self.out.weight.normal_(0, 0.05)
            self.out.bias.zero_()

    def forward(self, us, them):
        a = (self.ft(us) + self.ft_bias).clamp(0, 1)
        b = (self.ft(them) + self.ft_bias).clamp(0, 1)
        if self.squared:
            a, b = a * a, b * b
        return self.out(torch.cat([a, b], dim=1)).squeeze(1)  # in units of SCALE centipawns

    def clip(self):
        with torch.no_grad():
            self.ft.weight.clamp_(-FT_CLIP, FT_CLIP)
            self.ft.weight[PAD].zero_()
            c = OUT_CLIP_SQUARED if self.squared else OUT_CLIP
            self.out.weight.clamp_(-c, c)


def quantize(net):
    qb = QB_SQUARED if net.squared else QB
    ft_w = torch.round(net.ft.weight[:INPUTS].detach() * QA).to(torch.int16).numpy()
    ft_b = torch.round(net.ft_bias.detach() * QA).to(torch.int16).numpy()
    out_w = torch.round(net.out.weight.detach()[0] * qb).to(torch.int16).numpy()
    out_b = int(round(float(net.out.bias.detach()[0]) * QA * qb))
    return ft_w, ft_b, out_w, out_b, net.squared


def fnv1a(data):
    # FNV-1a, 32 bits, over every byte before the checksum.
    h = 0x811C9DC5
    arr = np.frombuffer(data, dtype=np.uint8)
    for b in arr.tolist():
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def export(net, path):
    ft_w, ft_b, out_w, out_b, squared = quantize(net)
    hidden = ft_b.shape[0]
    header = MAGIC + struct.pack("<7I", VERSION_SQUARED if squared else VERSION, INPUTS, hidden, QA,
                                 QB_SQUARED if squared else QB, SCALE, 0)
    body = ft_w.astype("<i2").tobytes() + ft_b.astype("<i2").tobytes() + out_w.astype("<i2").tobytes() + \
        struct.pack("<i", out_b)
    blob = header + body
    with open(path, "wb") as f:
        f.write(blob + struct.pack("<I", fnv1a(blob)))
    return len(blob) + 4


def quantized_eval(net_q, board, side):
    """The engine's integer forward pass, for the fixture."""
    ft_w, ft_b, out_w, out_b, squared = net_q
    hidden = ft_b.shape[0]
    acc = [ft_b.astype(np.int64).copy(), ft_b.astype(np.int64).copy()]
    for s, p in enumerate(board):
        if not p:
            continue
        c = 1 if p >= 7 else 0
        t = p - 1 - 6 * c
        acc[0] += ft_w[c * 384 + t * 64 + s]
        acc[1] += ft_w[(1 - c) * 384 + t * 64 + (s ^ 56)]
    us, them = acc[side], acc[1 - side]
    if squared:
        # v * (v * w), the inner product in int16 as the engine's.
        total = 0
        for half, w in ((us, out_w[:hidden]), (them, out_w[hidden:])):
            v = np.clip(half, 0, QA)
            t = (v * w.astype(np.int64)).astype(np.int16).astype(np.int64)
            total += int(np.dot(v, t))
        s = trunc_div(total, QA) + out_b
        return trunc_div(s * SCALE, QA * QB_SQUARED)
    s = int(np.dot(np.clip(us, 0, QA), out_w[:hidden].astype(np.int64)) +
            np.dot(np.clip(them, 0, QA), out_w[hidden:].astype(np.int64))) + out_b
    return trunc_div(s * SCALE, QA * QB)


def trunc_div(a, b):
    """Integer division truncated toward zero, as in C++."""
    q = abs(a) // b
    return q if a >= 0 else -q


def write_fixture(net, path, sq, pc, side, count=64):
    net_q = quantize(net)
    rows = []
    idx = np.linspace(0, len(side) - 1, count).astype(int)
    with torch.no_grad():
        us, them = features(torch.from_numpy(sq[idx]), torch.from_numpy(pc[idx]), torch.from_numpy(side[idx]))
        fl = (net(us, them) * SCALE).numpy()
    for k, i in enumerate(idx):
        board = datafile.board_of(sq[i], pc[i])
        rows.append("%s;%.3f;%d" % (datafile.fen_of(board, int(side[i])), fl[k], quantized_eval(net_q, board, int(side[i]))))
    with open(path, "w") as f:
        f.write("# FEN;the trainer's float output (cp);the integer forward pass (cp)\n")
        f.write("\n".join(rows) + "\n")


MATERIAL = np.array([0, 0, 9, 5, 3, 3, 1, 0, 9, 5, 3, 3, 1], dtype=np.int64)


def fit_wdl(score, side, result, material, out_path):
    """Win and loss chances against the side to move's score s and material m
    (pawn 1, minor 3, rook 5, queen 9, both sides): P(win) = sigmoid((s - a) / b),
    P(loss) = sigmoid((-s - a) / b), a = a0 + a1 * m, b = b0 + b1 * m; maximum likelihood."""
    s = torch.from_numpy(np.clip(score, -2000, 2000).astype(np.float32))
    m = torch.from_numpy(material.astype(np.float32)) / 78.0
    stm_res = np.where(side == 0, result, 2 - result)
    r = torch.from_numpy(stm_res.astype(np.int64))
    p = torch.nn.Parameter(torch.tensor([150.0, 0.0, 100.0, 0.0]))
    opt = torch.optim.Adam([p], lr=2.0)
    for step in range(600):
        a = p[0] + p[1] * m
        b = (p[2] + p[3] * m).clamp(min=5.0)
        w = torch.sigmoid((s - a) / b)
        lo = torch.sigmoid((-s - a) / b)
        d = (1 - w - lo).clamp(min=1e-6)
        prob = torch.stack([lo, d, w], dim=1).clamp(min=1e-6)
        nll = -torch.log(prob.gather(1, r[:, None])).mean()
        opt.zero_grad()
        nll.backward()
        opt.step()
    a0, a1, b0, b1 = [float(x) for x in p.detach()]
    with open(out_path, "w") as f:
        f.write("# P(win) = sigmoid((s - a) / b), P(loss) = sigmoid((-s - a) / b)\n")
        f.write("# a = a0 + a1 * m / 78, b = b0 + b1 * m / 78; s the side to move's score (cp),\n")
        f.write("# m the material of both sides (pawn 1, minor 3, rook 5, queen 9)\n")
        f.write("# positions %d, mean log-loss %.4f\n" % (len(score), float(nll)))
        f.write("a0 %.3f\na1 %.3f\nb0 %.3f\nb1 %.3f\n" % (a0, a1, b0, b1))
    return a0, a1, b0, b1, float(nll)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--limit", type=int, default=None, help="records used at most")
    ap.add_argument("--games-per-chunk", type=int, default=None,
                    help="only the games numbered below this of each chunk (what datagen --games makes)")
    ap.add_argument("--chunks", type=int, default=None, help="only the chunks of seeds 1 to this")
    ap.add_argument("--epochs", type=int, default=8)
    ap.add_argument("--batch", type=int, default=16384)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--lambda", dest="lam", type=float, default=0.7, help="share of the score in the target")
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--activation", choices=("crelu", "screlu"), default="crelu",
                    help="clipped ReLU (net file version 1) or its square (version 2)")
    ap.add_argument("--fixture", default=None, help="positions with the float and integer outputs")
    ap.add_argument("--wdl", default=None, help="file for the fitted win/draw/loss model")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)

    t0 = time.time()
    files = datafile.chunk_files(args.data)
    if args.chunks:
        files = [os.path.join(args.data, "chunk-%d.bin" % s) for s in range(1, args.chunks + 1)]
    recs = datafile.load_records(files, None if args.games_per_chunk else args.limit)
    if args.games_per_chunk:
        recs = recs[recs["game"] < args.games_per_chunk]
        if args.limit:
            recs = recs[: args.limit]
    n = len(recs)
    if n < 1000:
        sys.exit("train: too few positions in %s (%d)" % (args.data, n))
    sq, pc = datafile.decode(recs)
    side = recs["side"].astype(np.uint8)
    score = recs["score"].astype(np.float32)
    result = (recs["info"] & 3).astype(np.int64)
    print("positions %d, decoded in %.1f s, %.0f MB" % (n, time.time() - t0, (sq.nbytes + pc.nbytes) / 1e6), flush=True)

    if args.wdl:
        pick = rng.choice(n, size=min(n, 500000), replace=False)
        mat = MATERIAL[pc[pick]].sum(axis=1)
        a0, a1, b0, b1, nll = fit_wdl(score[pick], side[pick], result[pick], mat, args.wdl)
        print("wdl fit: a0 %.1f a1 %.1f b0 %.1f b1 %.1f, log-loss %.4f" % (a0, a1, b0, b1, nll), flush=True)

    stm_result = np.where(side == 0, result, 2 - result).astype(np.float32) / 2
    target = args.lam / (1 + np.exp(-score / SCALE)) + (1 - args.lam) * stm_result
    target = target.astype(np.float32)

    perm = rng.permutation(n)
    valid = perm[: max(n // 100, 1000)]
    train = perm[len(valid):]
    t_sq, t_pc, t_side, t_target = (torch.from_numpy(x) for x in (sq, pc, side, target))

    net = Net(squared=args.activation == "screlu")
    opt = torch.optim.Adam(net.parameters(), lr=args.lr)
    steps_per_epoch = len(train) // args.batch
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, T_max=args.epochs * steps_per_epoch, eta_min=args.lr * 0.02)

    def loss_of(idx):
        i = torch.from_numpy(idx)
        us, them = features(t_sq[i], t_pc[i], t_side[i])
        pred = torch.sigmoid(net(us, them))
        return ((pred - t_target[i]) ** 2).mean()

    for epoch in range(args.epochs):
        te = time.time()
        rng.shuffle(train)
        total = 0.0
        for k in range(steps_per_epoch):
            loss = loss_of(train[k * args.batch:(k + 1) * args.batch])
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            net.clip()
            total += float(loss)
        with torch.no_grad():
            vl = float(loss_of(valid))
        print("epoch %d: train loss %.6f, validation %.6f, %.0f s, %.0f positions/s" %
              (epoch + 1, total / max(steps_per_epoch, 1), vl, time.time() - te,
               steps_per_epoch * args.batch / (time.time() - te)), flush=True)

    size = export(net, args.out)
    print("wrote %s (%d bytes), total %.0f s" % (args.out, size, time.time() - t0), flush=True)
    if args.fixture:
        write_fixture(net, args.fixture, sq[valid], pc[valid], side[valid])
        print("wrote %s" % args.fixture)


if __name__ == "__main__":
    main()
