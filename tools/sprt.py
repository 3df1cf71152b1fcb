#!/usr/bin/env python3
"""Several referees at a time (tools/match.py), one sequential test over all their games.

    tools/sprt.py --concurrency 2 --sprt 0,5 --games 2000 --pgn DATA/test.pgn -- \\
        --engine "build/korvel uci" --engine-proto uci \\
        --opponent "base/korvel uci" --opponent-proto uci --tc 10+0.1 --adjudicate

Everything after `--` goes to each match.py as it stands; each one plays
its share of the games from its own opening (--first-opening), into its
own PGN file (PGN.1, PGN.2, ...). The engine under test plays White in the
odd games of each referee, as match.py has it. The totals, the Elo
estimate and the log-likelihood ratio are printed after every game; once
the test decides, or every referee is done, the referees are stopped and
the summary printed, with every game that ended by an engine's fault
(crash, illegal move, time forfeit, silence). Each referee's own report is
kept in PGN.N.log. Exit status 1 when there was such a game.
"""

import argparse
import os
import re
import selectors
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from match import SPRT_BOUND, elo_estimate, format_elo, sprt_llr  # noqa: E402

GAME_LINE = re.compile(r"^game (\d+): .* (1-0|0-1|1/2-1/2|\*) \{(.*)\}")
# Endings that are some engine's fault, not chess.
IRREGULAR = re.compile(r"crashed|does not move|forfeits|illegal|died|does not answer|protocol")


def main():
    if "--" not in sys.argv:
        print("usage: sprt.py [options] -- MATCH.PY ARGUMENTS", file=sys.stderr)
        return 2
    cut = sys.argv.index("--")
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--concurrency", type=int, default=2)
    ap.add_argument("--games", type=int, default=1000, help="games in all")
    ap.add_argument("--sprt", default=None, metavar="ELO0,ELO1")
    ap.add_argument("--pgn", default="sprt.pgn")
    ap.add_argument("--opening-step", type=int, default=4,
                    help="openings between the referees' first ones (default 4)")
    ap.add_argument("--first-opening", type=int, default=0, help="the first referee's first opening")
    args = ap.parse_args(sys.argv[1:cut])
    rest = sys.argv[cut + 1:]
    bounds = tuple(float(x) for x in args.sprt.split(",")) if args.sprt else None
    here = os.path.dirname(os.path.abspath(__file__))
    per = (args.games + args.concurrency - 1) // args.concurrency
    per += per % 2
    referees = []
    for k in range(args.concurrency):
        out = open("%s.%d.log" % (args.pgn, k + 1), "w")
        cmd = [sys.executable, os.path.join(here, "match.py"), *rest, "--games", str(per),
               "--first-opening", str(args.first_opening + k * args.opening_step), "--pgn", "%s.%d" % (args.pgn, k + 1)]
        referees.append((subprocess.Popen(cmd, stdout=subprocess.PIPE, start_new_session=True), out))
    score = {"win": 0, "draw": 0, "loss": 0}
    verdict = "no decision"
    llr = 0.0
    irregular = []
    pending = {}
    sel = selectors.DefaultSelector()
    for p, out in referees:
        sel.register(p.stdout, selectors.EVENT_READ, (p, out))
    open_streams = len(referees)
    started = time.monotonic()

    class Stopped(Exception):
        pass

    def stop(signum, frame):
        raise Stopped()

    # Stopped by hand (kill, ^C): the referees are stopped, the totals printed.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while open_streams and verdict == "no decision":
        try:
            ready = sel.select()
        except Stopped:
            verdict = "stopped before a decision"
            break
        lines = []
        for key, _ in ready:
            p, out = key.data
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                sel.unregister(p.stdout)
                open_streams -= 1
                continue
            out.write(chunk.decode(errors="replace"))
            out.flush()
            # A referee's line may arrive in pieces: only whole lines count.
            pending[p.pid] = pending.get(p.pid, b"") + chunk
            *whole, pending[p.pid] = pending[p.pid].split(b"\n")
            lines += [w.decode(errors="replace") for w in whole]
        for line in lines:
            if verdict != "no decision":
                break  # games that end after the decision do not count
            m = GAME_LINE.match(line)
            if not m:
                continue
            number, result = int(m.group(1)), m.group(2)
            if IRREGULAR.search(m.group(3)):
                irregular.append(line.strip())
            if result == "*":
                continue
            korvel_white = number % 2 == 1
            if result == "1/2-1/2":
                score["draw"] += 1
            elif (result == "1-0") == korvel_white:
                score["win"] += 1
            else:
                score["loss"] += 1
            w, d, l = score["win"], score["draw"], score["loss"]
            text = "%d games: +%d =%d -%d" % (w + d + l, w, d, l)
            est = elo_estimate(w, d, l)
            if est:
                text += ", Elo %s +/- %s" % (format_elo(est[0]), "%.1f" % est[1])
            if bounds:
                llr = sprt_llr(w, d, l, *bounds)
                text += ", LLR %.2f (%.2f, %.2f)" % (llr, -SPRT_BOUND, SPRT_BOUND)
                if llr >= SPRT_BOUND:
                    verdict = "H1 accepted"
                elif llr <= -SPRT_BOUND:
                    verdict = "H0 accepted"
            print(text, flush=True)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    for p, out in referees:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGTERM)
    for p, out in referees:
        try:
            rest_out = p.communicate(timeout=30)[0] or b""
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            rest_out = p.communicate()[0] or b""
        out.write(rest_out.decode(errors="replace"))
        out.close()
        if p.returncode == 1:
            irregular.append("a referee reported a fault of the engine under test")
    w, d, l = score["win"], score["draw"], score["loss"]
    print()
    print("%d games in %.0f s: +%d =%d -%d" % (w + d + l, time.monotonic() - started, w, d, l))
    est = elo_estimate(w, d, l)
    if est:
        print("Elo difference %s +/- %s (95%%)" % (format_elo(est[0]), "%.1f" % est[1]))
    if bounds:
        print("SPRT elo0=%g elo1=%g: LLR %.2f (%.2f, %.2f), %s" % (bounds[0], bounds[1], llr, -SPRT_BOUND,
                                                                  SPRT_BOUND, verdict))
    for line in irregular:
        print("irregular: " + line)
    print("referees' reports in %s.N.log" % args.pgn)
    return 1 if irregular else 0


if __name__ == "__main__":
    sys.exit(main())
