#!/usr/bin/python3
"""The engine's integer evaluation of a net file, exactly: reads a .kvnn
file and evaluates positions the way the engine must, bit for bit.

    reference.py NET.kvnn FEN...     prints each FEN's evaluation (centipawns,
                                     from the side to move), one a line;
                                     with no FEN, reads FENs from standard input

File (little-endian, no padding): "KVNN", uint32 version, H, SCALE (400
unless the exporter was told otherwise), QA 255, QB (64 unless told
otherwise), and in versions 2 and 3 the number of output buckets B (1, 2, 4
or 8; version 1 has one); in version 3 then uint32 K (king buckets, 1 to
64), uint32 M (1: mirrored) and the king table, uint8 bucket[32] when
mirrored (rank * 4 + file, files a-d), else bucket[64] (by square); int16
W[K * 768 * H] (feature-major, king bucket by king bucket), int16 bias[H],
int16 O[B][2H] (each bucket's side to move's half first), int32 outBias[B].

A perspective's features: its own king's square s (seen from its side, a1
= 0) picks the bucket, bucket[s] or, mirrored, bucket[rank * 4 + file] with
the file counted from the nearer edge: when the king stands on files e-h
the board is turned round (a to h), every square's file f becoming 7 - f.
Feature = bucket * 768 + (own 0 / their 384) + 64 * piece + square.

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
BUCKET_COUNT = struct.Struct("<I")      # after it in versions 2 and 3
KING_FIELDS = struct.Struct("<II")      # version 3: king buckets, mirrored; then the table
MIN_HIDDEN, MAX_HIDDEN, HIDDEN_STEP = 32, 2048, 32   # the engine reads these hidden sizes
MAX_KING_BUCKETS = 64
BUCKET_CHOICES = (1, 2, 4, 8)
MAX_SCALE = MAX_QB = 1024               # the engine reads scales and QB up to these
O_LIMIT = 127                           # the engine's bound on |O| (its SIMD sums stay in 32 bits)


def bucket_of(pieces, buckets):
    """The output bucket of positions with `pieces` men on the board (kings
    included): the material split into `buckets` even bands."""
    pieces = np.asarray(pieces, dtype=np.int64)
    return np.minimum(np.maximum(pieces - 2, 0) // (32 // buckets), buckets - 1)


class KingLayout:
    """King buckets: the own king's square (from its side) picks one of
    `buckets` input weight sets by `table` (32 entries, rank * 4 + file of
    files a-d, when mirrored; 64 by square otherwise); mirrored, a king on
    files e-h turns the board round."""

    def __init__(self, buckets=1, mirrored=False, table=None, name=None):
        self.buckets, self.mirrored = int(buckets), bool(mirrored)
        squares = 32 if self.mirrored else 64
        self.table = np.zeros(squares, dtype=np.uint8) if table is None else np.asarray(table, dtype=np.uint8)
        if self.table.shape != (squares,):
            raise ValueError(f"a king table of {self.table.size} entries; {squares} expected")
        if not 1 <= self.buckets <= squares or self.table.max(initial=0) >= self.buckets:
            raise ValueError(f"{self.buckets} king buckets with a table reaching {self.table.max(initial=0)}")
        self.name = name
        # By the king's square: the bucket and whether the files turn round.
        s = np.arange(64)
        file, rank = s & 7, s >> 3
        self.flip = (file >= 4) & self.mirrored
        self.bucket_of_square = (self.table[rank * 4 + np.where(self.flip, 7 - file, file)] if self.mirrored
                                 else self.table[s]).astype(np.int64)

    @property
    def plain(self):
        """No king buckets and no mirror: the features of versions 1 and 2."""
        return self.buckets == 1 and not self.mirrored

    @property
    def features(self):
        return self.buckets * data.FEATURES

    def description(self):
        return {"buckets": self.buckets, "mirrored": self.mirrored, "table": self.table.tolist(), "name": self.name}

    @staticmethod
    def from_description(d):
        return KingLayout(d["buckets"], d["mirrored"], d["table"], d.get("name"))

    def __eq__(self, other):
        return (isinstance(other, KingLayout) and (self.buckets, self.mirrored) == (other.buckets, other.mirrored)
                and np.array_equal(self.table, other.table))

    def map(self, lists):
        """Feature lists [N, 32] of one perspective each (PAD-padded, 768
        features) as indices into the king buckets' K * 768 features (PAD
        becomes K * 768); the list's own king (feature 320 + its square)
        chooses."""
        lists = np.asarray(lists, dtype=np.int64)
        if self.plain:
            return lists
        own_king = (lists >= 320) & (lists < 384)
        king = np.where(own_king, lists - 320, -1).max(axis=1)
        if (king < 0).any():
            raise ValueError("a feature list without its own king")
        bucket, flip = self.bucket_of_square[king], self.flip[king]
        mapped = bucket[:, None] * data.FEATURES + (lists ^ np.where(flip, 7, 0)[:, None])
        return np.where(lists == data.PAD, self.features, mapped)


def _layout_table(rows):
    """A mirrored table from 8 rows (rank 1 first) of 4 buckets (files a-d)."""
    return [b for row in rows for b in row]


# The named layouts of the trainer's --king-buckets, all but none mirrored:
# the squares a king stands on most (ranks 1 and 2) get buckets of their own.
KING_LAYOUTS = {
    "none": KingLayout(1, False, None, "none"),
    "mirror": KingLayout(1, True, None, "mirror"),
    "4": KingLayout(4, True, _layout_table([[0, 0, 1, 1], [2, 2, 2, 2]] + [[3] * 4] * 6), "4"),
    "8": KingLayout(8, True, _layout_table([[0, 1, 2, 3], [4, 4, 5, 5], [6] * 4, [6] * 4] + [[7] * 4] * 4), "8"),
    "16": KingLayout(16, True, _layout_table([[0, 1, 2, 3], [4, 5, 6, 7], [8, 8, 9, 9], [10, 10, 11, 11],
                                              [12, 12, 13, 13], [12, 12, 13, 13]] + [[14, 14, 15, 15]] * 2), "16"),
    "32": KingLayout(32, True, list(range(32)), "32"),
}


class QuantisedNet:
    """The integers of a net file: w [K * 768, H], bias [H] (int16),
    out_weight [B, 2H] (int16) and out_bias [B] (int64), B the output
    buckets, K the king buckets of `kings` (a KingLayout; none by default).
    A flat out_weight [2H] and a number out_bias make a net of one bucket;
    scale and qb are the file's SCALE and QB."""

    def __init__(self, w, bias, out_weight, out_bias, scale=SCALE, qb=QB, kings=None):
        self.scale, self.qb = int(scale), int(qb)
        self.kings = kings or KING_LAYOUTS["none"]
        self.hidden = len(bias)
        self.w = np.asarray(w, dtype=np.int16).reshape(self.kings.features, self.hidden)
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


