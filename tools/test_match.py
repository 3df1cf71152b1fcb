#!/usr/bin/env python3
"""Checks that the referee (match.py) sees every kind of fault: it plays
matches between small stand-in engines, over both protocols, that misbehave
on purpose; and checks its Elo and SPRT arithmetic against figures worked
out by hand.

    python3 tools/test_match.py        (prints "N passed, N failed")
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import match  # noqa: E402

# A stand-in engine over the xboard protocol. Its one argument says how it
# misbehaves on its third move: good, illegal, crash, hang, slow, error,
# claim (a false result claim), or oldstyle (good, moves as "N. ... MOVE"),
# san (good, moves in algebraic notation); or at its start: late (answers
# protover after a second, then answers every ping twice, as some engines
# do), silent (says nothing at all the first time it is started), v1 (knows
# no protover: no features, moves without usermove, no ping).
STAND_IN = r'''
import os, sys, time
sys.path.insert(0, %(here)r)
from chessrules import Position
mode = sys.argv[1]
pos = Position()
playing = False
moves = 0

def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()

if mode == "silent":
    marker = os.path.join(os.path.dirname(os.path.abspath(__file__)), "silent.started")
    if not os.path.exists(marker):
        open(marker, "w").close()
        for line in sys.stdin:
            pass
        sys.exit(0)

def move_now():
    global pos, moves
    moves += 1
    if moves == 3:
        if mode == "illegal":
            say("move a1a5")
            return
        if mode == "crash":
            sys.exit(3)
        if mode == "hang":
            time.sleep(60)
        if mode == "slow":
            time.sleep(1.5)
        if mode == "error":
            say("Error (unknown command): usermove")
        if mode == "claim":
            say("1-0 {White mates}")
    m = pos.legal_moves()[0]
    text = pos.san(m) if mode == "san" else pos.coordinate(m)
    number = pos.fullmove
    pos = pos.play(m)
    say(("%%d. ... %%s" %% (number, text)) if mode == "oldstyle" else "move " + text)

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd = words[0]
    if cmd == "protover" and mode == "v1":
        say("Error (unknown command): protover")
    elif cmd == "protover":
        if mode == "late":
            time.sleep(1.0)
        say('feature ping=1 usermove=1 myname="Stand-in %%s" done=1' %% mode)
    elif cmd == "ping":
        say("pong " + words[1])
        if mode == "late":
            say("pong " + words[1])
    elif cmd == "new":
        pos, playing, moves = Position(), False, 0
    elif cmd == "force":
        playing = False
    elif cmd == "go":
        playing = True
        move_now()
    elif cmd == "usermove" or pos.parse_coordinate(cmd) is not None:
        text = words[1] if cmd == "usermove" else cmd
        m = pos.parse_coordinate(text)
        if m is None:
            say("Illegal move: " + text)
            continue
        pos = pos.play(m)
        if playing:
            move_now()
    elif cmd == "quit":
        break
'''

# A stand-in engine over UCI; its argument says how it misbehaves: good,
# illegal, crash, hang, slow (on its third move), malformed (a bestmove
# that is no move), nouciok, noreadyok, or option (misbehaves unless it was
# given Style=sharp and one thread).
STAND_IN_UCI = r'''
import sys, time
sys.path.insert(0, %(here)r)
from chessrules import Position
mode = sys.argv[1]
moves = 0
options = {}

def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd = words[0]
    if cmd == "uci":
        say("id name UCI stand-in %%s" %% mode)
        say("option name Style type combo default calm var calm var sharp")
        say("option name Threads type spin default 2 min 1 max 8")
        if mode != "nouciok":
            say("uciok")
    elif cmd == "setoption":
        options[words[2]] = words[4]
    elif cmd == "isready":
        if mode != "noreadyok":
            say("readyok")
    elif cmd == "ucinewgame":
        moves = 0
    elif cmd == "position":
        pos = Position()
        for text in words[3:]:
            pos = pos.play(pos.parse_coordinate(text))
    elif cmd == "go":
        moves += 1
        m = pos.legal_moves()[0]
        after = pos.play(m)
        reply = after.legal_moves()
        say("info depth 1 score cp 0 pv " + pos.coordinate(m))
        best = "bestmove " + pos.coordinate(m) + (" ponder " + after.coordinate(reply[0]) if reply else "")
        if moves == 3:
            if mode == "illegal":
                best = "bestmove a1a5"
            if mode == "crash":
                sys.exit(3)
            if mode == "hang":
                time.sleep(60)
            if mode == "slow":
                time.sleep(1.5)
            if mode == "malformed" or (mode == "option" and options != {"Style": "sharp", "Threads": "1"}):
                best = "bestmove " + pos.san(m)
        say(best)
    elif cmd == "quit":
        break
'''


def faults(illegal=0, crash=0, hang=0, forfeit=0, protocol=0):
    return ("%d illegal moves, %d crashes, %d hangs, %d time forfeits, %d protocol errors"
            % (illegal, crash, hang, forfeit, protocol)).replace(" 1 crashes", " 1 crash")


CLEAN = faults()

# (protocol, mode of the engine under test, time control, further arguments,
#  expected fault line of the engine under test, text the report must hold).
# Its opponent is the good xboard stand-in.
CASES = [
    ("xboard", "good", "20+0", [], CLEAN, None),
    ("xboard", "oldstyle", "20+0", [], CLEAN, None),
    ("xboard", "san", "20+0", [], CLEAN, None),
    ("xboard", "illegal", "20+0", [], faults(illegal=2), None),
    ("xboard", "crash", "20+0", [], faults(crash=2), None),
    ("xboard", "hang", "1+0", [], faults(hang=2), None),
    ("xboard", "slow", "1+0", [], faults(forfeit=2), None),
    ("xboard", "error", "20+0", [], faults(protocol=2), None),
    ("xboard", "claim", "20+0", [], faults(protocol=2), None),
    # Taken for version 1 at first; its late features (name, ping) are
    # still taken, and its second pongs are no fault.
    ("xboard", "late", "20+0", ["--startup", "0.5"], CLEAN, "Stand-in late: 0 wins, 2 draws"),
    ("xboard", "silent", "20+0", ["--startup", "0.5"], CLEAN, "said nothing within 0.5 s of protover 2"),
    ("xboard", "v1", "20+0", ["--startup", "0.5"], CLEAN, "engine: 0 wins, 2 draws"),
    ("uci", "good", "20+0", [], CLEAN, None),
    ("uci", "illegal", "20+0", [], faults(illegal=2), None),
    ("uci", "crash", "20+0", [], faults(crash=2), None),
    ("uci", "hang", "1+0", [], faults(hang=2), None),
    ("uci", "slow", "1+0", [], faults(forfeit=2), None),
    ("uci", "malformed", "20+0", [], faults(protocol=2), "malformed bestmove: bestmove"),
    ("uci", "nouciok", "20+0", ["--startup", "0.5"], faults(protocol=2), "no uciok within 0.5 s"),
    ("uci", "noreadyok", "20+0", [], faults(protocol=2), "no readyok within 1 s"),
    ("uci", "option", "20+0", ["--engine-option", "Style=sharp"], CLEAN, None),
    ("uci", "option", "20+0", ["--engine-option", "Style=calm"], faults(protocol=2), None),
]


def run_match(work, engine, opponent, args):
    cmd = [sys.executable, os.path.join(HERE, "match.py"), "--engine", engine, "--opponent", opponent,
           "--hang", "1", "--pgn", os.path.join(work, "games.pgn")] + args
    if os.path.exists(os.path.join(work, "games.pgn")):
        os.remove(os.path.join(work, "games.pgn"))
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    return run, run.stdout + run.stderr


def check_case(work, scripts, case):
    protocol, mode, tc, extra, expected, must_hold = case
    name = ("UCI stand-in " if protocol == "uci" else "Stand-in ") + mode if mode != "v1" else "engine"
    good = "%s %s good" % (sys.executable, scripts["xboard"])
    run, report = run_match(work, "%s %s %s" % (sys.executable, scripts[protocol], mode), good,
                            ["--engine-proto", protocol, "--games", "2", "--tc", tc] + extra)
    line = re.search(r"^%s faults: (.*)$" % name, report, re.M)
    opponent = re.search(r"^Stand-in good faults: (.*)$", report, re.M)
    want_status = 0 if expected == CLEAN else 1
    ok = (line and line.group(1) == expected and opponent and opponent.group(1) == CLEAN
          and run.returncode == want_status and (must_hold is None or must_hold in report))
    if ok and mode == "good":
        # Two finished games in the PGN file, with their moves.
        with open(os.path.join(work, "games.pgn")) as f:
            pgn = f.read()
        ok = pgn.count("[Event ") == 2 and "1. e4 e5 2. Nf3 Nc6" in pgn
    if not ok:
        print("case %s %s: expected '%s', exit %d%s; the referee said:\n%s" % (
            protocol, mode, expected, want_status, ", and '%s'" % must_hold if must_hold else "", report))
    return bool(ok)


def check_sprt_stops(work, scripts):
    """An opponent (over UCI) that loses every game: with elo1 = 400 the
    log-likelihood ratio grows by ln(s1 / s0) = 0.598 a game and crosses
    2.94 after the fifth, where the match stops."""
    run, report = run_match(work, "%s %s good" % (sys.executable, scripts["xboard"]),
                            "%s %s illegal" % (sys.executable, scripts["uci"]),
                            ["--opponent-proto", "uci", "--games", "20", "--tc", "20+0", "--sprt", "0,400"])
    ok = (run.returncode == 0 and re.search(r"^game 5:", report, re.M) and not re.search(r"^game 6:", report, re.M)
          and "LLR 2.99 (-2.94, 2.94) after 5-0-0" in report
          and "SPRT elo0=0 elo1=400: LLR 2.99 (-2.94, 2.94), H1 accepted" in report
          and "score 100.0% of 5 games, Elo difference +inf\n" in report)
    if not ok:
        print("sprt: expected a stop after game 5 with H1 accepted; the referee said:\n" + report)
    return bool(ok)


def check_score_maths():
    """Elo and its 95% error bar, and the log-likelihood ratio, against
    figures worked out by hand."""
    failures = []
    # 60-20-20: s = 0.7, var = 0.16, se = 0.04, Elo(0.7) = 147.19,
    # Elo(0.7 +/- 1.96 se) = 218.25 and 86.23: half the width 66.01.
    # 10-0-10: s = 0.5, var = 0.25, se = 0.1118, Elo(0.5 + 0.2191) = 163.32.
    for wdl, want in [((60, 20, 20), (147.19, 66.01)), ((10, 0, 10), (0.0, 163.32)), ((0, 10, 0), (0.0, 0.0))]:
        got = match.elo_estimate(*wdl)
        if abs(got[0] - want[0]) > 0.01 or abs(got[1] - want[1]) > 0.01:
            failures.append("Elo of %s: %s, not %s" % (wdl, got, want))
    # All wins (losses): the fitted probabilities put all they can on the
    # win (loss), so LLR = n ln(s1/s0) (n ln((1-s1)/(1-s0))). For 300-500-200
    # a grid of 200000 draw probabilities under each hypothesis gives 4.9404
    # (the normal approximation n (s1-s0)(2s-s0-s1) / (2 var) says 5.03).
    for wdl, elos, want, tolerance in [((5, 0, 0), (0, 400), 2.9892, 0.001), ((0, 0, 5), (0, 400), -8.5237, 0.001),
                                       ((300, 500, 200), (0, 10), 4.9404, 0.001), ((0, 0, 0), (0, 10), 0.0, 0.0)]:
        got = match.sprt_llr(*(wdl + elos))
        if abs(got - want) > tolerance:
            failures.append("LLR of %s for %s: %.4f, not %.4f" % (wdl, elos, got, want))
    for text in failures:
        print("score maths: " + text)
    return not failures


def main():
    work = tempfile.mkdtemp(prefix="test_match.")
    scripts = {"xboard": os.path.join(work, "stand_in.py"), "uci": os.path.join(work, "stand_in_uci.py")}
    for protocol, source in (("xboard", STAND_IN), ("uci", STAND_IN_UCI)):
        with open(scripts[protocol], "w") as f:
            f.write(source % {"here": HERE})
    results = [check_score_maths()]
    try:
        results += [check_case(work, scripts, case) for case in CASES]
        results.append(check_sprt_stops(work, scripts))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    passed = sum(1 for r in results if r)
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
