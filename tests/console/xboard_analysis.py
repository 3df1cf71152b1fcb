#!/usr/bin/env python3
"""Drives Korvel's analysis mode as xboard drives it, over pipes: post and
analyze, then moves, undo, new and setboard while the search runs, "." for
the status line, ping and hint answered at once, exit and quit. Every
thinking line is read against the position it must be about: its moves are
played by the referee's rules of chess (tools/chessrules.py) from the
position the engine was last given. A fixed transcript cannot show this:
the lines depend on time.

    python3 tests/console/xboard_analysis.py build/korvel   (prints "N passed, N failed")

Words sent together with a ping come back in order: the lines after the
pong belong to the position the words before it set up.
"""

import os
import re
import sys

import uci_session
from uci_session import Engine, Failure

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from chessrules import START_FEN, Position  # noqa: E402

MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"  # 1. Rd8#
MATED = "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"
THINKING = re.compile(r"^ *(\d+) +(-?\d+) +(\d+) +(\d+)      (.*)$")
STATUS = re.compile(r"^stat01: (\d+) (\d+) (\d+) (\d+) (\d+)(?: (\S+))?$")


class Session:
    """An engine after the handshake of a front end of version 2."""

    def __init__(self, args):
        self.e = Engine(args)
        self.pings = 0
        self.e.send("xboard")
        self.e.send("protover 2")
        features = self.e.until(lambda l: l == "feature done=1", "feature done=1")
        if "feature analyze=1" not in features:
            raise Failure("analysis not announced: %r" % features)
        self.e.send("accepted usermove")
        self.e.send("new")
        self.e.send("post")

    def sync(self, *words):
        """Sends the words and a ping; the lines up to its pong (without it)."""
        for w in words:
            self.e.send(w)
        self.pings += 1
        self.e.send("ping %d" % self.pings)
        pong = "pong %d" % self.pings
        return self.e.until(lambda l: l == pong, pong)[:-1]

    def close(self):
        self.e.close()


def check_line(line, position):
    """A thinking line whose moves are legal from the position; (depth, score, moves)."""
    m = THINKING.match(line)
    if not m:
        raise Failure("no thinking line: %r" % line)
    depth, score, text = int(m.group(1)), int(m.group(2)), m.group(5)
    words = text.split()
    number = position.fen().split()[5]
    expected = number + "." if position.white_to_move else number + ". ..."
    if not text.startswith(expected + " "):
        raise Failure("line %r does not start at move %s of %s" % (line, expected, position.fen()))
    p = position
    moves = []
    for w in words:
        if re.match(r"^\d+\.(\.\.)?$", w) or w == "...":
            continue
        move = p.parse_san(w.rstrip("+#"))
        if move is None:
            raise Failure("%s is not legal in %s (line %r)" % (w, p.fen(), line))
        moves.append(w)
        p = p.play(move)
    if not moves:
        raise Failure("a line without a move: %r" % line)
    return depth, score, moves


def old_then_new(lines, old, new):
    """Lines sent while a change of position was read: the old position's,
    then (the search started again before the pong) the new one's."""
    current = old
    for line in lines:
        if current is old:
            try:
                check_line(line, old)
                continue
            except Failure:
                current = new
        check_line(line, current)


def thinking(session, position, least=1):
    """Waits for `least` thinking lines (all checked) of the running analysis."""
    got = []
    while len(got) < least:
        line = session.e.until(lambda l: True, "a thinking line")[0]
        got.append(check_line(line, position))
    return got


def status(session, position):
    lines = session.sync(".")
    found = [l for l in lines if l.startswith("stat01:")]
    for l in lines:
        if not l.startswith("stat01:"):
            check_line(l, position)
    if len(found) != 1:
        raise Failure("one status line expected: %r" % lines)
    m = STATUS.match(found[0])
    if not m:
        raise Failure("malformed status: %r" % found[0])
    total = len(position.legal_moves())
    if int(m.group(5)) != total or int(m.group(4)) > total:
        raise Failure("status %r: %d legal moves in %s" % (found[0], total, position.fen()))
    if m.group(6) and position.parse_san(m.group(6).rstrip("+#")) is None:
        raise Failure("status names a move not legal here: %r" % found[0])
    return [int(m.group(i)) for i in range(1, 6)]


