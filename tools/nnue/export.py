#!/usr/bin/python3
"""Quantises a trained net into the engine's .kvnn file and checks the
file against the float model.

    export.py CKPT.pt NET.kvnn [--data FILE_OR_DIR...] [--qb QB] [--scale SCALE]

Quantisation: W and bias times QA = 255, O times QB (64 unless --qb says
otherwise; the file carries it), outBias times
QA * QB (O and outBias for each output bucket), each rounded to the nearest integer (the trainer's clipping keeps
them in range).

The check evaluates sample positions three ways: the integer reference
(reference.py, what the engine computes), the float model with the
quantised weights, and the float model as trained. The first two differ
only by the reference's two truncations toward zero: sum / QA loses less
than 1, which moves the result by less than SCALE / (QA * QB) (0.025 cp
at 400 and 64), and the final division loses less than 1 cp; so they must
agree within dequantised_bound() (1.03 cp), or the file or the reference is
wrong. A file's SCALE other than the trainer's 400 (--scale) multiplies
every evaluation by SCALE / 400; the check compares with the float model's
evaluations so multiplied. Against
the float model as trained, rounding the weights adds an error that grows
with the net's weights and activations: the check compares it with the
spread that independent rounding errors would give (rounding_sigma) and
fails beyond SIGMAS of it.
"""

import argparse
import copy
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import model  # noqa: E402
import reference  # noqa: E402



def dequantised_bound(q):
    return 1 + q.scale / (model.QA * q.qb) + 1e-6


DEQUANTISED_BOUND = 1 + model.SCALE / (model.QA * model.QB) + 1e-6  # at the default scale and QB
SIGMAS = 6
CHECK_SAMPLE = 4000     # positions of the data the check evaluates

# Positions checked besides samples of the data: the start, middlegames,
# endings, both sides to move.
CHECK_FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/8/4k3/8/8/4K3/4Q3 b - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "4k3/8/8/8/8/8/8/4K3 w - - 0 1",
]


def quantise(net, qb=model.QB, scale=model.SCALE):
    """The integers of the net's file (reference.QuantisedNet) with output
    weights times qb; a ValueError when one does not fit the engine's bounds."""
    with torch.no_grad():
        w = net.ft_weight[:-1].double().numpy()
        bias = net.ft_bias.double().numpy()
        o = net.out_weight.double().numpy()
        ob = net.out_bias.double().numpy()

    def to_int16(x, name):
        q = np.rint(x)
        if q.min(initial=0) < -32768 or q.max(initial=0) > 32767:
            raise ValueError(f"{name} does not fit in int16 (weights not clipped?)")
        return q.astype(np.int16)

    return reference.QuantisedNet(to_int16(w * model.QA, "W"), to_int16(bias * model.QA, "bias"),
                                  to_int16(o * qb, "O"), np.rint(ob * model.QA * qb).astype(np.int64), scale, qb,
                                  net.kings)


def dequantised(q):
    """A float64 model whose weights are exactly the file's integers scaled back."""
    net = model.Net(q.hidden, q.buckets, q.kings).double()
    with torch.no_grad():
        net.ft_weight.zero_()
        net.ft_weight[:-1] = torch.from_numpy(q.w.astype(np.float64) / model.QA)
        net.ft_bias.copy_(torch.from_numpy(q.bias.astype(np.float64) / model.QA))
        net.out_weight.copy_(torch.from_numpy(q.out_weight.astype(np.float64) / q.qb))
        net.out_bias.copy_(torch.from_numpy(q.out_bias.astype(np.float64) / (model.QA * q.qb)))
    return net


