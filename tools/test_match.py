#!/usr/bin/env python3
"""Checks that the referee (match.py) sees every kind of fault: it plays
matches between small stand-in engines, over both protocols, that misbehave
on purpose; that it adjudicates the games whose stand-ins print scores that
agree, and only those; and checks its Elo and SPRT arithmetic against
figures worked out by hand, its reading of scores, and the game ends the
rules decide.

    python3 tools/test_match.py        (prints "N passed, N failed")
"""

import os
import re
import shlex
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
# A second argument gives the thinking it prints before its moves: scores
# for its first, second, ... move, cycled, separated by "/"; each a list of
# thinking lines' scores separated by ",", or empty for no thinking.
STAND_IN = r'''
import os, sys, time
sys.path.insert(0, %(here)r)
from chessrules import Position
mode = sys.argv[1]
thinking = sys.argv[2].split("/") if len(sys.argv) > 2 else [""]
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
    scores = thinking[(moves - 1) %% len(thinking)]
    for depth, score in enumerate(s for s in scores.split(",") if s):
        say("%%d %%s %%d %%d %%s" %% (depth + 1, score, depth, 100 * (depth + 1), pos.coordinate(m)))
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
    elif cmd == "updatebook":
        if mode == "bookdie":
            break
        say("%%d moves added to book" %% moves)
    elif cmd == "quit":
        break
'''

