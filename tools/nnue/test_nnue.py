#!/usr/bin/python3
"""Checks of the net trainer: the decoding of training records against
korvel_datagen's own text, the features of known positions, the integer
reference's arithmetic and file checks, colour symmetry, the hand-written
gradients, that training lowers the loss, and that the exported file
evaluates as the float model does.

    /usr/bin/python3 tools/nnue/test_nnue.py     (KORVEL_DATAGEN=path/to/korvel_datagen
                                                  also compares with its live dump)

The checks that need torch are skipped when it is not installed; without
numpy nothing is checked (exit status 77, a skip for ctest).
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy as np
except ImportError:
    print("numpy is not installed (apt-get install python3-numpy): nothing checked")
    sys.exit(77)            # ctest reads this as skipped

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SAMPLE = os.path.join(ROOT, "tests", "nnue", "sample.kvd")
SAMPLE_TEXT = os.path.join(ROOT, "tests", "nnue", "sample.txt")
sys.path.insert(0, HERE)
import data  # noqa: E402
import reference  # noqa: E402

try:
    import torch
    import export
    import model
    import train
except ImportError:
    torch = None

needs_torch = unittest.skipIf(torch is None, "torch is not installed (apt-get install python3-torch)")


def flip_fen(fen):
    """The same position with the colours exchanged: ranks mirrored, pieces'
    colours swapped, the other side to move."""
    fields = fen.split()
    placement = "/".join(reversed(fields[0].split("/"))).swapcase()
    side = "b" if fields[1] == "w" else "w"
    castle = "".join(sorted(fields[2].swapcase(), key="KQkq".index)) if fields[2] != "-" else "-"
    return " ".join([placement, side, castle] + fields[3:])


def sample_lines():
    with open(SAMPLE_TEXT) as f:
        return [line.rstrip("\n") for line in f]


def random_net(hidden, seed, scale_w=60, scale_o=127):
    rng = np.random.default_rng(seed)
    return reference.QuantisedNet(rng.integers(-scale_w, scale_w + 1, size=(768, hidden)),
                                  rng.integers(0, 3 * scale_w, size=hidden),
                                  rng.integers(-scale_o, scale_o + 1, size=2 * hidden),
                                  int(rng.integers(-20000, 20000)))


class Decoding(unittest.TestCase):
    def test_records_read_as_korvel_datagen_prints_them(self):
        records = data.read_records(SAMPLE)
        expected = sample_lines()
        self.assertEqual(len(records), 400)
        self.assertEqual([data.record_text(r) for r in records], expected)
        datagen = os.environ.get("KORVEL_DATAGEN")
        if datagen:
            live = subprocess.run([datagen, "dump", SAMPLE], capture_output=True, text=True, check=True).stdout
            self.assertEqual(live.splitlines(), expected)

    def test_decoded_features_match_the_fens(self):
        # Through load(), as training reads them, in two chunks.
        pos = data.load([SAMPLE], chunk=150)
        dropped = 400 - len(pos)
        self.assertEqual(dropped, 0)
        results = {"0-1": 0, "1/2-1/2": 1, "1-0": 2}
        for i, line in enumerate(sample_lines()):
            fen, score, result = (x.strip() for x in line.split("|"))
            white, black, stm = data.fen_features(fen)
            self.assertEqual(sorted(pos.white[i][pos.white[i] != data.PAD]), sorted(white), fen)
            self.assertEqual(sorted(pos.black[i][pos.black[i] != data.PAD]), sorted(black), fen)
            self.assertTrue(np.all(pos.white[i][len(white):] == data.PAD))
            self.assertEqual((pos.stm[i], pos.score[i], pos.result[i]), (stm, int(score), results[result]), fen)
            self.assertEqual(pos.castling[i], fen.split()[2] != "-", fen)

    def test_features_of_the_start_position(self):
        fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
        white, black, stm = data.fen_features(fen)
        self.assertEqual(stm, 0)
        own_pawns = list(range(8, 16))                       # a2..h2 seen from either side
        their_pawns = [384 + s for s in range(48, 56)]        # a7..h7
        for view in (white, black):
            self.assertTrue(set(own_pawns + their_pawns) <= set(view))
            self.assertEqual(len(view), 32)
        # Kings: White's e1 (4) and Black's e8 (60) from each side.
        self.assertIn(64 * 5 + 4, white)                     # own king, e1
        self.assertIn(384 + 64 * 5 + 60, white)              # their king, e8
        self.assertIn(64 * 5 + (60 ^ 56), black)             # Black's own king seen from its side: e1
        self.assertIn(384 + 64 * 5 + (4 ^ 56), black)
        # White's queen d1 is feature 4*64+3 for White, 384+4*64+59 for Black.
        self.assertIn(64 * 4 + 3, white)
        self.assertIn(384 + 64 * 4 + 59, black)
        # A symmetric position: each side's view is the same list.
        self.assertEqual(sorted(white), sorted(black))

    def test_damaged_records_are_left_out(self):
        good = data.read_records(SAMPLE)[:3].copy()
        bad_piece = good[0].copy()
        bad_piece[8] = (bad_piece[8] & 0xF0) | 12            # no piece has code 12
        too_many = good[1].copy()
        too_many[0:8] = 0xFF                                 # 64 occupied squares
        bad_result = good[2].copy()
        bad_result[26] = 3
        pos, dropped = data.decode(np.stack([bad_piece, good[0], too_many, good[0], bad_result, good[2]]))
        self.assertEqual(dropped, 3)
        self.assertEqual(len(pos), 3)
        self.assertEqual(list(pos.score), list(data.decode(good)[0].score[[0, 0, 2]]))
        self.assertIsNone(data.record_fen(bad_piece))

    def test_a_partial_record_at_the_end_is_not_read(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "growing.kvd")
            with open(SAMPLE, "rb") as f:
                raw = f.read()
            with open(path, "wb") as f:
                f.write(raw[: 32 * 5 + 17])
            self.assertEqual(len(data.read_records(path)), 5)
            self.assertEqual(len(data.load([tmp])), 5)

    def test_bad_fens_are_refused(self):
        for fen in ["", "8/8/8/8/8/8/8 w - - 0 1", "9/8/8/8/8/8/8/8 w - - 0 1", "8/8/8/8/8/8/8/7x w - - 0 1",
                    "8/8/8/8/8/8/8/ppppppppp w - - 0 1"]:
            with self.assertRaises(ValueError, msg=fen):
                data.fen_features(fen)


class Mirror(unittest.TestCase):
    @needs_torch
    def test_mirrored_positions_are_the_file_mirrored_fens_and_castling_ones_stay(self):
        fens = ["8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"]
        mirrored = ["/".join(row[::-1] for row in fens[0].split()[0].split("/")) + " w - - 0 1"]
        positions = data.fens_to_positions(fens)
        positions.castling = np.array([False, True])
        # Every batch: the whole set in order, each position shown mirrored
        # about half the time; count how often each list changes.
        batches = data.Batches(positions, 2, seed=3, shuffle=False, mirror=True)
        pieces = lambda row: sorted(f for f in row if f != data.PAD)
        want = sorted(data.fen_features(mirrored[0])[0])   # White to move: us is White's list
        seen_mirrored = 0
        for _ in range(40):
            (us, them, _, _), = list(batches)
            if pieces(us[0].tolist()) != pieces(positions.white[0].tolist()):
                self.assertEqual(pieces(us[0].tolist()), want)
                self.assertEqual(pieces(them[0].tolist()), sorted(data.fen_features(mirrored[0])[1]))
                seen_mirrored += 1
            self.assertEqual(pieces(us[1].tolist()), pieces(positions.white[1].tolist()))
        self.assertTrue(5 < seen_mirrored < 35, seen_mirrored)


class Reference(unittest.TestCase):
    def test_hand_computed_evaluations_truncate_toward_zero(self):
        # One hidden unit. Kings on e1 and e8 and a white pawn on e2; each
        # side sees its own king as feature 324. The pawn is feature 12 for
        # White (own pawn, e2) and 384 + (12 ^ 56) = 436 for Black.
        w = np.zeros((768, 1), dtype=np.int16)
        w[324], w[12], w[436] = 100, 40, -60
        net = reference.QuantisedNet(w, [50], [7, -3], -5)
        fens = ["4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1"]
        # White's accumulator 50 + 100 + 40 = 190, Black's 50 + 100 - 60 = 90.
        # White to move: 190^2 * 7 - 90^2 * 3 = 228400; / 255 = 895.7 -> 895;
        #   (895 - 5) * 400 / 16320 = 21.8 -> 21.
        # Black to move: 90^2 * 7 - 190^2 * 3 = -51600; / 255 = -202.4 -> -202
        #   (not -203); (-202 - 5) * 400 / 16320 = -5.07 -> -5 (not -6).
        self.assertEqual(list(reference.evaluate_fens(net, fens)), [21, -5])
        self.assertEqual(list(reference.evaluate_fens(net, [flip_fen(f) for f in fens])), [21, -5])
        self.assertEqual(list(reference.trunc_div(np.array([-7, 7, -8, 0]), 4)), [-1, 1, -2, 0])

    def test_clamping_at_zero_and_qa(self):
        w = np.zeros((768, 2), dtype=np.int16)
        w[324] = [-400, 400]          # own king on e1: one unit far below 0, one far above QA
        net = reference.QuantisedNet(w, [10, 10], [100, 100, 0, 0], 0)
        got = int(reference.evaluate_fens(net, ["4k3/8/8/8/8/8/8/4K3 w - - 0 1"])[0])
        self.assertEqual(got, int(int(255 * 255 * 100 / 255) * 400 / (255 * 64)))

    def test_the_side_to_move_is_us(self):
        # Only the side to move's half of O is non-zero: a lone white queen
        # counts when White moves, not when Black moves.
        w = np.zeros((768, 1), dtype=np.int16)
        w[64 * 4 + 3] = 200           # own queen on d1, White's view
        net = reference.QuantisedNet(w, [0], [64, 0], 0)
        white_moves, black_moves = reference.evaluate_fens(
            net, ["4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "4k3/8/8/8/8/8/8/3QK3 b - - 0 1"])
        self.assertEqual(white_moves, int(200 * 200 * 64 // 255 * 400 // (255 * 64)))
        self.assertEqual(black_moves, 0)

    def test_colour_flipped_positions_evaluate_the_same(self):
        net = random_net(16, seed=3)
        fens = [line.split("|")[0].strip() for line in sample_lines()]
        direct = reference.evaluate_fens(net, fens)
        flipped = reference.evaluate_fens(net, [flip_fen(f) for f in fens])
        self.assertTrue(np.array_equal(direct, flipped))
        self.assertGreater(len(set(direct.tolist())), 100)    # the net does tell positions apart

    def test_file_round_trip_and_command_line(self):
        net = random_net(8, seed=5)
        fens = ["rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "8/8/8/4k3/8/8/4K3/4Q3 b - - 0 1"]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.kvnn")
            reference.write_net(path, net)
            self.assertEqual(os.path.getsize(path), 24 + 2 * 768 * 8 + 2 * 8 + 4 * 8 + 4)
            back = reference.read_net(path, 8)
            for a, b in ((net.w, back.w), (net.bias, back.bias), (net.out_weight, back.out_weight)):
                self.assertTrue(np.array_equal(a, b))
            self.assertTrue(np.array_equal(net.out_bias, back.out_bias))
            out = subprocess.run([sys.executable, os.path.join(HERE, "reference.py"), path] + fens,
                                 capture_output=True, text=True, check=True).stdout
            self.assertEqual(out.split(), [str(int(e)) for e in reference.evaluate_fens(net, fens)])

    def test_output_buckets_split_the_material_evenly(self):
        # men on the board (kings included) -> bucket, for 8, 4, 2 and 1 buckets
        for men, by8, by4, by2 in ((2, 0, 0, 0), (5, 0, 0, 0), (6, 1, 0, 0), (9, 1, 0, 0), (10, 2, 1, 0),
                                   (17, 3, 1, 0), (18, 4, 2, 1), (30, 7, 3, 1), (32, 7, 3, 1)):
            self.assertEqual([int(reference.bucket_of(men, b)) for b in (8, 4, 2, 1)], [by8, by4, by2, 0], men)

    def test_each_position_uses_its_buckets_output_weights(self):
        # Two buckets: 17 men or fewer use the first, more the second. The
        # same accumulators, so only the bucket's O and outBias tell them apart.
        w = np.zeros((768, 1), dtype=np.int16)
        w[324] = 100                                           # own king on e1
        net = reference.QuantisedNet(w, [50], [[7, 0], [-3, 0]], [0, 16320])
        few = "4k3/8/8/8/8/8/8/4K3 w - - 0 1"
        many = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK1NR w KQkq - 0 1"   # 31 men, White's king on e1
        # 150^2 * 7 / 255 = 617; * 400 / 16320 = 15. The other: (-264 + 16320) * 400 / 16320 = 393.
        self.assertEqual(list(reference.evaluate_fens(net, [few, many])), [15, 393])

    def test_bucketed_file_round_trip(self):
        rng = np.random.default_rng(9)
        one = random_net(8, seed=8)
        net = reference.QuantisedNet(one.w, one.bias, rng.integers(-127, 128, size=(8, 16)),
                                     rng.integers(-20000, 20000, size=8))
        fens = [line.split("|")[0].strip() for line in sample_lines()]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.kvnn")
            reference.write_net(path, net)
            self.assertEqual(os.path.getsize(path), 28 + 2 * 768 * 8 + 2 * 8 + 8 * (4 * 8 + 4))
            back = reference.read_net(path, 8)
            self.assertEqual(back.buckets, 8)
            self.assertTrue(np.array_equal(back.out_weight, net.out_weight))
            self.assertTrue(np.array_equal(back.out_bias, net.out_bias))
            self.assertTrue(np.array_equal(reference.evaluate_fens(back, fens), reference.evaluate_fens(net, fens)))
        # Every bucket is used by the sample, and a net of one bucket is the
        # same as eight equal ones.
        us = data.side_to_move_view(*(lambda p: (p.white, p.black, p.stm))(data.fens_to_positions(fens)))[0]
        self.assertEqual(len(set(reference.bucket_of((us != data.PAD).sum(axis=1), 8).tolist())) >= 6, True)
        same = reference.QuantisedNet(one.w, one.bias, np.tile(one.out_weight, (8, 1)), np.repeat(one.out_bias, 8))
        self.assertTrue(np.array_equal(reference.evaluate_fens(same, fens), reference.evaluate_fens(one, fens)))

    def test_malformed_files_are_refused(self):
        net = random_net(4, seed=7)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.kvnn")
            reference.write_net(path, net)
            with open(path, "rb") as f:
                good = f.read()

            def header(**kw):
                fields = dict(magic=b"KVNN", version=1, h=4, scale=400, qa=255, qb=64)
                fields.update(kw)
                return struct.pack("<4sIIIII", *fields.values())

            cases = {
                "one byte short": good[:-1],
                "one byte long": good + b"\0",
                "header only": good[:24],
                "empty": b"",
                "magic": header(magic=b"KVNM") + good[24:],
                "version": header(version=3) + good[24:],
                "version 2 without its bucket count": header(version=2) + good[24:],
                "hidden size of another file": header(h=8) + good[24:],
                "scale 0": header(scale=0) + good[24:],
                "scale too large": header(scale=2048) + good[24:],
                "qa": header(qa=127) + good[24:],
                "qb 0": header(qb=0) + good[24:],
            }
            for name, raw in cases.items():
                with open(path, "wb") as f:
                    f.write(raw)
                with self.assertRaises(ValueError, msg=name):
                    reference.read_net(path)
                result = subprocess.run([sys.executable, os.path.join(HERE, "reference.py"), path,
                                         "4k3/8/8/8/8/8/8/4K3 w - - 0 1"], capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stdout), (1, ""), name)
            with open(path, "wb") as f:
                f.write(good)
            with self.assertRaises(ValueError):
                reference.read_net(path, hidden=256)     # a good file, but not the size asked for


class KingBuckets(unittest.TestCase):
    def test_the_named_layouts_cover_the_king_squares(self):
        for name, layout in reference.KING_LAYOUTS.items():
            self.assertEqual(sorted(set(layout.table.tolist())), list(range(layout.buckets)), name)
            self.assertEqual(layout.mirrored, name != "none", name)
            # Mirrored, a king on files e-h sees the board turned round: the
            # bucket of e1 is that of d1, of h8 that of a8.
            b = layout.bucket_of_square
            if layout.mirrored:
                self.assertTrue(all(b[s] == b[s ^ 7] for s in range(64)), name)
                self.assertEqual(list(np.flatnonzero(layout.flip[:8])), [4, 5, 6, 7])
        self.assertEqual([reference.KING_LAYOUTS[n].buckets for n in ("none", "mirror", "4", "8", "16", "32")],
                         [1, 1, 4, 8, 16, 32])

    def test_features_by_hand(self):
        layout = reference.KING_LAYOUTS["4"]
        white, black, _ = data.fen_features("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")
        mapped = layout.map(np.array([white, black]))
        # White's king e1 (files e-h: turned round, seen on d1): rank 1 files
        # c-d, bucket 1; its pawn a2 (feature 8) becomes h2 (15).
        self.assertIn(768 + 15, mapped[0])
        self.assertIn(768 + 64 * 5 + 3, mapped[0])       # its own king, now d1
        self.assertTrue(np.array_equal(np.sort(mapped[0]), np.sort(mapped[1])))   # the same from Black's side
        # A king on b1 is not turned round: bucket 0; on c3 bucket 3.
        lists = np.array([data.fen_features("4k3/8/8/8/8/8/P7/1K6 w - - 0 1")[0] + [data.PAD] * 29,
                          data.fen_features("4k3/8/8/8/8/2K5/P7/8 w - - 0 1")[0] + [data.PAD] * 29])
        out = layout.map(lists)
        self.assertEqual(sorted(out[0][:3].tolist()), sorted([8, 64 * 5 + 1, 384 + 64 * 5 + (60)]))
        self.assertIn(3 * 768 + 8, out[1])
        self.assertTrue(np.all(out[:, 3:] == layout.features))   # PAD
        self.assertTrue(np.array_equal(reference.KING_LAYOUTS["none"].map(lists), lists))

    def king_net(self, layout, hidden=32, seed=4, buckets=2):
        rng = np.random.default_rng(seed)
        return reference.QuantisedNet(rng.integers(-24, 25, size=(layout.features, hidden)),
                                      rng.integers(0, 160, size=hidden),
                                      rng.integers(-40, 41, size=(buckets, 2 * hidden)),
                                      rng.integers(-8000, 8000, size=buckets), 400, 64, layout)

    def test_colour_flipped_and_file_mirrored_positions_evaluate_the_same(self):
        fens = [line.split("|")[0].strip() for line in sample_lines()]
        for name in ("8", "16"):
            net = self.king_net(reference.KING_LAYOUTS[name])
            direct = reference.evaluate_fens(net, fens)
            self.assertTrue(np.array_equal(direct, reference.evaluate_fens(net, [flip_fen(f) for f in fens])))
            self.assertGreater(len(set(direct.tolist())), 200)
            no_castling = [f for f in fens if f.split()[2] == "-"]
            turned = [" ".join(["/".join(r[::-1] for r in f.split()[0].split("/"))] + f.split()[1:])
                      for f in no_castling]
            self.assertGreater(len(no_castling), 100)
            self.assertTrue(np.array_equal(reference.evaluate_fens(net, no_castling),
                                           reference.evaluate_fens(net, turned)), name)

    def test_version_3_file_round_trip_and_refusals(self):
        fens = [line.split("|")[0].strip() for line in sample_lines()][:50]
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.kvnn")
            for name in ("mirror", "16"):
                net = self.king_net(reference.KING_LAYOUTS[name], buckets=4)
                reference.write_net(path, net)
                self.assertEqual(os.path.getsize(path), reference.file_size(32, 4, 3, net.kings))
                back = reference.read_net(path)
                self.assertEqual(back.kings, net.kings)
                self.assertTrue(np.array_equal(reference.evaluate_fens(back, fens), reference.evaluate_fens(net, fens)))
            # A plain net written as version 3 reads back the same.
            plain = random_net(32, seed=2)
            reference.write_net(path, plain, version=3)
            self.assertEqual(os.path.getsize(path), 24 + 4 + 8 + 64 + 2 * 768 * 32 + 2 * 32 + 4 * 32 + 4)
            self.assertTrue(np.array_equal(reference.evaluate_fens(reference.read_net(path), fens),
                                           reference.evaluate_fens(plain, fens)))
            with open(path, "rb") as f:
                good = f.read()
            for name, raw in {"king buckets 0": good[:28] + struct.pack("<I", 0) + good[32:],
                              "mirror flag 2": good[:32] + struct.pack("<I", 2) + good[36:],
                              "a table entry beyond the buckets": good[:36] + b"\x01" + good[37:],
                              "cut in the table": good[:50]}.items():
                with open(path, "wb") as f:
                    f.write(raw)
                with self.assertRaises(ValueError, msg=name):
                    reference.read_net(path)

    def test_the_engines_test_net_evaluations_are_the_references(self):
        # tests/nnue/kings.kvnn and kings.txt, which the engine's test
        # KingBucketNets.TheTestNetGivesTheReferencesIntegerEvaluations reads:
        #   tools/nnue/reference.py tests/nnue/kings.kvnn < FENs of sample.txt > tests/nnue/kings.txt
        net = reference.read_net(os.path.join(ROOT, "tests", "nnue", "kings.kvnn"))
        self.assertEqual((net.hidden, net.kings.buckets, net.kings.mirrored, net.buckets), (32, 4, True, 2))
        self.assertEqual(net.kings, reference.KING_LAYOUTS["4"])
        with open(os.path.join(ROOT, "tests", "nnue", "kings.txt")) as f:
            expected = [int(x) for x in f.read().split()]
        fens = [line.split("|")[0].strip() for line in sample_lines()]
        self.assertEqual(reference.evaluate_fens(net, fens).tolist(), expected)


def trained_like_net(hidden, seed):
    """A float net with weights of a trained net's size: units on both sides
    of SCReLU's 0 and 1, output weights up to the clipping."""
    torch.manual_seed(seed)
    net = model.Net(hidden)
    with torch.no_grad():
        net.ft_weight.uniform_(-0.3, 0.3)
        net.ft_bias.uniform_(0, 0.8)
        net.out_weight.uniform_(-1.5, 1.5)
        net.out_bias.fill_(0.3)
    net.clip()
    return net


