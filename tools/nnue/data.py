#!/usr/bin/python3
"""Training positions for the net: reads the 32-byte records that
korvel_datagen writes (tools/datagen/packed.h) into arrays with numpy, and
serves shuffled batches as torch tensors: from positions in memory
(Batches), or streamed from the files a few million at a time (Dataset,
Stream), so that memory stays bounded however large the data.

A position becomes two lists of active features, one per perspective:

    feature(p, c, t, s) = (c == p ? 0 : 384) + 64 * t + (p == WHITE ? s : s ^ 56)

padded to 32 entries with PAD (768), an index that adds nothing.
"""

import os
import sys

import numpy as np

RECORD_BYTES = 32
FEATURES = 768
PAD = FEATURES          # the index of an empty slot in a feature list
MAX_PIECES = 32
PIECE_CHARS = "PNBRQKpnbrqk"   # record code: colour * 6 + piece type


class Positions:
    """Decoded positions: white[N, 32] and black[N, 32] feature lists
    (int16, PAD-padded), stm[N] (0 White to move, 1 Black), score[N]
    (int16, centipawns from the side to move), result[N] (uint8, from
    White's side: 0 lost, 1 drawn, 2 won), castling[N] (bool: some side
    may still castle; such a position has no mirror image across the
    board's middle file)."""

    def __init__(self, white, black, stm, score, result, castling=None):
        self.white, self.black, self.stm, self.score, self.result = white, black, stm, score, result
        self.castling = np.ones(len(stm), dtype=bool) if castling is None else castling

    def __len__(self):
        return len(self.stm)

    def subset(self, index):
        return Positions(self.white[index], self.black[index], self.stm[index],
                         self.score[index], self.result[index], self.castling[index])


def read_records(path):
    """The whole records of a .kvd file as a uint8 array [N, 32]; a partial
    record at the end (a file still being written) is left out."""
    raw = np.fromfile(path, dtype=np.uint8)
    n = len(raw) // RECORD_BYTES
    return raw[: n * RECORD_BYTES].reshape(n, RECORD_BYTES)


def kvd_files(paths):
    """The .kvd files named, and those in the folders named, sorted."""
    files = []
    for p in paths:
        if os.path.isdir(p):
            files += sorted(os.path.join(p, f) for f in os.listdir(p) if f.endswith(".kvd"))
        else:
            files.append(p)
    return files


