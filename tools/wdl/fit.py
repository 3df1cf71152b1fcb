#!/usr/bin/python3
"""Fits the strong engine's win/draw/loss model to its own games.

Each record of korvel_datagen (tools/datagen/packed.h) holds a position, the
search's score from the side to move and the game's result. The model says,
for a score x (centipawns, side to move) with M pawns' worth of material on
the board (pawn 1, knight and bishop 3, rook 5, queen 9, both sides; kept
within 17..78) and m = M / 58:

    a(m) = a0 + a1 m + a2 m^2 + a3 m^3,  b(m) = b0 + b1 m + b2 m^2 + b3 m^3
    win  = 1 / (1 + exp((a(m) - x) / b(m)))
    loss = 1 / (1 + exp((a(m) + x) / b(m)))
    draw = 1 - win - loss

The eight constants maximise the likelihood of the games' results. It
prints them as the C++ table of src/strong/wdl.cpp and, per material band,
how the predicted and the actual results compare.

    tools/wdl/fit.py DATA/gen4 [more .kvd files or folders]
"""

import argparse
import os
import sys

import numpy as np

RECORD_BYTES = 32
VALUES = np.array([1, 3, 3, 5, 9, 0, 1, 3, 3, 5, 9, 0], dtype=np.int32)


def kvd_files(paths):
    files = []
    for p in paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.endswith(".kvd"))
        else:
            files.append(p)
    return files


def load(paths, limit, seed):
    """score, result from the side to move (0 lost, 1 drawn, 2 won), material."""
    chunks = []
    for f in kvd_files(paths):
        raw = np.fromfile(f, dtype=np.uint8)
        n = len(raw) // RECORD_BYTES
        chunks.append(raw[: n * RECORD_BYTES].reshape(n, RECORD_BYTES))
    if not chunks:
        sys.exit("no records in " + " ".join(paths))
    rec = np.concatenate(chunks)
    if limit and len(rec) > limit:
        rec = rec[np.random.default_rng(seed).choice(len(rec), limit, replace=False)]
    occ = rec[:, 0:8].copy().view("<u8")[:, 0]
    count = np.zeros(len(rec), dtype=np.int32)
    for i in range(8):
        count += np.array([bin(x).count("1") for x in range(256)], dtype=np.int32)[rec[:, i]]
    nibbles = np.empty((len(rec), 32), dtype=np.int32)
    nibbles[:, 0::2] = rec[:, 8:24] & 15
    nibbles[:, 1::2] = rec[:, 8:24] >> 4
    used = np.arange(32)[None, :] < count[:, None]
    material = (VALUES[nibbles] * used).sum(axis=1)
    score = rec[:, 24:26].copy().view("<i2")[:, 0].astype(np.float64)
    white_result = rec[:, 26].astype(np.int32)
    black_to_move = (rec[:, 27] & 1).astype(bool)
    result = np.where(black_to_move, 2 - white_result, white_result)
    keep = (np.abs(score) < 2000) & (white_result <= 2)
    del occ
    return score[keep], result[keep], material[keep]


def model(params, x, m):
    a = params[0] + params[1] * m + params[2] * m ** 2 + params[3] * m ** 3
    b = params[4] + params[5] * m + params[6] * m ** 2 + params[7] * m ** 3
    return a, b


def fit(score, result, material, steps):
    import torch
    x = torch.tensor(score, dtype=torch.float64)
    m = torch.tensor(np.clip(material, 17, 78) / 58.0, dtype=torch.float64)
    r = torch.tensor(result, dtype=torch.int64)
    params = torch.tensor([150.0, 0, 0, 0, 80.0, 0, 0, 0], dtype=torch.float64, requires_grad=True)
    opt = torch.optim.LBFGS([params], max_iter=steps, line_search_fn="strong_wolfe")

    def loss_fn():
        opt.zero_grad()
        a, b = model(params, x, m)
        b = torch.clamp(b, min=1.0)
        win = torch.sigmoid((x - a) / b)
        loss_ = torch.sigmoid((-x - a) / b)
        draw = torch.clamp(1 - win - loss_, min=1e-9)
        p = torch.stack([torch.clamp(loss_, min=1e-9), draw, torch.clamp(win, min=1e-9)], dim=1)
        nll = -torch.log(p.gather(1, r[:, None])).mean()
        nll.backward()
        return nll

    nll = opt.step(loss_fn)
    nll = loss_fn()
    return params.detach().numpy(), float(nll)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("data", nargs="+", help=".kvd files or folders of them")
    ap.add_argument("--limit", type=int, default=4000000, help="positions drawn at random (default 4 M)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--steps", type=int, default=200)
    args = ap.parse_args()
    score, result, material = load(args.data, args.limit, args.seed)
    params, nll = fit(score, result, material, args.steps)
    print("%d positions, mean negative log-likelihood %.5f" % (len(score), nll))
    print("// a(m), then b(m): constant, m, m^2, m^3 (tools/wdl/fit.py)")
    print("const double WDL_A[4] = {%.3f, %.3f, %.3f, %.3f};" % tuple(params[:4]))
    print("const double WDL_B[4] = {%.3f, %.3f, %.3f, %.3f};" % tuple(params[4:]))
    print("material  positions  a(m)   b(m)   predicted W/D/L %     actual W/D/L %")
    m_all = np.clip(material, 17, 78) / 58.0
    for lo, hi in ((0, 24), (24, 36), (36, 48), (48, 60), (60, 79)):
        sel = (np.clip(material, 17, 78) >= lo) & (np.clip(material, 17, 78) < hi)
        if not sel.any():
            continue
        a, b = model(params, score[sel], m_all[sel])
        win = 1 / (1 + np.exp((a - score[sel]) / b))
        loss = 1 / (1 + np.exp((a + score[sel]) / b))
        res = result[sel]
        mid = (max(lo, 17) + min(hi - 1, 78)) / 2 / 58.0
        am, bm = model(params, 0, mid)
        print("%2d-%2d  %10d  %6.1f %6.1f   %4.1f %4.1f %4.1f        %4.1f %4.1f %4.1f" % (
            lo, hi - 1, sel.sum(), am, bm, 100 * win.mean(), 100 * (1 - win - loss).mean(), 100 * loss.mean(),
            100 * (res == 2).mean(), 100 * (res == 1).mean(), 100 * (res == 0).mean()))


if __name__ == "__main__":
    main()
