#!/usr/bin/env python3
"""Checks that the referee (match.py) sees every kind of fault: it plays
matches between small stand-in engines that misbehave on purpose.

    python3 tools/test_match.py        (prints "N passed, N failed")
"""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# A stand-in engine over the front-end protocol. Its one argument says how
# it misbehaves on its third move: good, illegal, crash, hang, slow, error,
# claim (a false result claim), or oldstyle (good, moves as "N. ... MOVE").
STAND_IN = r'''
import sys, time
sys.path.insert(0, %(here)r)
from chessrules import Position
mode = sys.argv[1]
pos = Position()
playing = False
moves = 0

def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()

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
    text = pos.coordinate(m)
    number = pos.fullmove
    pos = pos.play(m)
    say(("%%d. ... %%s" %% (number, text)) if mode == "oldstyle" else "move " + text)

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    cmd = words[0]
    if cmd == "protover":
        say('feature ping=1 usermove=1 myname="Stand-in %%s" done=1' %% mode)
    elif cmd == "ping":
        say("pong " + words[1])
    elif cmd == "new":
        pos, playing, moves = Position(), False, 0
    elif cmd == "force":
        playing = False
    elif cmd == "go":
        playing = True
        move_now()
    elif cmd == "usermove":
        m = pos.parse_coordinate(words[1])
        if m is None:
            say("Illegal move: " + words[1])
            continue
        pos = pos.play(m)
        if playing:
            move_now()
    elif cmd == "quit":
        break
'''

# (engine mode, time control, expected fault line of the engine under test)
CASES = [
    ("good", "20+0", "0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"),
    ("oldstyle", "20+0", "0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"),
    ("illegal", "20+0", "2 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"),
    ("crash", "20+0", "0 illegal moves, 2 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"),
    ("hang", "1+0", "0 illegal moves, 0 crashes, 2 hangs, 0 time forfeits, 0 protocol errors"),
    ("slow", "1+0", "0 illegal moves, 0 crashes, 0 hangs, 2 time forfeits, 0 protocol errors"),
    ("error", "20+0", "0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 2 protocol errors"),
    ("claim", "20+0", "0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 2 protocol errors"),
]


def main():
    work = tempfile.mkdtemp(prefix="test_match.")
    script = os.path.join(work, "stand_in.py")
    with open(script, "w") as f:
        f.write(STAND_IN % {"here": HERE})
    passed = failed = 0
    for mode, tc, expected in CASES:
        cmd = [sys.executable, os.path.join(HERE, "match.py"),
               "--engine", "%s %s %s" % (sys.executable, script, mode),
               "--opponent", "%s %s good" % (sys.executable, script),
               "--games", "2", "--tc", tc, "--hang", "1", "--pgn", os.path.join(work, mode + ".pgn")]
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        report = run.stdout + run.stderr
        line = re.search(r"^Stand-in %s faults: (.*)$" % mode, report, re.M)
        opponent = re.search(r"^Stand-in good faults: (.*)$", report, re.M)
        clean = "0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"
        want_status = 0 if expected == clean else 1
        ok = (line and line.group(1) == expected and opponent and opponent.group(1) == clean
              and run.returncode == want_status)
        if mode == "good" and ok:
            # Two finished games in the PGN file, with their moves.
            with open(os.path.join(work, mode + ".pgn")) as f:
                pgn = f.read()
            ok = pgn.count("[Event ") == 2 and "1. e4 e5 2. Nf3 Nc6" in pgn
        if ok:
            passed += 1
        else:
            failed += 1
            print("case %s: expected '%s', exit %d; the referee said:\n%s" % (mode, expected, want_status, report))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