def _pieces(records):
    """The pieces of records [N, 32], one entry a piece, in record order
    (ascending squares within a record): (record, slot in its list, square,
    code), and a mask of the records whose pieces are well-formed (at most
    32 pieces, every code a piece)."""
    occ_bits = np.unpackbits(records[:, 0:8], axis=1, bitorder="little").view(bool)  # [N, 64], bit s = square s
    count = occ_bits.sum(axis=1)
    valid = count <= MAX_PIECES
    rec, square = np.nonzero(occ_bits)              # row-major: each record's squares in ascending order
    slot = np.arange(len(rec)) - (np.cumsum(count) - count)[rec]
    inside = slot < MAX_PIECES
    rec, square, slot = rec[inside], square[inside], slot[inside]
    byte = records[rec, 8 + slot // 2]
    code = np.where(slot % 2 == 1, byte >> 4, byte & 15)
    valid[rec[code > 11]] = False
    return rec, slot, square, code, valid


def decode(records):
    """Positions from records [N, 32]; records that hold no position (more
    than 32 pieces, a bad piece code, a result beyond 2) are dropped.
    Returns (positions, number dropped)."""
    records = np.ascontiguousarray(records, dtype=np.uint8)
    rec, slot, square, code, valid = _pieces(records)
    valid &= records[:, 26] <= 2
    n = len(records)
    colour, ptype = code // 6, (code % 6).astype(np.int16)
    square = square.astype(np.int16)
    white = np.full((n, MAX_PIECES), PAD, dtype=np.int16)
    black = np.full((n, MAX_PIECES), PAD, dtype=np.int16)
    white[rec, slot] = np.where(colour == 0, 0, 384).astype(np.int16) + 64 * ptype + square
    black[rec, slot] = np.where(colour == 1, 0, 384).astype(np.int16) + 64 * ptype + (square ^ 56)
    kept = records[valid]
    score = kept[:, 24:26].copy().view("<i2").reshape(len(kept))
    return (Positions(white[valid], black[valid], (kept[:, 27] & 1).astype(np.uint8), score, kept[:, 26].copy(),
                      (kept[:, 27] >> 4) != 0),
            int(n - valid.sum()))


def load(paths, chunk=1 << 20, verbose=False):
    """All positions of the files and folders named, decoded in chunks."""
    parts, total_dropped = [], 0
    for path in kvd_files(paths):
        records = read_records(path)
        for start in range(0, len(records), chunk):
            pos, dropped = decode(records[start:start + chunk])
            parts.append(pos)
            total_dropped += dropped
        if verbose:
            print(f"{path}: {len(records)} positions", file=sys.stderr)
    if total_dropped:
        print(f"warning: {total_dropped} damaged records left out", file=sys.stderr)
    if not parts:
        raise SystemExit("no training positions in " + " ".join(paths))
    return Positions(np.concatenate([p.white for p in parts]), np.concatenate([p.black for p in parts]),
                     np.concatenate([p.stm for p in parts]), np.concatenate([p.score for p in parts]),
                     np.concatenate([p.result for p in parts]), np.concatenate([p.castling for p in parts]))


def record_fen(record):
    """The FEN of one record (no en passant square), as korvel_datagen dump
    prints it; None when the record holds no position."""
    record = np.asarray(record, dtype=np.uint8).reshape(1, RECORD_BYTES)
    _, _, square, code, valid = _pieces(record)
    if not valid[0]:
        return None
    codes = np.full(64, -1)
    codes[square] = code
    rows = []
    for row in range(7, -1, -1):
        text, empty = "", 0
        for col in range(8):
            c = codes[8 * row + col]
            if c < 0:
                empty += 1
                continue
            if empty:
                text, empty = text + str(empty), 0
            text += PIECE_CHARS[c]
        rows.append(text + (str(empty) if empty else ""))
    flags = int(record[0, 27])
    castle = "".join(ch for bit, ch in ((16, "K"), (32, "Q"), (64, "k"), (128, "q")) if flags & bit) or "-"
    fullmove = int(record[0, 30]) | int(record[0, 31]) << 8
    return "%s %s %s - %d %d" % ("/".join(rows), "b" if flags & 1 else "w", castle, record[0, 28], fullmove)


def record_text(record):
    """"FEN | score | result", as korvel_datagen dump prints a record."""
    record = np.asarray(record, dtype=np.uint8)
    fen = record_fen(record)
    score = int(record[24:26].view("<i2")[0])
    result = int(record[26])
    return "%s | %d | %s" % (fen or "?", score, ("0-1", "1/2-1/2", "1-0")[result] if result <= 2 else "?")


def fen_features(fen):
    """(white features, black features, stm) of a FEN's placement and side
    to move: the same lists decode() makes, for checks and the reference."""
    fields = fen.split()
    if not fields:
        raise ValueError("empty FEN")
    placement = fields[0]
    stm = 1 if len(fields) > 1 and fields[1] == "b" else 0
    rows = placement.split("/")
    if len(rows) != 8:
        raise ValueError("bad FEN placement: " + placement)
    white, black = [], []
    for r, text in enumerate(rows):
        row, col = 7 - r, 0
        for ch in text:
            if ch in "12345678":
                col += int(ch)
            elif ch in PIECE_CHARS and col < 8:
                code = PIECE_CHARS.index(ch)
                c, t, s = code // 6, code % 6, 8 * row + col
                white.append((0 if c == 0 else 384) + 64 * t + s)
                black.append((0 if c == 1 else 384) + 64 * t + (s ^ 56))
                col += 1
            else:
                raise ValueError("bad FEN placement: " + placement)
        if col != 8:
            raise ValueError("bad FEN placement: " + placement)
    if len(white) > MAX_PIECES:
        raise ValueError("more than 32 pieces: " + placement)
    return white, black, stm


def fens_to_positions(fens):
    """Positions (score 0, drawn) of FENs, to run the model on them."""
    n = len(fens)
    white = np.full((n, MAX_PIECES), PAD, dtype=np.int16)
    black = np.full((n, MAX_PIECES), PAD, dtype=np.int16)
    stm = np.zeros(n, dtype=np.uint8)
    for i, fen in enumerate(fens):
        w, b, stm[i] = fen_features(fen)
        white[i, : len(w)] = w
        black[i, : len(b)] = b
    return Positions(white, black, stm, np.zeros(n, dtype=np.int16), np.ones(n, dtype=np.uint8))


def position_keys(positions):
    """A 64-bit key per position (its pieces and side to move), equal for
    equal positions: to keep a position out of training when it is also in
    the validation set."""
    table = np.random.default_rng(12345).integers(0, 2**63, size=FEATURES + 2, dtype=np.uint64)
    table[PAD] = 0
    keys = np.bitwise_xor.reduce(table[positions.white.astype(np.int64)], axis=1)
    return keys ^ np.where(positions.stm == 1, table[FEATURES + 1], np.uint64(0))


def side_to_move_view(white, black, stm):
    """(us, them): the feature lists of the side to move and of the other
    side, from the white and black lists and stm (1 where Black moves)."""
    black_moves = (np.asarray(stm) == 1)[:, None]
    return np.where(black_moves, black, white), np.where(black_moves, white, black)


class Batches:
    """Shuffled batches of positions as torch tensors: the side to move's
    and the other side's feature lists (int64 [B, 32]), the score (float [B],
    centipawns) and the result from the side to move (float [B]: 0 lost,
    0.5 drawn, 1 won). A new order each epoch from the generator's seed.
    With mirror, each position that no side may castle in is seen half the
    time with the files turned round (a to h): the same chess, a position
    more to learn from."""

    def __init__(self, positions, batch_size, seed, shuffle=True, mirror=False, generator=None):
        import torch
        self.torch = torch
        us, them = side_to_move_view(positions.white, positions.black, positions.stm)
        self.us = torch.from_numpy(np.ascontiguousarray(us, dtype=np.int16))   # widened per batch
        self.them = torch.from_numpy(np.ascontiguousarray(them, dtype=np.int16))
        white_result = positions.result.astype(np.float32) / 2
        self.score = torch.from_numpy(positions.score.astype(np.float32))
        self.result = torch.from_numpy(np.where(positions.stm == 1, 1 - white_result, white_result))
        self.mirrorable = torch.from_numpy(~positions.castling) if mirror else None
        self.batch_size = batch_size
        self.shuffle = shuffle
        self.generator = generator if generator is not None else torch.Generator().manual_seed(seed)

    def __len__(self):
        return (len(self.score) + self.batch_size - 1) // self.batch_size

    def __iter__(self):
        torch = self.torch
        n = len(self.score)
        order = torch.randperm(n, generator=self.generator) if self.shuffle else torch.arange(n)
        for start in range(0, n, self.batch_size):
            idx = order[start:start + self.batch_size]
            us, them = self.us.index_select(0, idx).long(), self.them.index_select(0, idx).long()
            if self.mirrorable is not None:
                flip = self.mirrorable.index_select(0, idx) & (torch.rand(len(idx), generator=self.generator) < 0.5)
                us, them = mirror_files(us, flip), mirror_files(them, flip)
            yield us, them, self.score.index_select(0, idx), self.result.index_select(0, idx)


VAL_BLOCK = 256        # validation takes whole blocks of this many consecutive positions
CHUNK = 8192           # positions read from a file at a time (32 blocks)


def validation_blocks(n, fraction, seed):
    """Which blocks of VAL_BLOCK positions (of n) are held out for
    validation: about `fraction` of them, at least one and never all when
    fraction > 0, chosen by the seed (bool [blocks])."""
    blocks = (n + VAL_BLOCK - 1) // VAL_BLOCK
    val_blocks = int(round(fraction * blocks)) if fraction > 0 else 0
    if fraction > 0 and blocks > 1:
        val_blocks = min(max(val_blocks, 1), blocks - 1)
    else:
        val_blocks = 0
    chosen = np.zeros(blocks, dtype=bool)
    chosen[np.random.default_rng(seed).choice(blocks, size=val_blocks, replace=False)] = True
    return chosen


class Dataset:
    """The records of .kvd files and folders, memory-mapped: positions are
    read from disk when asked for, by their number over all the files in
    order (a record still being written at a file's end is left out)."""

    def __init__(self, paths):
        self.files, self.maps, counts = kvd_files(paths), [], []
        for path in self.files:
            n = os.path.getsize(path) // RECORD_BYTES
            self.maps.append(np.memmap(path, dtype=np.uint8, mode="r", shape=(n, RECORD_BYTES)) if n else None)
            counts.append(n)
        self.starts = np.concatenate([[0], np.cumsum(counts, dtype=np.int64)])
        if self.starts[-1] == 0:
            raise SystemExit("no training positions in " + " ".join(paths))

    def __len__(self):
        return int(self.starts[-1])

    def records(self, index):
        """The records [len(index), 32] of the positions numbered index (ascending)."""
        index = np.asarray(index, dtype=np.int64)
        out = np.empty((len(index), RECORD_BYTES), dtype=np.uint8)
        which = np.searchsorted(self.starts, index, side="right") - 1
        for f in np.unique(which):
            rows = which == f
            out[rows] = self.maps[f][index[rows] - self.starts[f]]
        return out

    def positions(self, index, chunk=65536):
        """Decoded positions (damaged records left out), a chunk at a time so
        that the decoder's temporaries (about 1 kB a position) stay small."""
        index = np.asarray(index, dtype=np.int64)
        parts = [decode(self.records(index[at:at + chunk]))[0] for at in range(0, len(index), chunk)]
        if len(parts) == 1:
            return parts[0]
        if not parts:
            return decode(np.zeros((0, RECORD_BYTES), dtype=np.uint8))[0]
        return Positions(*(np.concatenate([getattr(p, f) for p in parts])
                           for f in ("white", "black", "stm", "score", "result", "castling")))

    def sample(self, count, seed=1):
        """Up to count positions drawn at random, in file order."""
        pick = np.random.default_rng(seed).choice(len(self), size=min(count, len(self)), replace=False)
        return self.positions(np.sort(pick))


class Stream:
    """Training batches streamed from a Dataset: each epoch visits the
    positions in CHUNKs of consecutive records in a new random order, reads
    `buffer` positions' worth of chunks at a time, decodes them and serves
    them in shuffled batches (as Batches). Positions in the validation
    blocks, and copies of validation positions (val_keys, sorted), are left
    out. One generator drives every random choice, so that a seed (or a
    saved generator state) gives the same batches."""

    def __init__(self, dataset, val_block_mask, val_keys, batch_size, seed, buffer=2_000_000, mirror=False,
                 chunk=CHUNK):
        import torch
        self.torch = torch
        self.dataset, self.batch_size, self.mirror = dataset, batch_size, mirror
        self.val_mask, self.val_keys = val_block_mask, val_keys
        self.chunk = chunk
        self.chunks = (len(dataset) + chunk - 1) // chunk
        self.chunks_per_buffer = max(1, buffer // chunk)
        self.generator = torch.Generator().manual_seed(seed)
        self.positions_seen = 0
        held_out = int(val_block_mask.sum()) * VAL_BLOCK if len(val_block_mask) else 0
        self.estimate = max(len(dataset) - held_out, 1)

    def __len__(self):
        """Batches an epoch, about (copies of validation positions are found only when read)."""
        return (self.estimate + self.batch_size - 1) // self.batch_size

    def buffers(self):
        """The epoch's buffers of positions, each decoded and filtered."""
        order = self.torch.randperm(self.chunks, generator=self.generator).numpy()
        for at in range(0, self.chunks, self.chunks_per_buffer):
            chunks = np.sort(order[at:at + self.chunks_per_buffer])
            index = (chunks[:, None] * self.chunk + np.arange(self.chunk)[None, :]).reshape(-1)
            index = index[index < len(self.dataset)]
            if len(self.val_mask):
                index = index[~self.val_mask[index // VAL_BLOCK]]
            positions = self.dataset.positions(index)
            if len(self.val_keys) and len(positions):
                positions = positions.subset(~np.isin(position_keys(positions), self.val_keys))
            yield positions

    def __iter__(self):
        for positions in self.buffers():
            if len(positions) == 0:
                continue
            batches = Batches(positions, self.batch_size, 0, mirror=self.mirror, generator=self.generator)
            del positions
            yield from batches


def mirror_files(features, rows):
    """The feature lists [B, 32] with the files of the rows marked in rows [B]
    turned round: square s becomes s ^ 7 (PAD stays PAD)."""
    flipped = features.where(features == PAD, features ^ 7)
    return flipped.where(rows[:, None], features)


if __name__ == "__main__":
    # data.py FILE [COUNT]: prints records as korvel_datagen dump does.
    records = read_records(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else len(records)
    for r in records[:count]:
        print(record_text(r))
