#!/usr/bin/env python3
"""The depth and speed each UCI engine reached in the games of a match.

Reads the protocol log that tools/match.py writes with --log, and for
each side (engine, opponent) takes the last `info ... depth` line before
each `bestmove`: the moves searched, the mean and median depth, and the
mean nodes per second of those lines, and the mean time from `go` to
`bestmove` (the engine's own thinking, as the referee's clock saw it).
Book moves and moves without a thinking line count for nothing.

    tools/match.py ... --log DATA/games.log
    tools/game_depth.py DATA/games.log
"""

import re
import statistics
import sys

LINE = re.compile(r"^(\S+) (engine|opponent) ([<>]) (.*)$")


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    last = {}
    depths = {"engine": [], "opponent": []}
    speeds = {"engine": [], "opponent": []}
    thinking = {"engine": [], "opponent": []}
    sent = {}
    for path in sys.argv[1:]:
        with open(path, errors="replace") as f:
            for line in f:
                m = LINE.match(line)
                if not m:
                    continue
                stamp, side, direction, text = m.groups()
                words = text.split()
                if direction == "<":
                    if words[:1] == ["go"]:
                        sent[side] = float(stamp)
                    continue
                if words[:1] == ["info"] and "depth" in words and "score" in words:
                    last[side] = words
                elif words[:1] == ["bestmove"]:
                    info = last.pop(side, None)
                    started = sent.pop(side, None)
                    if not info:
                        continue
                    depths[side].append(int(info[info.index("depth") + 1]))
                    if "nps" in info:
                        speeds[side].append(int(info[info.index("nps") + 1]))
                    if started is not None:
                        thinking[side].append(float(stamp) - started)
                elif words[:1] == ["readyok"] or words[:1] == ["uciok"]:
                    last.pop(side, None)
    for side in ("engine", "opponent"):
        d = depths[side]
        if not d:
            print("%-8s no searched moves" % side)
            continue
        nps = statistics.mean(speeds[side]) / 1000 if speeds[side] else 0
        think = statistics.mean(thinking[side]) if thinking[side] else 0
        print("%-8s %5d moves: depth mean %.1f, median %.0f; %.0f thousand nodes a second; %.3f s a move" % (
            side, len(d), statistics.mean(d), statistics.median(d), nps, think))
    return 0


if __name__ == "__main__":
    sys.exit(main())
