#!/usr/bin/python3
"""Trains the engine's net on korvel_datagen positions and writes the
quantised .kvnn file.

    train.py --data FILE_OR_DIR... --out NET.kvnn [--hidden 256] [--king-buckets none|mirror|4|8|16|32]
             [--buckets 1] [--epochs 10] [--batch 16384] [--lr 1e-3] [--lambda 0.75] [--threads 2]
             [--val-fraction 0.01] [--buffer 2000000] [--seed 1] [--resume CKPT] [--checkpoint CKPT]
    train.py --export-only CKPT --out NET.kvnn [--data ...]

The positions are streamed from the files (memory-mapped): each epoch reads
them in chunks of 8192 consecutive positions in a new random order,
--buffer positions at a time, shuffled within the buffer. The validation
set is whole blocks of 256 consecutive positions (a few games), so that a
game's positions do not land on both sides; it stays in memory, the same
every epoch, and positions that occur in it are left out of training.
Adam; the learning rate drops by
--lr-gamma at the fractions of the run in --lr-drops. A checkpoint (.pt,
by default next to --out) is written after every epoch; --resume goes on
from one to --epochs.
"""

import os
import sys

# Large tensors freed and allocated again every step otherwise go back to
# the system and come back through page faults, which cost more than the
# arithmetic here: keep freed memory in the process.
if __name__ == "__main__" and "MALLOC_MMAP_THRESHOLD_" not in os.environ:
    os.environ.update(MALLOC_MMAP_THRESHOLD_=str(1 << 30), MALLOC_TRIM_THRESHOLD_=str(1 << 30))
    os.execv(sys.executable, [sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import argparse  # noqa: E402
import random  # noqa: E402
import time  # noqa: E402

try:
    import numpy as np
    import torch
except ImportError as e:
    raise SystemExit(f"{e}: the trainer needs Debian's python3-torch and python3-numpy (run it with /usr/bin/python3)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
import export  # noqa: E402
import model  # noqa: E402
import reference  # noqa: E402

VAL_BLOCK = data.VAL_BLOCK
# The engine's built-in net, the file compiled into it.
BUILT_IN_NET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "strong", "nnue", "default.kvnn")


def parse_args(argv=None):
    p = argparse.ArgumentParser(description="Train the net on korvel_datagen positions.")
    p.add_argument("--data", nargs="+", default=[], help=".kvd files or folders of them")
    p.add_argument("--out", required=True, help="the .kvnn file written at the end")
    p.add_argument("--hidden", type=int, default=256,
                   help="H, the accumulator's size per side: a multiple of 32 from 32 to 2048 for the engine")
    p.add_argument("--king-buckets", default="none", choices=list(reference.KING_LAYOUTS),
                   help="input weight sets by the own king's square (all but none mirror the board "
                        "when that king is on files e-h); anything but none writes file version 3")
    p.add_argument("--buffer", type=int, default=2_000_000,
                   help="training positions decoded in memory at a time (about 300 bytes each)")
    p.add_argument("--buckets", type=int, default=1, choices=model.BUCKET_CHOICES,
                   help="output buckets by the men on the board (1: none)")
    p.add_argument("--epochs", type=int, default=10)
    p.add_argument("--batch", type=int, default=16384)
    p.add_argument("--lr", type=float, default=1e-3)
    p.add_argument("--lr-drops", default="0.6,0.85",
                   help="fractions of the epochs after which the rate drops (comma-separated)")
    p.add_argument("--lr-gamma", type=float, default=0.3, help="factor of each drop")
    p.add_argument("--lambda", dest="lam", type=float, default=0.75,
                   help="weight of the search's score in the target (the rest is the game's result)")
    p.add_argument("--power", type=float, default=2.0, help="exponent of the error (2 or 2.5)")
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--val-fraction", type=float, default=0.01)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--resume", help="checkpoint to go on from")
    p.add_argument("--start-from", metavar="NET", help="a .kvnn net (or 'built-in') whose weights the training starts "
                   "from, grown to the size asked (see export.start_from)")
    p.add_argument("--checkpoint", help="checkpoint written after each epoch (default: --out with .pt)")
    p.add_argument("--export-only", metavar="CKPT", help="only quantise CKPT into --out (and check it)")
    p.add_argument("--quiet", action="store_true", help="no progress within an epoch")
    export.add_file_options(p)
    p.add_argument("--mirror", action="store_true",
                   help="show positions without castling rights with their files turned round half the time")
    args = p.parse_args(argv)
    if not args.export_only and not args.data:
        p.error("--data is needed to train")
    if args.checkpoint is None:
        args.checkpoint = os.path.splitext(args.out)[0] + ".pt"
    if not (reference.MIN_HIDDEN <= args.hidden <= reference.MAX_HIDDEN and args.hidden % reference.HIDDEN_STEP == 0):
        p.error(f"--hidden {args.hidden}: the engine reads multiples of {reference.HIDDEN_STEP} "
                f"from {reference.MIN_HIDDEN} to {reference.MAX_HIDDEN}")
    return args


def split(positions, fraction, seed):
    """(train, validation) indices of positions in memory: whole blocks of
    VAL_BLOCK positions go to validation, about `fraction` of them, chosen by
    the seed (as the stream chooses them); a position that also occurs in
    the validation set (another game through it) is left out of training."""
    n = len(positions)
    in_val = np.repeat(data.validation_blocks(n, fraction, seed), VAL_BLOCK)[:n]
    if in_val.any():
        keys = data.position_keys(positions)
        in_train = ~in_val & ~np.isin(keys, keys[in_val])
    else:
        in_train = ~in_val
    return np.flatnonzero(in_train), np.flatnonzero(in_val)


def learning_rate(args, epoch):
    """The rate of epoch (0-based)."""
    lr = args.lr
    for f in (float(x) for x in args.lr_drops.split(",") if x.strip()):
        if epoch >= int(round(f * args.epochs)):
            lr *= args.lr_gamma
    return lr


def evaluate_loss(net, batches, lam, power):
    total, count = 0.0, 0
    with torch.no_grad():
        for us, them, score, result in batches:
            total += float(model.loss_fn(net(us, them), score, result, lam, power)) * len(score)
            count += len(score)
    return total / max(count, 1)


def constant_loss(batches, lam, power):
    """The loss of predicting an even game (eval 0) everywhere: a yardstick."""
    total, count = 0.0, 0
    for _, _, score, result in batches:
        total += float(model.loss_fn(torch.zeros_like(score), score, result, lam, power)) * len(score)
        count += len(score)
    return total / max(count, 1)


def train(args, log=print):
    """Trains as args say; returns (net, history: a dict per epoch, positions to check the export on:
    a sample of the data)."""
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    np.random.seed(args.seed)

    start = time.time()
    dataset = data.Dataset(args.data)
    n = len(dataset)
    val_mask = data.validation_blocks(n, args.val_fraction, args.seed)
    val_set = dataset.positions(np.flatnonzero(np.repeat(val_mask, VAL_BLOCK)[:n]))
    val_keys = np.unique(data.position_keys(val_set)) if len(val_set) else np.zeros(0, dtype=np.uint64)
    kings = reference.KING_LAYOUTS[args.king_buckets]
    mirror = args.mirror and not kings.mirrored
    if args.mirror and not mirror:
        log(f"--mirror left off: the layout {args.king_buckets} mirrors the board itself")
    train_batches = data.Stream(dataset, val_mask, val_keys, args.batch, args.seed, args.buffer, mirror)
    log(f"{n} positions in {len(dataset.files)} files: {len(val_set)} for validation, about "
        f"{train_batches.estimate} for training, streamed {min(args.buffer, n)} at a time; "
        f"validation read in {time.time() - start:.1f} s")
    val_batches = data.Batches(val_set, args.batch, args.seed, shuffle=False) if len(val_set) else None
    if val_batches:
        log(f"validation loss of eval 0 everywhere: {constant_loss(val_batches, args.lam, args.power):.6f}")

    net = model.Net(args.hidden, args.buckets, kings)
    optimiser = torch.optim.Adam(net.parameters(), lr=args.lr)
    first_epoch, history = 0, []
    if args.resume:
        ckpt = torch.load(args.resume, map_location="cpu")
        saved_kings = reference.KingLayout.from_description(ckpt["kings"]) if "kings" in ckpt else reference.KING_LAYOUTS["none"]
        if (ckpt["hidden"], ckpt.get("buckets", 1)) != (args.hidden, args.buckets) or saved_kings != kings:
            raise SystemExit(f"{args.resume} has hidden size {ckpt['hidden']}, {ckpt.get('buckets', 1)} "
                             f"output buckets and {saved_kings.buckets} king buckets, not {args.hidden}, "
                             f"{args.buckets} and {kings.buckets} ({args.king_buckets})")
        net.load_state_dict(ckpt["model"])
        optimiser.load_state_dict(ckpt["optimiser"])
        train_batches.generator.set_state(ckpt["shuffle"])
        first_epoch, history = ckpt["epoch"] + 1, ckpt["history"]
        log(f"resumed from {args.resume} after epoch {first_epoch}")
    elif args.start_from:
        path = args.start_from if args.start_from != "built-in" else BUILT_IN_NET
        export.start_from(net, reference.read_net(path))
        log(f"starting from {path}")
    net.clip(args.qb)
    if args.start_from and not args.resume and val_batches:
        log(f"validation loss of the net started from: {evaluate_loss(net, val_batches, args.lam, args.power):.6f}")

    for epoch in range(first_epoch, args.epochs):
        lr = learning_rate(args, epoch)
        for group in optimiser.param_groups:
            group["lr"] = lr
        t0 = time.time()
        total, count, last_note = 0.0, 0, t0
        for i, (us, them, score, result) in enumerate(train_batches):
            optimiser.zero_grad(set_to_none=True)
            loss = model.loss_fn(net(us, them), score, result, args.lam, args.power)
            loss.backward()
            optimiser.step()
            net.clip(args.qb)
            total += float(loss) * len(score)
            count += len(score)
            if not args.quiet and time.time() - last_note > 30:
                last_note = time.time()
                log(f"  epoch {epoch + 1} batch {i + 1}/{len(train_batches)} loss {total / count:.6f} "
                    f"{count / (last_note - t0):.0f} pos/s")
        seconds = time.time() - t0
        record = {"epoch": epoch + 1, "lr": lr, "train_loss": total / count,
                  "val_loss": evaluate_loss(net, val_batches, args.lam, args.power) if val_batches else None,
                  "pos_per_s": count / seconds, "seconds": seconds}
        history.append(record)
        log(f"epoch {epoch + 1}/{args.epochs} lr {lr:.2e} train loss {record['train_loss']:.6f} "
            f"validation loss " + (f"{record['val_loss']:.6f}" if record["val_loss"] is not None else "-") +
            f" {record['pos_per_s']:.0f} pos/s ({seconds:.1f} s)")
        torch.save({"model": net.state_dict(), "optimiser": optimiser.state_dict(), "epoch": epoch,
                    "hidden": args.hidden, "buckets": args.buckets, "kings": kings.description(), "history": history, "shuffle": train_batches.generator.get_state(),
                    "args": vars(args)}, args.checkpoint)
    return net, history, dataset.sample(export.CHECK_SAMPLE, args.seed)


def main(argv=None):
    args = parse_args(argv)
    if args.export_only:
        net, _ = export.load_checkpoint(args.export_only)
        check_set = data.Dataset(args.data).sample(export.CHECK_SAMPLE) if args.data else None
        export.export(net, args.out, check_set, qb=args.qb, scale=args.scale)
        return
    net, _, check_set = train(args)
    export.export(net, args.out, check_set, qb=args.qb, scale=args.scale)


if __name__ == "__main__":
    main()