def start_from(net, q):
    """Sets a float model's weights from a net file's integers, so that it
    evaluates as the file does: the same size, or larger (a trained net
    grown into a wider one). The file's units come first; the model's
    further units keep their initial input weights and get output weights
    of 0, so they change nothing until trained. A file without king buckets
    (one set of input weights) fills every king bucket of the model, seen
    from the right when the model mirrors the board (a king on files e-h,
    as kings mostly stand, then gives the file's own evaluation); a
    file's output bucket fills the model's buckets that cover the same men.
    The file's SCALE is folded into the output weights (the model's is
    model.SCALE)."""
    h, hq = net.hidden, q.hidden
    if hq > h or q.buckets > net.buckets or (q.kings.buckets != 1 and q.kings != net.kings):
        raise ValueError(f"a net of {hq} units, {q.buckets} output and {q.kings.buckets} king buckets does not fit "
                         f"into one of {h}, {net.buckets} and {net.kings.buckets}")
    out_scale = q.scale / model.SCALE
    with torch.no_grad():
        w = torch.from_numpy(q.w.astype(np.float64) / model.QA).to(net.ft_weight.dtype)
        if q.kings.plain and net.kings.mirrored:
            w = w[torch.arange(data.FEATURES) ^ 7]   # every square's file turned round
        for k in range(net.kings.buckets):
            src = w if q.kings.buckets == 1 else w[k * data.FEATURES:(k + 1) * data.FEATURES]
            net.ft_weight[k * data.FEATURES:(k + 1) * data.FEATURES, :hq] = src[:data.FEATURES]
        net.ft_bias[:hq] = torch.from_numpy(q.bias.astype(np.float64) / model.QA)
        net.out_weight.zero_()
        for k in range(net.buckets):
            kq = k * q.buckets // net.buckets
            o = torch.from_numpy(q.out_weight[kq].astype(np.float64) / q.qb * out_scale)
            net.out_weight[k, :hq] = o[:hq]
            net.out_weight[k, h:h + hq] = o[hq:]
            net.out_bias[k] = float(q.out_bias[kq]) / (model.QA * q.qb) * out_scale
    return net


def model_cp(net, positions, batch=4096, scale=model.SCALE):
    """The model's evaluations of positions in centipawns (float64 numpy),
    an output of 1 being `scale` centipawns."""
    us, them = data.side_to_move_view(positions.white, positions.black, positions.stm)
    out = []
    with torch.no_grad():
        for i in range(0, len(us), batch):
            out.append(net(torch.from_numpy(us[i:i + batch].astype(np.int64)),
                           torch.from_numpy(them[i:i + batch].astype(np.int64))).double().numpy())
    return np.concatenate(out) * scale


def rounding_sigma(net, positions, scale=model.SCALE, qb=model.QB):
    """Per position, the standard deviation (cp) of the error that rounding
    the weights to the file's integers would cause if each rounding error
    were independent and uniform within half a unit: to first order,
    through O (v_i * dO_i, dO of variance 1 / (12 QB^2)) and through the
    accumulators (2 c_i O_i * dacc_i, dacc the sum of the n + 1 rounding
    errors of the active rows and the bias, variance (n + 1) / (12 QA^2))."""
    with torch.no_grad():
        w = torch.cat([net.ft_weight[:-1], torch.zeros(1, net.hidden)]).double().numpy()
        bias = net.ft_bias.double().numpy()
        o = net.out_weight.double().numpy()
    us, them = data.side_to_move_view(positions.white, positions.black, positions.stm)
    h = net.hidden
    k = reference.bucket_of((us != data.PAD).sum(axis=1), net.buckets)
    var = np.zeros(len(us))
    for lists, half in ((us, o[k, :h]), (them, o[k, h:])):
        n = (lists != data.PAD).sum(axis=1)
        rows = net.kings.map(lists)
        c = np.concatenate([bias + w[rows[i:i + 256]].sum(axis=1) for i in range(0, len(rows), 256)])
        c = np.clip(c, 0, 1)
        slope = np.where(c < 1, 2 * c, 0)
        var += (c ** 4).sum(axis=1) / (12 * qb ** 2)
        var += ((slope * half) ** 2).sum(axis=1) * (n + 1) / (12 * model.QA ** 2)
    return scale * np.sqrt(var)


