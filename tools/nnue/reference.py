#!/usr/bin/python3
"""The engine's integer evaluation of a net file, exactly: reads a .kvnn
file and evaluates positions the way the engine must, bit for bit.

    reference.py NET.kvnn FEN...     prints each FEN's evaluation (centipawns,
                                     from the side to move), one a line;
                                     with no FEN, reads FENs from standard input

File (little-endian, no padding): "KVNN", uint32 version, H, SCALE (400
unless the exporter was told otherwise), QA 255, QB (64 unless told
otherwise), and in version 2 the number of output buckets B (1, 2, 4
or 8; version 1 has one); int16 W[768 * H] (feature-major), int16 bias[H],
int16 O[B][2H] (each bucket's side to move's half first), int32 outBias[B].

    acc_p  = bias + sum of W[f] over the active features f of perspective p   (int16)
    v      = clamp(acc, 0, QA)
    k      = the bucket: min((pieces on the board - 2) / (32 / B), B - 1)
    sum    = sum_i v_us[i]^2 * O[k][i] + sum_i v_them[i]^2 * O[k][H + i]
    sum    = sum / QA                                   (truncating toward zero)
    eval   = (sum + outBias[k]) * SCALE / (QA * QB)     (truncating toward zero)
"""

import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402

MAGIC = b"KVNN"
SCALE = 400
QA = 255
QB = 64
HEADER = struct.Struct("<4sIIIII")      # 24 bytes: version 1, one output bucket
BUCKET_COUNT = struct.Struct("<I")      # after it in version 2
BUCKET_CHOICES = (1, 2, 4, 8)
MAX_SCALE = MAX_QB = 1024               # the engine reads scales and QB up to these
O_LIMIT = 127                           # the engine's bound on |O| (its SIMD sums stay in 32 bits)


