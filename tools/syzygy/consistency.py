#!/usr/bin/env python3
"""Does a UCI engine with endgame tables keep the tables' result?

    tools/syzygy/consistency.py --engine "build/korvel uci" --tables ../shared/syzygy
    tools/syzygy/consistency.py --engine /usr/games/stockfish --tables ../shared/syzygy --positions 10

Random positions of every table of the folder (korvel_tbcheck --print: both
sides to move, fifty-move counts near the limit among them) are given to
the engine one by one (`go movetime`); korvel_tbcheck --judge then tells
what the tables say of each position and of the move the engine chose,
the fifty-move count included. A move that gives away a win the count
still allows, or loses a position that can be held (a cursed win or a
blessed loss included), is a fault; so is a score of the wrong kind: a win
not shown as one (a mate or at least MIN_WIN centipawns), a draw shown
beyond DRAW_BAND, a cursed win below a draw or a blessed loss above one.
Prints one line per fault and a summary per result; exit status 1 when
there was a fault.
"""
import argparse
import os
import shlex
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIN_WIN = 500    # centipawns: a proven win shows at least this, or a mate
DRAW_BAND = 100  # a draw (a cursed win, a blessed loss) within this of 0
NAMES = {-2: "loss", -1: "blessed loss", 0: "draw", 1: "cursed win", 2: "win"}


class Engine:
    def __init__(self, command, options):
        self.proc = subprocess.Popen(shlex.split(command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))
        self.send("isready")
        self.wait_for("readyok")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word, seen=None):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            if seen is not None:
                seen.append(line.strip())
            if line.split()[:1] == [word]:
                return line.strip()
        raise RuntimeError("no %s within 60 s" % word)

    def think(self, fen, movetime):
        self.send("position fen " + fen)
        self.send("go movetime %d" % movetime)
        lines = []
        best = self.wait_for("bestmove", lines)
        score, tbhits = None, False
        for line in lines:
            words = line.split()
            if words[:1] != ["info"] or "score" not in words:
                continue
            at = words.index("score")
            if words[at + 2:at + 3] and words[at + 2] in ("lowerbound", "upperbound"):
                continue
            score = (words[at + 1], int(words[at + 2]))
            if "tbhits" in words and int(words[words.index("tbhits") + 1]) > 0:
                tbhits = True
        return best.split()[1], score, tbhits

    def quit(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def score_fits(result, score):
    """True when the engine's last score is of the kind the result wants."""
    if score is None:
        return False
    kind, value = score
    if kind == "mate":
        return (result == 2 and value > 0) or (result == -2 and value < 0)
    if result == 2:
        return value >= MIN_WIN
    if result == -2:
        return value <= -MIN_WIN
    if result == 1:
        return 0 <= value < DRAW_BAND
    if result == -1:
        return -DRAW_BAND < value <= 0
    return abs(value) < DRAW_BAND


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", required=True, help="command line of a UCI engine")
    ap.add_argument("--tables", required=True, help="the folder of the tables (given to the engine as SyzygyPath)")
    ap.add_argument("--positions", type=int, default=25, help="positions per table (default 25)")
    ap.add_argument("--seed", type=int, default=2027)
    ap.add_argument("--movetime", type=int, default=200, help="milliseconds a position (default 200)")
    ap.add_argument("--option", action="append", default=[], metavar="NAME=VALUE", help="a further UCI option")
    ap.add_argument("--tbcheck", default=os.path.join(HERE, "..", "..", "build", "korvel_tbcheck"))
    args = ap.parse_args()

    tables = os.path.abspath(args.tables)
    printed = subprocess.run([args.tbcheck, tables, "--print", "--positions", str(args.positions),
                              "--seed", str(args.seed)], capture_output=True, text=True, check=True)
    fens = [line for line in printed.stdout.splitlines() if line.strip()]
    options = [("SyzygyPath", tables)] + [tuple(o.split("=", 1)) for o in args.option]
    engine = Engine(args.engine, options)
    moves = []
    started = time.monotonic()
    try:
        for fen in fens:
            moves.append(engine.think(fen, args.movetime))
    finally:
        engine.quit()
    judged = subprocess.run([args.tbcheck, tables, "--judge"], input="".join(
        "%s;%s\n" % (fen, move) for fen, (move, _, _) in zip(fens, moves)), capture_output=True, text=True,
        check=True).stdout.splitlines()

    by_result = {r: [0, 0, 0, 0] for r in NAMES}  # positions, result given away, score of the wrong kind, tbhits
    faults = unanswered = 0
    for fen, (move, score, tbhits), verdict in zip(fens, moves, judged):
        if verdict == "?":
            unanswered += 1
            print("not judged: %s; %s" % (fen, move))
            continue
        result, kept = (int(w) for w in verdict.split())
        counts = by_result[result]
        counts[0] += 1
        counts[3] += tbhits
        lost = kept < result
        wrong = not score_fits(result, score)
        counts[1] += lost
        counts[2] += wrong
        if lost or wrong:
            faults += 1
            print("%s: %s; %s leads to a %s, score %s" % (
                NAMES[result], fen, move, NAMES[kept], " ".join(map(str, score)) if score else "none"))
    print("%s: %d positions at %d ms in %.0f s" % (args.engine, len(fens), args.movetime, time.monotonic() - started))
    for result in sorted(NAMES, reverse=True):
        n, lost, wrong, hits = by_result[result]
        if n:
            print("  %-12s %5d positions: %d results given away, %d scores of the wrong kind, tbhits in %d" % (
                NAMES[result], n, lost, wrong, hits))
    if unanswered:
        print("  %d positions the tables could not judge" % unanswered)
    return 1 if faults or unanswered else 0


if __name__ == "__main__":
    sys.exit(main())