def file_size(hidden, buckets=1, version=1, kings=None):
    header = HEADER.size + (BUCKET_COUNT.size if version >= 2 else 0)
    king_buckets = 1
    if version >= 3:
        kings = kings or KING_LAYOUTS["none"]
        header += KING_FIELDS.size + kings.table.size
        king_buckets = kings.buckets
    return header + 2 * king_buckets * data.FEATURES * hidden + 2 * hidden + buckets * (4 * hidden + 4)


def file_version(net):
    """Version 1 for a net of one bucket (as every net before buckets), 2 for
    output buckets, 3 for king buckets or a mirror."""
    return 1 if net.buckets == 1 and net.kings.plain else 2 if net.kings.plain else 3


def write_net(path, net, version=None):
    version = version or file_version(net)
    if version < file_version(net):
        raise ValueError(f"version {version} cannot hold this net")
    with open(path, "wb") as f:
        f.write(HEADER.pack(MAGIC, version, net.hidden, net.scale, QA, net.qb))
        if version >= 2:
            f.write(BUCKET_COUNT.pack(net.buckets))
        if version == 3:
            f.write(KING_FIELDS.pack(net.kings.buckets, int(net.kings.mirrored)))
            f.write(net.kings.table.astype(np.uint8).tobytes())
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
    if version not in (1, 2, 3) or qa != QA or not (1 <= scale <= MAX_SCALE and 1 <= qb <= MAX_QB):
        raise ValueError(f"{path}: version {version}, SCALE {scale}, QA {qa}, QB {qb}; "
                         f"expected 1 to 3, SCALE and QB from 1 to 1024, QA {QA}")
    # (The engine reads multiples of 32 from 32 to 2048; the reference any size.)
    if h == 0 or (hidden is not None and h != hidden):
        raise ValueError(f"{path}: hidden size {h}" + (f", expected {hidden}" if hidden else ""))
    at, buckets, kings = HEADER.size, 1, KING_LAYOUTS["none"]
    if version >= 2:
        if len(raw) < at + BUCKET_COUNT.size:
            raise ValueError(f"{path}: too short for a net file")
        (buckets,) = BUCKET_COUNT.unpack_from(raw, at)
        at += BUCKET_COUNT.size
        if buckets not in BUCKET_CHOICES:
            raise ValueError(f"{path}: {buckets} output buckets, expected one of {BUCKET_CHOICES}")
    if version == 3:
        if len(raw) < at + KING_FIELDS.size:
            raise ValueError(f"{path}: too short for a net file")
        king_buckets, mirrored = KING_FIELDS.unpack_from(raw, at)
        at += KING_FIELDS.size
        squares = 32 if mirrored else 64
        if mirrored > 1 or not 1 <= king_buckets <= squares or len(raw) < at + squares:
            raise ValueError(f"{path}: {king_buckets} king buckets, mirror flag {mirrored}")
        kings = KingLayout(king_buckets, mirrored, np.frombuffer(raw, dtype=np.uint8, count=squares, offset=at))
        at += squares
    if len(raw) != file_size(h, buckets, version, kings):
        raise ValueError(f"{path}: {len(raw)} bytes, a net of hidden size {h} with {buckets} output bucket(s) "
                         f"and {kings.buckets} king bucket(s) has {file_size(h, buckets, version, kings)}")
    w = np.frombuffer(raw, dtype="<i2", count=kings.features * h, offset=at)
    at += 2 * kings.features * h
    bias = np.frombuffer(raw, dtype="<i2", count=h, offset=at)
    at += 2 * h
    out_weight = np.frombuffer(raw, dtype="<i2", count=2 * h * buckets, offset=at).reshape(buckets, 2 * h)
    at += 4 * h * buckets
    out_bias = np.frombuffer(raw, dtype="<i4", count=buckets, offset=at)
    return QuantisedNet(w, bias, out_weight, out_bias, scale, qb, kings)


def trunc_div(a, b):
    """Integer division truncating toward zero (C++'s), on int64 arrays; b > 0."""
    a = np.asarray(a, dtype=np.int64)
    return np.sign(a) * (np.abs(a) // b)


def accumulators(net, features):
    """int16 accumulators [N, H] of feature lists [N, 32] (PAD-padded, one
    perspective each, 768 features: the net's king buckets are applied
    here). They wrap as int16 arithmetic does; a warning says when a sum
    left the range."""
    w = np.concatenate([net.w.astype(np.int64), np.zeros((1, net.hidden), dtype=np.int64)])
    mapped = net.kings.map(features)
    acc = np.empty((len(mapped), net.hidden), dtype=np.int64)
    for i in range(0, len(mapped), 256):      # [256, 32, H] at a time
        acc[i:i + 256] = net.bias.astype(np.int64) + w[mapped[i:i + 256]].sum(axis=1)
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