def bucket_of(pieces, buckets):
    """The output bucket of positions with `pieces` men on the board (kings
    included): the material split into `buckets` even bands."""
    pieces = np.asarray(pieces, dtype=np.int64)
    return np.minimum(np.maximum(pieces - 2, 0) // (32 // buckets), buckets - 1)


class QuantisedNet:
    """The integers of a net file: w [768, H], bias [H] (int16), out_weight
    [B, 2H] (int16) and out_bias [B] (int64), B the output buckets. A flat
    out_weight [2H] and a number out_bias make a net of one bucket; scale and
    qb are the file's SCALE and QB."""

    def __init__(self, w, bias, out_weight, out_bias, scale=SCALE, qb=QB):
        self.scale, self.qb = int(scale), int(qb)
        self.hidden = len(bias)
        self.w = np.asarray(w, dtype=np.int16).reshape(data.FEATURES, self.hidden)
        self.bias = np.asarray(bias, dtype=np.int16)
        self.out_weight = np.atleast_2d(np.asarray(out_weight, dtype=np.int16))
        self.out_bias = np.atleast_1d(np.asarray(out_bias, dtype=np.int64))
        self.buckets = len(self.out_weight)
        if self.out_weight.shape[1:] != (2 * self.hidden,):
            raise ValueError("output weights do not match the hidden size")
        if self.buckets not in BUCKET_CHOICES or self.out_bias.shape != (self.buckets,):
            raise ValueError(f"{self.buckets} output buckets with {len(self.out_bias)} biases")
        if not (1 <= self.scale <= MAX_SCALE and 1 <= self.qb <= MAX_QB):
            raise ValueError(f"SCALE {self.scale} and QB {self.qb}: both must be from 1 to 1024")
        if np.abs(self.out_weight.astype(np.int64)).max(initial=0) > O_LIMIT:
            raise ValueError(f"an output weight beyond {O_LIMIT} (QB {self.qb} is too fine for this net)")


def file_size(hidden, buckets=1, version=1):
    header = HEADER.size + (BUCKET_COUNT.size if version >= 2 else 0)
    return header + 2 * data.FEATURES * hidden + 2 * hidden + buckets * (4 * hidden + 4)


def write_net(path, net):
    """Writes version 1 for a net of one bucket (as every net before buckets),
    version 2 otherwise."""
    with open(path, "wb") as f:
        f.write(HEADER.pack(MAGIC, 1 if net.buckets == 1 else 2, net.hidden, net.scale, QA, net.qb))
        if net.buckets > 1:
            f.write(BUCKET_COUNT.pack(net.buckets))
        f.write(net.w.astype("<i2").tobytes())
        f.write(net.bias.astype("<i2").tobytes())
        f.write(net.out_weight.astype("<i2").tobytes())
        f.write(net.out_bias.astype("<i4").tobytes())


def read_net(path, hidden=None):
    """The net of a .kvnn file; ValueError when the file is not one (wrong
    magic, version, constants or size, or not the hidden size asked for)."""
    with open(path, "rb") as f:
        raw = f.read()
    if len(raw) < HEADER.size:
        raise ValueError(f"{path}: too short for a net file")
    magic, version, h, scale, qa, qb = HEADER.unpack_from(raw)
    if magic != MAGIC:
        raise ValueError(f"{path}: not a net file (magic {magic!r})")
    if version not in (1, 2) or qa != QA or not (1 <= scale <= MAX_SCALE and 1 <= qb <= MAX_QB):
        raise ValueError(f"{path}: version {version}, SCALE {scale}, QA {qa}, QB {qb}; "
                         f"expected 1 or 2, SCALE and QB from 1 to 1024, QA {QA}")
    if h == 0 or (hidden is not None and h != hidden):
        raise ValueError(f"{path}: hidden size {h}" + (f", expected {hidden}" if hidden else ""))
    at, buckets = HEADER.size, 1
    if version == 2:
        if len(raw) < at + BUCKET_COUNT.size:
            raise ValueError(f"{path}: too short for a net file")
        (buckets,) = BUCKET_COUNT.unpack_from(raw, at)
        at += BUCKET_COUNT.size
        if buckets not in BUCKET_CHOICES:
            raise ValueError(f"{path}: {buckets} output buckets, expected one of {BUCKET_CHOICES}")
    if len(raw) != file_size(h, buckets, version):
        raise ValueError(f"{path}: {len(raw)} bytes, a net of hidden size {h} with {buckets} output bucket(s) "
                         f"has {file_size(h, buckets, version)}")
    w = np.frombuffer(raw, dtype="<i2", count=data.FEATURES * h, offset=at)
    at += 2 * data.FEATURES * h
    bias = np.frombuffer(raw, dtype="<i2", count=h, offset=at)
    at += 2 * h
    out_weight = np.frombuffer(raw, dtype="<i2", count=2 * h * buckets, offset=at).reshape(buckets, 2 * h)
    at += 4 * h * buckets
    out_bias = np.frombuffer(raw, dtype="<i4", count=buckets, offset=at)
    return QuantisedNet(w, bias, out_weight, out_bias, scale, qb)


def trunc_div(a, b):
    """Integer division truncating toward zero (C++'s), on int64 arrays; b > 0."""
    a = np.asarray(a, dtype=np.int64)
    return np.sign(a) * (np.abs(a) // b)


def accumulators(net, features):
    """int16 accumulators [N, H] of feature lists [N, 32] (PAD-padded). They
    wrap as int16 arithmetic does; a warning says when a sum left the range."""
    w = np.concatenate([net.w.astype(np.int64), np.zeros((1, net.hidden), dtype=np.int64)])
    acc = net.bias.astype(np.int64) + w[np.asarray(features, dtype=np.int64)].sum(axis=1)
    if acc.min(initial=0) < -32768 or acc.max(initial=0) > 32767:
        print("warning: an accumulator overflows int16; the values wrap", file=sys.stderr)
        acc = (acc + 32768) % 65536 - 32768
    return acc


def evaluate_lists(net, us, them):
    """Evaluations (int64 [N], centipawns, side to move's view) of the side
    to move's and the other side's feature lists [N, 32]."""
    h = net.hidden
    v_us = np.clip(accumulators(net, us), 0, QA)
    v_them = np.clip(accumulators(net, them), 0, QA)
    k = bucket_of((np.asarray(us) != data.PAD).sum(axis=1), net.buckets)
    o = net.out_weight.astype(np.int64)[k]
    total = (v_us * v_us * o[:, :h]).sum(axis=1) + (v_them * v_them * o[:, h:]).sum(axis=1)
    total = trunc_div(total, QA)
    return trunc_div((total + net.out_bias[k]) * net.scale, QA * net.qb)


def evaluate_positions(net, positions):
    us, them = data.side_to_move_view(positions.white, positions.black, positions.stm)
    return evaluate_lists(net, us, them)


def evaluate_fens(net, fens):
    return evaluate_positions(net, data.fens_to_positions(fens))


def main(argv):
    if len(argv) < 2 or argv[1] in ("-h", "--help"):
        print("usage: reference.py NET.kvnn [FEN...]   (FENs from standard input when none are given)",
              file=sys.stderr)
        return 2
    try:
        net = read_net(argv[1])
    except (OSError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    fens = argv[2:] or [line.strip() for line in sys.stdin if line.strip()]
    try:
        evals = evaluate_fens(net, fens)
    except ValueError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    for e in evals:
        print(int(e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
