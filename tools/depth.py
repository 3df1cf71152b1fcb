#!/usr/bin/env python3
"""The depth an engine reaches in a fixed time, position by position.

Each FEN of the file (one a line; blank lines and lines starting with #
skipped) is set up over the front-end protocol; the engine thinks for
--seconds with its thinking shown (post), and the depth of its last
thinking line before the move is taken as the depth it reached.

    tools/depth.py --engine "build/korvel strong nobook" --fens bench/positions.fen --seconds 1
    tools/depth.py --engine "build/korvel nobook" --fens bench/positions.fen --seconds 1

Prints the depth per position and the average.
"""

import argparse
import shlex
import subprocess
import sys
import time


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True, help="command line of the engine (xboard protocol)")
    ap.add_argument("--fens", required=True)
    ap.add_argument("--seconds", type=float, default=1.0)
    args = ap.parse_args()

    with open(args.fens) as f:
        fens = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    proc = subprocess.Popen(shlex.split(args.engine), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(text):
        proc.stdin.write(text + "\n")
        proc.stdin.flush()

    def read_until(test, seconds):
        deadline = time.time() + seconds
        lines = []
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            line = line.strip()
            lines.append(line)
            if test(line):
                return lines
        raise RuntimeError("engine silent")

    send("xboard")
    send("protover 2")
    read_until(lambda line: line.startswith("feature") and "done=1" in line, 10)
    depths = []
    for n, fen in enumerate(fens, 1):
        send("new")
        send("force")
        send("setboard " + fen)
        send("post")
        send("st %g" % args.seconds)
        send("go")
        lines = read_until(lambda text: text.startswith("move "), args.seconds * 5 + 10)
        depth = 0
        for line in lines:
            words = line.split()
            if len(words) > 4 and all(w.lstrip("-").isdigit() for w in words[:4]):
                depth = int(words[0])
        depths.append(depth)
        print("position %2d  depth %2d  %s" % (n, depth, fen), flush=True)
    send("quit")
    proc.wait(timeout=10)
    print("average depth %.1f over %d positions at %g s" % (sum(depths) / len(depths), len(depths), args.seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
