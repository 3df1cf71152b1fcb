#!/usr/bin/env python3
"""Nodes per second and depth of several UCI engines on the same positions.

Each engine (NAME=COMMAND, one thread, its own options as NAME:OPTION=VALUE)
is given each FEN of the file with `go movetime MS`; its last `info` line
with a depth before `bestmove` gives the depth reached and its nodes per
second (from `nps`, or nodes and time). The engines take turns, one
position at a time, so that no two search at once.

    tools/speed_depth.py --fens bench/middlegames.fen --movetime 2000 \\
        --engine "net=build/korvel uci" \\
        --engine "hand=build/korvel uci" --option "hand:Use NNUE=false" \\
        --engine "ethereal=/usr/games/ethereal-chess"

Prints a line per position and the medians, side by side.
"""

import argparse
import shlex
import statistics
import subprocess
import sys
import time


class Engine:
    def __init__(self, name, command, options):
        self.name = name
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok", 10)
        self.send("setoption name Threads value 1")
        for name_value in options:
            option, value = name_value.split("=", 1)
            self.send("setoption name %s value %s" % (option, value))
        self.send("isready")
        self.wait_for("readyok", 30)

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_for(self, start, seconds):
        deadline = time.time() + seconds
        lines = []
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("%s ended" % self.name)
            lines.append(line.strip())
            if line.startswith(start):
                return lines
        raise RuntimeError("%s said no %s" % (self.name, start))

    def search(self, fen, movetime):
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("isready")
        self.wait_for("readyok", 30)
        self.send("go movetime %d" % movetime)
        depth, nps = 0, 0
        for line in self.wait_for("bestmove", movetime / 1000.0 * 5 + 10):
            words = line.split()
            if not words or words[0] != "info" or "depth" not in words:
                continue
            value = lambda key: int(words[words.index(key) + 1]) if key in words else None
            if value("depth") is None or "multipv" in words and value("multipv") != 1:
                continue
            depth = value("depth")
            if value("nps"):
                nps = value("nps")
            elif value("nodes") and value("time"):
                nps = value("nodes") * 1000 // max(1, value("time"))
        return depth, nps

    def quit(self):
        self.send("quit")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", action="append", required=True, metavar="NAME=COMMAND")
    ap.add_argument("--option", action="append", default=[], metavar="NAME:OPTION=VALUE")
    ap.add_argument("--fens", required=True)
    ap.add_argument("--movetime", type=int, default=2000)
    args = ap.parse_args()

    with open(args.fens) as f:
        fens = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    engines = []
    for entry in args.engine:
        name, command = entry.split("=", 1)
        options = [o.split(":", 1)[1] for o in args.option if o.split(":", 1)[0] == name]
        engines.append(Engine(name, command, options))
    results = {e.name: [] for e in engines}
    print("position " + "".join("%22s" % ("%s depth/knps" % e.name) for e in engines), flush=True)
    for n, fen in enumerate(fens, 1):
        row = []
        for e in engines:
            depth, nps = e.search(fen, args.movetime)
            results[e.name].append((depth, nps))
            row.append("%22s" % ("%d / %d" % (depth, nps // 1000)))
        print("%8d " % n + "".join(row), flush=True)
    print("median   " + "".join("%22s" % ("%.1f / %d" % (statistics.median(d for d, _ in results[e.name]),
                                                       statistics.median(v for _, v in results[e.name]) // 1000))
                                 for e in engines))
    for e in engines:
        e.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