@needs_torch
class Model(unittest.TestCase):
    def test_hand_written_gradients_match_autograd(self):
        pos = data.decode(data.read_records(SAMPLE)[:80])[0]
        us, them = (torch.from_numpy(x.astype(np.int64)) for x in
                    data.side_to_move_view(pos.white, pos.black, pos.stm))
        for buckets, kings in ((1, "none"), (8, "none"), (2, "8")):
            torch.manual_seed(2)
            net = model.Net(8, buckets, reference.KING_LAYOUTS[kings]).double()
            with torch.no_grad():
                net.ft_weight.uniform_(-0.3, 0.6)       # units on both sides of 0 and 1
                net.out_bias.uniform_(-0.5, 0.5)
            net.clip()                                  # the padding row back to zero
            grads = []
            for forward in (lambda: net(us, them), lambda: model.forward_plain(net, us, them)):
                net.zero_grad()
                out = forward()
                (out * torch.linspace(-1, 1, len(out), dtype=torch.float64)).sum().backward()
                grads.append([p.grad.clone() for p in net.parameters()] + [out.detach()])
            for a, b in zip(*grads):
                self.assertTrue(torch.allclose(a, b, atol=1e-12), (buckets, (a - b).abs().max()))
            self.assertEqual(float(grads[0][0][-1].abs().max()), 0.0)   # the padding row never learns
            if kings != "none":     # several king buckets learn from these positions
                rows = (grads[0][0][:-1].abs().sum(1) > 0).reshape(-1, 768).any(1)
                self.assertGreater(int(rows.sum()), 2)
            if buckets > 1:     # several buckets learn from these positions, not only one
                self.assertGreater(int((grads[0][2].abs().sum(1) > 0).sum()), min(2, buckets - 1))

    def test_colour_flipped_positions_give_the_same_output(self):
        net = trained_like_net(32, seed=4)
        fens = [line.split("|")[0].strip() for line in sample_lines()]
        outs = []
        for fs in (fens, [flip_fen(f) for f in fens]):
            outs.append(export.model_cp(net, data.fens_to_positions(fs)))
        self.assertLess(np.abs(outs[0] - outs[1]).max(), 1e-3)
        self.assertGreater(np.std(outs[0]), 20)

    def test_the_check_catches_a_misplaced_weight(self):
        net = trained_like_net(64, seed=6)
        check_set = export.check_positions(data.decode(data.read_records(SAMPLE))[0])
        good = export.quantise(net)
        h = good.hidden
        broken = [
            reference.QuantisedNet(good.w, good.bias, np.roll(good.out_weight, h, axis=1),
                                   good.out_bias),                         # the halves of O swapped
            reference.QuantisedNet(good.w.reshape(768, h)[np.arange(768) ^ 56], good.bias, good.out_weight,
                                   good.out_bias),                         # ranks not flipped
            reference.QuantisedNet(good.w, good.bias, good.out_weight, good.out_bias * 2),
        ]
        export.check(net, good, check_set, log=lambda *a: None)
        for q in broken:
            with self.assertRaises(SystemExit):
                export.check(net, q, check_set, log=lambda *a: None)

    def test_the_files_qb_and_scale_are_written_read_and_used(self):
        net = trained_like_net(64, seed=6)
        with torch.no_grad():
            net.out_weight.mul_(0.6)                    # within 127 / 128
        check_set = export.check_positions(data.decode(data.read_records(SAMPLE))[0])
        with tempfile.TemporaryDirectory() as tmp:
            evals = {}
            for qb, scale in ((64, 400), (128, 400), (64, 300)):
                path = os.path.join(tmp, f"q{qb}s{scale}.kvnn")
                _, dequantised = export.export(net, path, check_set, log=lambda *a: None, qb=qb, scale=scale)
                q = reference.read_net(path)
                self.assertEqual((q.qb, q.scale), (qb, scale))
                self.assertLessEqual(dequantised, export.dequantised_bound(q))
                evals[qb, scale] = reference.evaluate_positions(q, check_set).astype(np.float64)
            exact = export.model_cp(net, check_set)
            # The finer output weights come nearer to the float model; the
            # smaller scale shrinks every evaluation in proportion.
            self.assertLess(np.abs(evals[128, 400] - exact).mean(), np.abs(evals[64, 400] - exact).mean())
            self.assertLess(np.abs(evals[64, 300] - 0.75 * evals[64, 400]).max(), 1.5)
            # An output weight that the finer step would push beyond 127 is refused.
            with self.assertRaises(ValueError):
                export.quantise(net, qb=1024)

    def test_clipping_keeps_the_weights_in_the_files_range(self):
        net = model.Net(16)
        with torch.no_grad():
            for p in net.parameters():
                p.mul_(1000)
        for qb in (64, 128):
            net.clip(qb)
            q = export.quantise(net, qb=qb)   # would refuse values beyond int16 or an O beyond 127
            self.assertLessEqual(np.abs(q.w).max(), round(1.98 * 255))
            self.assertEqual(np.abs(q.out_weight).max(), 127)
            self.assertEqual(float(net.ft_weight[model.PAD].abs().max()), 0.0)

    def test_a_net_grown_from_a_file_evaluates_as_the_file(self):
        # The engine's built-in net grown wider, into output buckets and into
        # king buckets on a mirrored board: the file's evaluation, within the
        # reference's truncations; mirrored, wherever both kings stand on
        # files e-h (where a king on a-d sees the file's own mirror image).
        q = reference.read_net(os.path.join(ROOT, "src", "strong", "nnue", "default.kvnn"))
        # ... and a net of one output bucket made from it (its last), to be
        # grown into several.
        one = reference.QuantisedNet(q.w, q.bias, q.out_weight[-1], q.out_bias[-1], q.scale, q.qb, q.kings)
        kings_right = [f for f in export.CHECK_FENS if not any(
            c in "Kk" and col < 4 for row in f.split()[0].split("/") for col, c in enumerate(
                "".join(ch if ch.isalpha() else "." * int(ch) for ch in row)))]
        self.assertGreaterEqual(len(kings_right), 6)
        for source, hidden, buckets, kings, fens in ((q, q.hidden, q.buckets, "none", export.CHECK_FENS),
                                                     (q, q.hidden + 32, q.buckets, "16", kings_right),
                                                     (one, q.hidden, 1, "none", export.CHECK_FENS),
                                                     (one, q.hidden + 64, 4, "none", export.CHECK_FENS),
                                                     (one, q.hidden + 32, 2, "16", kings_right)):
            with self.subTest(buckets=(source.buckets, buckets), hidden=hidden, kings=kings):
                net = export.start_from(model.Net(hidden, buckets, reference.KING_LAYOUTS[kings]).double(), source)
                cp = export.model_cp(net, data.fens_to_positions(fens))
                self.assertLess(np.abs(cp - reference.evaluate_fens(source, fens)).max(), 1.03)
        with self.assertRaises(ValueError):
            export.start_from(model.Net(q.hidden - 32), q)