# A stand-in engine over UCI; its argument says how it misbehaves: good,
# illegal, crash, hang, slow (on its third move), malformed (a bestmove
# that is no move), nouciok, noreadyok, or option (misbehaves unless it was
# given Style=sharp and one thread); castles (good, castles when it can),
# kingstep (castles when it can, written as the king's own step, e1g1, which
# in Chess960 is no castling). A second argument replaces its score
# "cp 0" in every move's info line (e.g. "mate 3").
STAND_IN_UCI = r'''
import sys, time
sys.path.insert(0, %(here)r)
from chessrules import Position
mode = sys.argv[1]
score = sys.argv[2] if len(sys.argv) > 2 else "cp 0"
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
        say("option name UCI_Chess960 type check default false")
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
        chess960 = options.get("UCI_Chess960") == "true"
        rest = words[words.index("moves") + 1:] if "moves" in words else []
        if words[1] == "fen":
            end = words.index("moves") if "moves" in words else len(words)
            pos = Position(" ".join(words[2:end]), chess960=chess960)
        else:
            pos = Position(chess960=chess960)
        for text in rest:
            pos = pos.play(pos.parse_coordinate(text))
    elif cmd == "go":
        moves += 1
        legal = pos.legal_moves()
        castles, clearing = [], []
        if mode in ("castles", "kingstep"):
            # Castling first, else a piece off the back rank to make room.
            castles = [m for m in legal if pos.is_castling(m)]
            clearing = [m for m in legal if m[0] // 8 in (0, 7) and m[1] // 8 not in (0, 7)
                        and pos.board[m[0]] not in "KkRr"]
        m = (castles or clearing or legal)[0]
        if castles and mode == "kingstep":
            king_side = m[1] > m[0]
            say("bestmove %%s%%s" %% (pos.coordinate(m)[:2], "abcdefgh"[6 if king_side else 2] + pos.coordinate(m)[3]))
            continue
        after = pos.play(m)
        reply = after.legal_moves()
        say("info depth 1 score " + score + " pv " + pos.coordinate(m))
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


WON = ("1-0 {White wins by adjudication}", "0-1 {Black wins by adjudication}")
LOST = WON[::-1]
DRAWN = ("1/2-1/2 {Draw by adjudication}",) * 2

# Adjudication between stand-ins given their thinking: (engine under test,
# "uci:" before a UCI score; the xboard opponent's thinking; further
# arguments; None when no game may be adjudicated, else the engine's
# results of its game as White and as Black and the plies each lasts).
# Without adjudication each game is a threefold repetition after 67 plies;
# the opening line takes 4.
ADJUDICATIONS = [
    # The last thinking line before a move counts: 4 moves each.
    ("-1500,1500", "1500,-1500", ["--adjudicate"], (WON, 12)),
    ("500", "-500", ["--adjudicate", "--resign-score", "500", "--resign-moves", "2"], (WON, 8)),
    ("uci:mate 3", "-100003", ["--adjudicate"], (WON, 12)),
    ("uci:mate -2", "100002", ["--adjudicate"], (LOST, 12)),
    ("1500", "-1500", [], None),  # off unless asked for
    ("1000", "-999", ["--adjudicate"], None),  # one short of the resign score
    ("1500", "1500", ["--adjudicate"], None),  # both claim the win
    ("1500", "0", ["--adjudicate"], None),  # only one claims it
    ("", "-1500", ["--adjudicate"], None),  # no thinking at all
    ("1500/", "-1500", ["--adjudicate"], None),  # thinking every other move
    # Drawn once move 8 is played, or after 8 moves each from move 2 on.
    ("5", "-10", ["--adjudicate", "--draw-after", "8", "--draw-moves", "3"], (DRAWN, 16)),
    ("10", "-10", ["--adjudicate", "--draw-after", "2"], (DRAWN, 20)),
    ("11", "0", ["--adjudicate", "--draw-after", "2"], None),
]


def run_match(work, engine, opponent, args, cwd=None):
    cmd = [sys.executable, os.path.join(HERE, "match.py"), "--engine", engine, "--opponent", opponent,
           "--hang", "1", "--pgn", os.path.join(work, "games.pgn")] + args
    if os.path.exists(os.path.join(work, "games.pgn")):
        os.remove(os.path.join(work, "games.pgn"))
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120, cwd=cwd)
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


def check_adjudication(work, scripts, case):
    engine, opponent, extra, expected = case
    protocol, thinking = ("uci", engine[len("uci:"):]) if engine.startswith("uci:") else ("xboard", engine)
    run, report = run_match(work, "%s %s good %s" % (sys.executable, scripts[protocol], shlex.quote(thinking)),
                            "%s %s good %s" % (sys.executable, scripts["xboard"], shlex.quote(opponent)),
                            ["--engine-proto", protocol, "--games", "2", "--tc", "20+0"] + extra)
    fault_lines = re.findall(r"^.* faults: (.*)$", report, re.M)
    ok = run.returncode == 0 and fault_lines == [CLEAN, CLEAN]
    if expected is None:
        summary = "adjudicated: 0 of 2 games (0 wins, 0 draws, 0 losses)" if "--adjudicate" in extra else None
        ok = ok and "by adjudication" not in report and (summary in report if summary else "adjudicated" not in report)
    else:
        (as_white, as_black), plies = expected
        counts = {WON: (2, 0, 0), DRAWN: (0, 2, 0), LOST: (0, 0, 2)}[(as_white, as_black)]
        for number, end in ((1, as_white), (2, as_black)):
            ok = ok and re.search(r"^game %d: .* %s \(%d plies," % (number, re.escape(end), plies), report, re.M)
        ok = ok and "adjudicated: 2 of 2 games (%d wins, %d draws, %d losses)" % counts in report
        # The PGN ends each game with the reason as the result comment.
        with open(os.path.join(work, "games.pgn")) as f:
            endings = re.findall(r"^.*(\{.*\}) (\S+)$", f.read(), re.M)
        ok = ok and ["%s %s" % (result, reason) for reason, result in endings] == [as_white, as_black]
    if not ok:
        print("adjudication %s against %s %s: expected %s; the referee said:\n%s" % (
            engine, opponent, " ".join(extra), expected or "none", report))
    return bool(ok)


def check_relative_paths(work, scripts):
    """Engines given by paths relative to where the referee starts, as
    the README's build/korvel bookfile build/play/openings.kvb: the
    stand-in is found there, though the engines run in a folder of
    their own."""
    engine = "%s ./%s good" % (sys.executable, os.path.basename(scripts["xboard"]))
    run, report = run_match(work, engine, engine, ["--games", "2", "--tc", "20+0"], cwd=work)
    ok = run.returncode == 0 and re.findall(r"^.* faults: (.*)$", report, re.M) == [CLEAN, CLEAN]
    if not ok:
        print("relative paths: expected two clean games; the referee said:\n" + report)
    return ok


def check_option_paths(work):
    """Option values that are relative paths seen from where the referee
    starts (SyzygyPath=../syzygy, a list of folders joined by ':') reach
    the engine absolute, since it runs in a folder of its own; other values
    are left alone."""
    os.makedirs(os.path.join(work, "tb", "a"), exist_ok=True)
    os.makedirs(os.path.join(work, "tb", "b"), exist_ok=True)
    cases = [("tb/a", os.path.join(work, "tb", "a")),
             ("tb/a:tb/b", os.path.join(work, "tb", "a") + ":" + os.path.join(work, "tb", "b")),
             ("tb/a:tb/missing", "tb/a:tb/missing"),  # not every part is there: as given
             ("64", "64"), ("true", "true"), ("<empty>", "<empty>"),
             (os.path.join(work, "tb", "b"), os.path.join(work, "tb", "b"))]
    ok = True
    for value, expected in cases:
        got = match.option_value(value, work)
        if got != expected:
            print("option path %r: expected %r, got %r" % (value, expected, got))
            ok = False
    return ok


def check_chess960_rules():
    """Chess960 in the referee's rules: start positions by number, both
    forms of the castling field, castling as the king taking its rook, and
    its algebraic text."""
    failures = []
    for number, fen in ((0, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1"),
                        (518, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"),
                        (959, "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w CAca - 0 1")):
        if match.chess960_start(number) != fen:
            failures.append("start %d: %s, not %s" % (number, match.chess960_start(number), fen))
    # (FEN, X-FEN written back, a move, the position after it)
    cases = [
        ("4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w GEge - 0 1", "4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w KQkq - 0 1",
         "f1g1", "4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RRK1 b kq - 1 1"),
        ("4rkr1/pppppppp/8/8/8/8/PPPPPPPP/4RKR1 w KQkq - 0 1", None,
         "f1e1", "4rkr1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 b kq - 1 1"),
        ("1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR b HBhb - 0 1", "1r4kr/pppppppp/8/8/8/8/PPPPPPPP/1R4KR b KQkq - 0 1",
         "g8h8", "1r3rk1/pppppppp/8/8/8/8/PPPPPPPP/1R4KR w KQ - 1 2"),
        ("1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w GBgb - 0 1",
         "1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R2K1RR w GQgq - 0 1",
         "e1g1", "1r2k1rr/pppppppp/8/8/8/8/PPPPPPPP/1R3RKR b gq - 1 1"),
    ]
    for fen, xfen, text, after in cases:
        pos = match.Position(fen, chess960=True)
        if xfen and pos.fen() != xfen:
            failures.append("%s written %s, not %s" % (fen, pos.fen(), xfen))
        move = pos.parse_coordinate(text)
        if move is None or pos.play(move).fen() != after:
            failures.append("%s %s: %s, not %s" % (fen, text, move and pos.play(move).fen(), after))
            continue
        san = pos.san(move)
        if san not in ("O-O", "O-O-O") or pos.parse_san(san) != move:
            failures.append("%s %s: written %s" % (fen, text, san))
    # The king's own step is no castling in Chess960 (f1 to g1 takes the rook
    # there: that is castling), and standard chess keeps e1g1.
    pos = match.Position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", chess960=True)
    if pos.parse_coordinate("e1g1") is not None or pos.parse_coordinate("e1h1") is None:
        failures.append("Chess960 castling e1h1, not e1g1")
    pos = match.Position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1")
    if pos.parse_coordinate("e1g1") is None or pos.parse_coordinate("e1h1") is not None:
        failures.append("standard castling e1g1, not e1h1")
    for text in failures:
        print("chess960 rules: " + text)
    return not failures


def check_chess960_games(work, scripts):
    """Chess960 games over UCI: castling stand-ins play clean games from
    start positions in both FEN forms, and one that writes castling as the
    king's step is caught."""
    results = []
    opponent = "%s %s castles" % (sys.executable, scripts["uci"])
    # The kingstep stand-in gets to castle once, as White from the standard
    # start (e1g1); its other games end in repetitions first.
    for mode, expected in (("castles", CLEAN), ("kingstep", faults(illegal=1).replace("1 illegal moves", "1 illegal move"))):
        run, report = run_match(work, "%s %s %s" % (sys.executable, scripts["uci"], mode), opponent,
                                ["--engine-proto", "uci", "--opponent-proto", "uci", "--games", "4", "--tc", "20+0",
                                 "--chess960", "0,518"])
        line = re.search(r"^UCI stand-in %s faults: (.*)$" % mode, report, re.M)
        ok = line and line.group(1) == expected and (mode == "castles" or "plays an illegal move e1g1" in report)
        if ok and mode == "castles":
            with open(os.path.join(work, "games.pgn")) as f:
                pgn = f.read()
            ok = (pgn.count('[Variant "Chess960"]') == 4 and "O-O" in pgn and report.count("Chess960 #0") == 2
                  and '[FEN "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"]' in pgn)
        if not ok:
            print("chess960 games, %s: expected %s; the referee said:\n%s" % (mode, expected, report))
        results.append(bool(ok))
    return all(results)


def check_fen_starts(work, scripts):
    """Games from start positions of a file: the engine takes the side to
    move when asked, and the PGN carries the start and numbers its moves
    from the start's move number."""
    fens = os.path.join(work, "starts.fen")
    with open(fens, "w") as f:
        f.write("# a comment\n8/8/8/4k3/8/8/3K4/R7 b - - 0 40 ; KRvK, Black to move\n\n8/8/8/4k3/8/8/3K4/Q7 w - - 3 7\n")
    engine = "%s %s castles" % (sys.executable, scripts["uci"])
    opponent = "%s %s calm" % (sys.executable, scripts["uci"])
    run, report = run_match(work, engine, opponent, ["--engine-proto", "uci", "--opponent-proto", "uci", "--games", "2",
                                                     "--tc", "20+0", "--fens", fens, "--engine-side", "to-move"])
    games = re.findall(r"^game \d+: (.*) - (.*) \S+ \{.*\} \(\d+ plies, (.*)\)$", report, re.M)
    ok = run.returncode == 0 and games == [
        ("UCI stand-in calm", "UCI stand-in castles", "KRvK, Black to move"),
        ("UCI stand-in castles", "UCI stand-in calm", "8/8/8/4k3/8/8/3K4/Q7 w - - 3 7")]
    if ok:
        with open(os.path.join(work, "games.pgn")) as f:
            pgn = f.read()
        ok = ('[SetUp "1"]\n[FEN "8/8/8/4k3/8/8/3K4/R7 b - - 0 40"]' in pgn and "\n40... " in pgn
              and '[FEN "8/8/8/4k3/8/8/3K4/Q7 w - - 3 7"]' in pgn and "\n7. " in pgn)
    if not ok:
        print("FEN starts: expected two games from the file's starts; the referee said:\n" + report)
    return bool(ok)


def check_score_lines():
    """Scores read from thinking lines, with the lines that hold none."""
    cases = [
        (match.thinking_score, "  12    -35     104     88301      e2e4 e7e5", -35),
        (match.thinking_score, "9 100004 50 1200 d1h5 g7g6 h5e5", 100004),
        (match.thinking_score, "3. +20 7 450 Nf3", 20),
        (match.thinking_score, "5 -100002 3 900", -100002),
        (match.thinking_score, "12. ... e5", None),
        (match.thinking_score, "move e2e4", None),
        (match.thinking_score, "1 20 0", None),
        (match.info_score, "info depth 9 seldepth 14 score cp -35 nodes 8830 pv e2e4", -35),
        (match.info_score, "info depth 20 score mate 3 pv d1h5", 100003),
        (match.info_score, "info depth 20 score mate -2 pv a2a3", -100002),
        (match.info_score, "info depth 8 score cp 90 lowerbound nodes 100", None),
        (match.info_score, "info depth 8 score upperbound cp 90", None),
        (match.info_score, "info string score cp 500", None),
        (match.info_score, "info depth 7 multipv 1 score cp 12 pv g1f3", 12),
        (match.info_score, "info depth 7 multipv 2 score cp -40 pv b1c3", None),
        (match.info_score, "info nodes 500 nps 1000", None),
    ]
    failures = ["%s(%r): %r, not %r" % (f.__name__, line, f(line), want) for f, line, want in cases
                if f(line) != want]
    for text in failures:
        print("score lines: " + text)
    return not failures


def check_rule_endings():
    """Games the rules end, adjudication or not; mate goes first."""
    cases = [
        ("8/8/4k3/8/8/3BK3/8/8 w - - 0 60", ("1/2-1/2", "Insufficient material")),
        ("8/8/4k3/8/8/3NK3/8/8 b - - 0 60", ("1/2-1/2", "Insufficient material")),
        ("5bk1/8/8/8/8/8/8/2B1K3 w - - 0 60", ("1/2-1/2", "Insufficient material")),  # one colour
        ("2b1k3/8/8/8/8/8/8/2B1K3 w - - 0 60", None),
        ("6k1/8/8/8/8/8/8/1NN1K3 w - - 0 60", None),
        ("6k1/8/8/8/8/8/8/R3K3 w - - 99 60", None),
        ("6k1/8/8/8/8/8/8/R3K3 w - - 100 60", ("1/2-1/2", "Fifty-move rule")),
        ("R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80", ("1-0", "White mates")),
    ]
    failures = []
    for fen, want in cases:
        pos = match.Position(fen)
        got = match.decide(pos, [pos.repetition_key()])
        if got != want:
            failures.append("%s: %s, not %s" % (fen, got, want))
    for text in failures:
        print("rule endings: " + text)
    return not failures


def check_after_game_commands(work, scripts):
    """Commands sent after each game (the soak's updatebook) reach the
    engine and are waited for; an engine that dies of one is a crash and
    is started afresh. The resident set is printed after the games asked."""
    results = []
    for mode, expected, must_hold in (("good", CLEAN, "Stand-in good resident set after game 2: "),
                                      ("bookdie", faults(crash=2), "crash, game 2: ended after: updatebook")):
        good = "%s %s good" % (sys.executable, scripts["xboard"])
        run, report = run_match(work, "%s %s %s" % (sys.executable, scripts["xboard"], mode), good,
                                ["--games", "2", "--tc", "20+0", "--engine-after-game", "updatebook",
                                 "--memory-at", "2"])
        line = re.search(r"^Stand-in %s faults: (.*)$" % mode, report, re.M)
        ok = line and line.group(1) == expected and must_hold in report and re.search(r"^game 2:", report, re.M)
        if not ok:
            print("after-game commands, %s: expected %s and %r; the referee said:\n%s" % (
                mode, expected, must_hold, report))
        results.append(bool(ok))
    return all(results)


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


def check_sprt_referees(work, scripts):
    """tools/sprt.py with two referees at a time against an opponent that
    plays an illegal move every game: each referee's wins count for the
    engine under test (White in the odd games, Black in the even), the test
    with elo1 = 400 stops after five wins in all, and the illegal moves are
    named as irregular endings (exit status 1)."""
    cmd = [sys.executable, os.path.join(HERE, "sprt.py"), "--concurrency", "2", "--games", "40", "--sprt", "0,400",
           "--pgn", os.path.join(work, "pairs.pgn"), "--",
           "--engine", "%s %s good" % (sys.executable, scripts["xboard"]),
           "--opponent", "%s %s illegal" % (sys.executable, scripts["uci"]), "--opponent-proto", "uci",
           "--hang", "1", "--tc", "20+0"]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    report = run.stdout + run.stderr
    ok = (run.returncode == 1 and re.search(r"^5 games: \+5 =0 -0, .*LLR 2\.99", report, re.M)
          and "SPRT elo0=0 elo1=400: LLR 2.99 (-2.94, 2.94), H1 accepted" in report
          and len(re.findall(r"^irregular: game \d+: .*illegal", report, re.M)) >= 5)
    if not ok:
        print("sprt.py: expected five wins in all, H1 and the illegal moves named; it said:\n" + report)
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
    results = [check_score_maths(), check_score_lines(), check_rule_endings(), check_chess960_rules()]
    try:
        results += [check_case(work, scripts, case) for case in CASES]
        results += [check_adjudication(work, scripts, case) for case in ADJUDICATIONS]
        results.append(check_relative_paths(work, scripts))
        results.append(check_option_paths(work))
        results.append(check_sprt_stops(work, scripts))
        results.append(check_sprt_referees(work, scripts))
        results.append(check_after_game_commands(work, scripts))
        results.append(check_chess960_games(work, scripts))
        results.append(check_fen_starts(work, scripts))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    passed = sum(1 for r in results if r)
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