def check(net, q, positions, log=print):
    """Compares the integer reference with the float models on the positions;
    returns (max |trained - integer|, max |dequantised - integer|) in cp and
    raises SystemExit when either is beyond its bound: the dequantised model
    within dequantised_bound(q), the trained one within that +
    SIGMAS * rounding_sigma() of each position (with about 4000 positions
    the largest of normal deviates is near 3.5 sigma; 6 leaves room for the
    errors' tails while a misplaced or mis-scaled weight is far beyond)."""
    integer = reference.evaluate_positions(q, positions).astype(np.float64)
    trained = model_cp(copy.deepcopy(net).double(), positions, scale=q.scale)
    deq = model_cp(dequantised(q), positions, scale=q.scale)
    d_trained = np.abs(trained - integer)
    d_deq = np.abs(deq - integer)
    sigma = rounding_sigma(net, positions, q.scale, q.qb)
    limit = dequantised_bound(q)
    bound = limit + SIGMAS * sigma
    worst = int(np.argmax(d_trained - bound))
    log(f"check on {len(integer)} positions: integer reference vs float model as trained: "
        f"max {d_trained.max():.2f} cp, mean {d_trained.mean():.2f} cp, rounding sigma mean {sigma.mean():.2f} cp, "
        f"max {np.max(np.maximum(d_trained - limit, 0) / sigma):.1f} sigma; "
        f"vs float model with the quantised weights: max {d_deq.max():.3f} cp (bound {limit:.3f}); "
        f"evals from {integer.min():.0f} to {integer.max():.0f} cp")
    if d_deq.max() > limit:
        raise SystemExit(f"CHECK FAILED: the integer reference and the dequantised model differ by "
                         f"{d_deq.max():.3f} cp (more than the truncations allow)")
    if d_trained[worst] > bound[worst]:
        raise SystemExit(f"CHECK FAILED: quantisation moves an evaluation by {d_trained[worst]:.2f} cp "
                         f"(more than {bound[worst]:.2f}, {SIGMAS} sigma of rounding)")
    return float(d_trained.max()), float(d_deq.max())


def check_positions(positions=None, count=4000, seed=1):
    """CHECK_FENS and up to count positions sampled from positions."""
    fixed = data.fens_to_positions(CHECK_FENS)
    if positions is None or len(positions) == 0:
        return fixed
    rng = np.random.default_rng(seed)
    pick = rng.choice(len(positions), size=min(count, len(positions)), replace=False)
    sample = positions.subset(np.sort(pick))
    return data.Positions(*(np.concatenate([a, b]) for a, b in
                            zip((fixed.white, fixed.black, fixed.stm, fixed.score, fixed.result),
                                (sample.white, sample.black, sample.stm, sample.score, sample.result))))


def export(net, path, positions=None, log=print, qb=model.QB, scale=model.SCALE):
    """Writes the net's file, reads it back and checks it; returns check()'s figures."""
    q = quantise(net, qb, scale)
    reference.write_net(path, q)
    q = reference.read_net(path, net.hidden)
    log(f"wrote {path} ({os.path.getsize(path)} bytes, version {reference.file_version(q)}, hidden {net.hidden}, "
        f"king buckets {net.kings.name or net.kings.buckets}, output buckets {net.buckets}, scale {q.scale}, QB {q.qb})")
    return check(net, q, check_positions(positions), log)


def load_checkpoint(path):
    ckpt = torch.load(path, map_location="cpu")
    kings = reference.KingLayout.from_description(ckpt["kings"]) if "kings" in ckpt else None
    net = model.Net(ckpt["hidden"], ckpt.get("buckets", 1), kings)
    net.load_state_dict(ckpt["model"])
    return net, ckpt


def main():
    p = argparse.ArgumentParser(description="Quantise a checkpoint into a .kvnn net file and check it.")
    p.add_argument("checkpoint")
    p.add_argument("out")
    p.add_argument("--data", nargs="*", default=[], help="positions to check on (files or folders)")
    add_file_options(p)
    args = p.parse_args()
    net, _ = load_checkpoint(args.checkpoint)
    export(net, args.out, data.Dataset(args.data).sample(CHECK_SAMPLE) if args.data else None, qb=args.qb,
           scale=args.scale)


def add_file_options(p):
    p.add_argument("--qb", type=int, default=model.QB,
                   help="the output weights' quantisation (the file carries it; finer is more exact "
                        "while every output weight times it stays within 127)")
    p.add_argument("--scale", type=int, default=model.SCALE,
                   help="centipawns of an output of 1 in the file (the trainer's is 400; another "
                        "value scales every evaluation)")


if __name__ == "__main__":
    main()
