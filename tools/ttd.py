#!/usr/bin/env python3
"""Time to depth: how long a UCI engine takes to finish a fixed depth, with
one thread and with several, position by position.

For each FEN of the file (one a line; blank lines and lines starting with #
skipped; --first and --last pick a range of them), the engine is told
ucinewgame (an empty table) and searches `go depth D`; the time taken is the
`time` of its first `info depth D` line (or of a deeper one, when the
threads together finish a deeper depth first). This is done --runs times for each
thread count, alternating them; several threads differ from run to run, so
the median of the runs is taken. Per position the ratio of one thread's
time to N threads' time is printed, then the median of the ratios.

    tools/ttd.py --engine "build/korvel uci" --fens bench/positions.fen \\
                 --first 4 --last 9 --depth 16 --threads 2 --runs 5
"""

import argparse
import shlex
import statistics
import subprocess
import sys


class Engine:
    def __init__(self, command):
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.until(lambda l: l == "uciok")

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def until(self, test):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("the engine ended; last lines: %r" % lines[-3:])
            line = line.rstrip("\n")
            lines.append(line)
            if test(line):
                return lines

    def time_to_depth(self, fen, depth, threads):
        self.send("setoption name Threads value %d" % threads)
        self.send("ucinewgame")
        self.send("isready")
        self.until(lambda l: l == "readyok")
        self.send("position fen " + fen)
        self.send("go depth %d" % depth)
        lines = self.until(lambda l: l.startswith("bestmove"))
        ms = None
        for line in lines:
            w = line.split()
            if ms is None and len(w) > 2 and w[0] == "info" and w[1] == "depth" and int(w[2]) >= depth \
                    and "time" in w and "lowerbound" not in w and "upperbound" not in w:
                ms = int(w[w.index("time") + 1])
        if ms is None:
            sys.exit("no info depth %d line for %s" % (depth, fen))
        return max(ms, 1)

    def close(self):
        self.send("quit")
        self.proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True, help="command line of the engine (UCI)")
    ap.add_argument("--fens", required=True)
    ap.add_argument("--first", type=int, default=1, help="first position (counting from 1)")
    ap.add_argument("--last", type=int, default=0, help="last position (0: the file's last)")
    ap.add_argument("--depth", type=int, default=16)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    with open(args.fens) as f:
        fens = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    last = args.last or len(fens)
    engine = Engine(args.engine)
    ratios = []
    print("pos  1 thread ms  %d threads ms  ratio" % args.threads)
    for n in range(args.first, last + 1):
        fen = fens[n - 1]
        one, many = [], []
        for _ in range(args.runs):
            one.append(engine.time_to_depth(fen, args.depth, 1))
            many.append(engine.time_to_depth(fen, args.depth, args.threads))
        ratio = statistics.median(one) / statistics.median(many)
        ratios.append(ratio)
        print("%3d  %11.0f  %12.0f  %5.2f" % (n, statistics.median(one), statistics.median(many), ratio), flush=True)
    engine.close()
    print("median ratio over %d positions: %.2f (depth %d, %d runs each)" %
          (len(ratios), statistics.median(ratios), args.depth, args.runs))


if __name__ == "__main__":
    main()