@needs_torch
class Training(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def args(self, name, *extra):
        out = os.path.join(self.tmp.name, name + ".kvnn")
        return train.parse_args(["--data", SAMPLE, "--out", out, "--hidden", "32", "--batch", "64",
                                 "--threads", "1", "--val-fraction", "0.25", "--lr", "3e-3", "--quiet"] + list(extra))

    def test_training_lowers_the_loss_and_the_export_agrees(self):
        for buckets, kings in (("1", "none"), ("4", "none"), ("2", "4")):
            with self.subTest(buckets=buckets, kings=kings):
                self.train_and_export(buckets, kings)

    def train_and_export(self, buckets, kings):
        args = self.args("lower" + buckets + kings, "--epochs", "12", "--buckets", buckets, "--king-buckets", kings)
        net, history, check_set = train.train(args, log=lambda *a: None)
        self.assertEqual(len(history), 12)
        self.assertLess(history[-1]["train_loss"], 0.6 * history[0]["train_loss"])
        self.assertTrue(all(np.isfinite(h["val_loss"]) for h in history))
        self.assertTrue(os.path.exists(args.checkpoint))
        trained, dequantised = export.export(net, args.out, check_set, log=lambda *a: None)
        self.assertLessEqual(dequantised, export.DEQUANTISED_BOUND)
        q = reference.read_net(args.out)
        self.assertEqual(reference.file_version(q), 1 if buckets == "1" else 2 if kings == "none" else 3)
        self.assertEqual(q.kings, reference.KING_LAYOUTS[kings])
        # The command-line reference prints the same evaluations as the model, within rounding.
        out = subprocess.run([sys.executable, os.path.join(HERE, "reference.py"), args.out] + export.CHECK_FENS,
                             capture_output=True, text=True, check=True).stdout
        evals = np.array([int(x) for x in out.split()])
        cp = export.model_cp(net, data.fens_to_positions(export.CHECK_FENS))
        self.assertLess(np.abs(evals - cp).max(), 1.03 + 6 * export.rounding_sigma(
            net, data.fens_to_positions(export.CHECK_FENS)).max())

    def test_the_stream_serves_every_training_position_once_an_epoch_a_buffer_at_a_time(self):
        with tempfile.TemporaryDirectory() as tmp:
            # Two files: the sample and its first 300 records again (copies).
            with open(SAMPLE, "rb") as f:
                raw = f.read()
            for name, part in (("a.kvd", raw), ("b.kvd", raw[: 300 * 32] + raw[:17])):
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(part)
            dataset = data.Dataset([tmp])
            self.assertEqual(len(dataset), 700)
            self.assertTrue(np.array_equal(dataset.records([0, 399, 400, 699]),
                                           np.stack([data.read_records(SAMPLE)[i] for i in (0, 399, 0, 299)])))
            mask = data.validation_blocks(700, 0.34, seed=3)             # 1 of 3 blocks
            val = dataset.positions(np.flatnonzero(np.repeat(mask, 256)[:700]))
            val_keys = np.unique(data.position_keys(val))
            everything = dataset.positions(np.arange(700))
            all_keys = data.position_keys(everything)
            keep = ~np.repeat(mask, 256)[:700] & ~np.isin(all_keys, val_keys)
            # The stream serves the side to move's list first: key the kept
            # positions by (us, them) as the stream's batches will be keyed.
            us, them = data.side_to_move_view(everything.white, everything.black, everything.stm)
            expected = np.sort(data.position_keys(data.Positions(us[keep], them[keep], np.zeros(int(keep.sum()), np.uint8),
                                                                 everything.score[keep], everything.result[keep])))
            self.assertGreater(len(expected), 100)
            orders = []
            for seed in (5, 5, 6):
                stream = data.Stream(dataset, mask, val_keys, 50, seed, buffer=128, chunk=64)
                epochs = []
                for _ in range(2):
                    sizes = [len(p) for p in stream.buffers()]
                    self.assertLessEqual(max(sizes), 128)              # memory bounded by the buffer
                    keys = []
                    for us, them, score, result in stream:
                        self.assertLessEqual(len(score), 50)
                        keys.append(data.position_keys(data.Positions(
                            us.numpy().astype(np.int16), them.numpy().astype(np.int16),
                            np.zeros(len(us), dtype=np.uint8), score.numpy(), result.numpy())))
                    epochs.append(np.concatenate(keys))
                for keys in epochs:
                    self.assertTrue(np.array_equal(np.sort(keys), expected))
                orders.append(epochs)
            self.assertTrue(np.array_equal(orders[0][0], orders[1][0]))   # the same seed, the same batches
            self.assertFalse(np.array_equal(orders[0][0], orders[0][1]))  # a new order each epoch
            self.assertFalse(np.array_equal(orders[0][0], orders[2][0]))

    def test_validation_takes_whole_blocks_and_training_no_copy_of_them(self):
        pos = data.decode(data.read_records(SAMPLE))[0]
        twice = data.Positions(*(np.concatenate([a, a]) for a in (pos.white, pos.black, pos.stm, pos.score,
                                                                   pos.result)))      # 800: 4 blocks
        train_idx, val_idx = train.split(twice, 0.25, seed=1)
        block = val_idx[0] // train.VAL_BLOCK                  # one whole block of the four
        self.assertEqual(list(val_idx), list(range(block * train.VAL_BLOCK, min((block + 1) * train.VAL_BLOCK, 800))))
        keys = data.position_keys(twice)
        self.assertFalse(np.isin(keys[train_idx], keys[val_idx]).any())
        self.assertEqual(len(np.intersect1d(train_idx, val_idx)), 0)
        # Each position not in validation is trained on, copies included.
        self.assertEqual(len(train_idx), int((~np.isin(keys, keys[val_idx])).sum()))
        self.assertGreater(len(train_idx), 0)

    def test_same_seed_same_net_and_resume_continues_the_same_run(self):
        constant = ("--lr-drops", "")
        straight, _, _ = train.train(self.args("straight", "--epochs", "3", *constant), log=lambda *a: None)
        again, _, _ = train.train(self.args("again", "--epochs", "3", *constant), log=lambda *a: None)
        first = self.args("first", "--epochs", "2", *constant)
        train.train(first, log=lambda *a: None)
        resumed, history, _ = train.train(
            self.args("resumed", "--epochs", "3", "--resume", first.checkpoint, *constant), log=lambda *a: None)
        self.assertEqual([h["epoch"] for h in history], [1, 2, 3])
        for a, b, c in zip(straight.parameters(), again.parameters(), resumed.parameters()):
            self.assertTrue(torch.equal(a, b))
            self.assertTrue(torch.equal(a, c))


if __name__ == "__main__":
    unittest.main()