def each_change_of_position_restarts_the_lines(args):
    s = Session(args)
    try:
        start = Position(START_FEN)
        for l in s.sync("analyze"):
            check_line(l, start)
        thinking(s, start, 3)
        after_e4 = start.play(start.parse_coordinate("e2e4"))
        old_then_new(s.sync("usermove e2e4"), start, after_e4)
        thinking(s, after_e4, 3)
        old_then_new(s.sync("undo"), after_e4, start)
        thinking(s, start, 2)
        after_d4 = start.play(start.parse_coordinate("d2d4"))
        after_d4_d5 = after_d4.play(after_d4.parse_coordinate("d7d5"))
        s.sync("usermove d2d4", "usermove d7d5")
        thinking(s, after_d4_d5, 2)
        mate = Position(MATE_IN_ONE)
        # The mate ends the search at once: its lines come before the pong
        # or soon after it, and then no more.
        lines = s.sync("setboard " + MATE_IN_ONE) + s.e.quiet_for(1.0)
        old_then_new(lines, after_d4_d5, mate)
        if not lines or not lines[-1].endswith("      1. Rd8#") or " 100001 " not in lines[-1]:
            raise Failure("mate in one not seen: %r" % lines[-3:])
        old_then_new(s.sync("new"), mate, start)
        thinking(s, start, 1)
        # An illegal move changes nothing: the start position's lines again.
        lines = s.sync("usermove e2e5")
        if "Illegal move (e2e5) [no matching move]" not in lines:
            raise Failure("illegal move not refused: %r" % lines)
        thinking(s, start, 1)
    finally:
        s.close()


def analysis_for_the_default_engine():
    each_change_of_position_restarts_the_lines(("nobook",))


def analysis_for_the_strong_engine():
    each_change_of_position_restarts_the_lines(("strong", "nobook"))


def status_ping_and_hint_while_the_search_goes_on():
    s = Session(("strong", "nobook"))
    try:
        start = Position(START_FEN)
        s.sync("cores 2", "analyze")  # the status read while two threads search
        thinking(s, start, 4)
        first = status(s, start)
        thinking(s, start, 1)
        later = status(s, start)
        if later[0] < first[0] or later[1] < first[1] or later[2] < first[2]:
            raise Failure("status went back: %r then %r" % (first, later))
        lines = s.sync("hint")
        hints = [l for l in lines if l.startswith("Hint: ")]
        if len(hints) != 1 or start.parse_san(hints[0][6:].rstrip("+#")) is None:
            raise Failure("hint: %r" % lines)
        # Neither ping nor hint nor "." stopped it: the lines go on.
        thinking(s, start, 1)
        mated = Position(MATED)
        s.sync("setboard " + MATED)
        if status(s, mated) != [0, 0, 0, 0, 0]:
            raise Failure("a finished game has nothing to count")
        if s.e.quiet_for(0.5):
            raise Failure("lines for a finished game")
    finally:
        s.close()


def exit_leaves_analysis_and_then_ends_the_engine():
    s = Session(("nobook",))
    try:
        start = Position(START_FEN)
        s.sync("analyze")
        thinking(s, start, 2)
        s.sync("exit")
        late = s.e.quiet_for(1.0)
        if late:
            raise Failure("lines after exit: %r" % late[:3])
        # Force mode: a move is taken and the engine does not answer it.
        if s.sync("usermove e2e4"):
            raise Failure("the engine answered a move after exit")
        s.e.send("analyze")
        thinking(s, start.play(start.parse_coordinate("e2e4")), 1)
        s.e.send("exit")
        s.e.send("exit")  # outside analysis mode: the program ends
        s.e.expect_end("exit outside analysis mode did not end the engine")
    finally:
        s.close()


def quit_and_end_of_input_during_analysis():
    for end in ("quit", "close"):
        s = Session(("strong", "nobook"))
        try:
            s.sync("analyze")
            thinking(s, Position(START_FEN), 2)
            if end == "quit":
                s.e.send("quit")
            else:
                s.e.proc.stdin.close()
            s.e.expect_end("the engine went on after %s during analysis" % end)
        finally:
            s.close()


CHECKS = [
    analysis_for_the_default_engine,
    analysis_for_the_strong_engine,
    status_ping_and_hint_while_the_search_goes_on,
    exit_leaves_analysis_and_then_ends_the_engine,
    quit_and_end_of_input_during_analysis,
]


def main():
    if len(sys.argv) != 2:
        print("usage: xboard_analysis.py KORVEL_BINARY", file=sys.stderr)
        return 2
    uci_session.KORVEL = os.path.abspath(sys.argv[1])
    return uci_session.run_checks(CHECKS)


if __name__ == "__main__":
    sys.exit(main())
