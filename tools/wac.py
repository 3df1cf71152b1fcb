#!/usr/bin/env python3
"""A tactical test suite run through the front-end protocol.

Each position is set up with setboard, the engine thinks a fixed time (st)
and its move is compared with every best move listed for the position;
a position counts as solved when the move is any of them.

    tools/wac.py --engine "build/korvel strong nobook" \\
                 --suite ../shared/wac/wac300-all-bm.txt \\
                 --fens ../shared/wac/wac300.txt --seconds 1

The suite file has a line per position: number, name, the best moves in
algebraic notation, and the same moves in coordinates (tab separated, the
coordinate moves separated by blanks); the FEN file holds each position's
FEN on every other line, in the same order. Prints one line per position
and the total; --failures lists only the unsolved ones.
"""

import argparse
import shlex
import subprocess
import sys
import time


def read_suite(suite_path, fens_path):
    with open(fens_path) as f:
        lines = [line.strip() for line in f]
    fens = lines[0::2]
    positions = []
    with open(suite_path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            number, name, coordinates = int(fields[0]), fields[1], fields[3].split()
            positions.append((name, fens[number - 1], set(coordinates), fields[2]))
    return positions


class Engine:
    def __init__(self, command):
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("xboard")
        self.send("protover 2")
        self.wait_for(lambda line: line.startswith("feature") and "done=1" in line, 10)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_for(self, test, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.strip()
            if test(line):
                return line
        raise RuntimeError("engine silent")

    def solve(self, fen, seconds):
        self.send("new")
        self.send("force")
        self.send("setboard " + fen)
        self.send("st %g" % seconds)
        self.send("go")
        line = self.wait_for(lambda text: text.startswith("move "), seconds * 5 + 10)
        return line.split()[1]

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True, help="command line of the engine (xboard protocol)")
    ap.add_argument("--suite", required=True)
    ap.add_argument("--fens", required=True)
    ap.add_argument("--seconds", type=float, default=1.0)
    ap.add_argument("--first", type=int, default=1, help="first position (1-based)")
    ap.add_argument("--count", type=int, default=0, help="positions to run (0: all)")
    ap.add_argument("--failures", action="store_true", help="print only the unsolved positions")
    args = ap.parse_args()

    positions = read_suite(args.suite, args.fens)[args.first - 1:]
    if args.count:
        positions = positions[:args.count]
    engine = Engine(args.engine)
    solved = 0
    for name, fen, best, text in positions:
        move = engine.solve(fen, args.seconds)
        ok = move in best
        solved += ok
        if not ok or not args.failures:
            print("%s %s %s (best %s)" % (name, "solved" if ok else "missed", move, text), flush=True)
    engine.quit()
    print("Solved %d of %d at %g s a position" % (solved, len(positions), args.seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
