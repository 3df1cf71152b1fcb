#!/usr/bin/env python3
"""Drives `korvel uci` as a front end would, over pipes, through the parts
of the protocol that a fixed transcript cannot show: isready and stop heard
while the engine thinks, go infinite holding its move until stop, pondering
with ponderhit, quit and the end of input during a search, the clock, the
book, a game played move by move, and input that is no use to it. Every
move the engine sends is checked against the referee's rules of chess
(tools/chessrules.py).

    python3 tests/console/uci_session.py build/korvel    (prints "N passed, N failed")

The waits are there to catch a hang, not to time the engine: each is many
times what the step takes.
"""

import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from chessrules import START_FEN, Position  # noqa: E402

KORVEL = None
HANG = 30.0  # seconds: no step waits longer before it is called a hang
MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"  # 1. Rd8#


class Failure(Exception):
    pass


class Engine:
    """One run of Korvel with its output read on a thread of its own."""

    def __init__(self, args=("uci",), folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="korvel_uci_")
        self.proc = subprocess.Popen([KORVEL, *args], cwd=self.folder, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("latin-1").rstrip("\r\n"))
        self.lines.put(None)

    def send(self, text):
        self.proc.stdin.write((text + "\n").encode("latin-1"))
        self.proc.stdin.flush()

    def next_line(self, wait):
        try:
            line = self.lines.get(timeout=wait)
        except queue.Empty:
            return ""  # nothing within the wait
        if line is None:
            raise Failure("the engine ended; its last lines: %r" % self.seen[-5:])
        self.seen.append(line)
        return line

    def until(self, predicate, what, wait=HANG):
        """The lines up to and including the first one that satisfies predicate."""
        got = []
        end = time.monotonic() + wait
        while time.monotonic() < end:
            line = self.next_line(end - time.monotonic())
            if line == "":
                continue
            got.append(line)
            if predicate(line):
                return got
        raise Failure("no %s within %.0f s; last lines: %r" % (what, wait, got[-5:]))

    def quiet_for(self, seconds):
        """The lines sent within the time (while nothing is asked of the engine)."""
        got = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            line = self.next_line(max(0.01, end - time.monotonic()))
            if line:
                got.append(line)
        return got

    def expect_end(self, failure):
        """Waits for the engine to end; killed and a Failure if it does not."""
        try:
            self.proc.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure(failure)

    def bestmove(self, wait=HANG):
        lines = self.until(lambda l: l.startswith("bestmove"), "bestmove", wait)
        return lines[-1], lines

    def close(self):
        if self.proc.poll() is None:
            try:
                self.send("quit")
                self.proc.stdin.close()
            except OSError:
                pass
            self.expect_end("the engine did not end after quit")


def position_after(fen, moves):
    p = Position(fen)
    for text in moves:
        m = p.parse_coordinate(text)
        if m is None:
            raise Failure("test set-up: %s is no legal move" % text)
        p = p.play(m)
    return p


def check_bestmove(line, position):
    """The move (and the reply offered) must be legal; returns the move."""
    words = line.split()
    if len(words) not in (2, 4) or words[0] != "bestmove" or (len(words) == 4 and words[2] != "ponder"):
        raise Failure("malformed: %r" % line)
    if not position.legal_moves():
        if words[1] != "0000":
            raise Failure("no legal move here, yet %r" % line)
        return None
    move = position.parse_coordinate(words[1])
    if move is None:
        raise Failure("illegal move sent: %r in %s" % (line, position.fen()))
    if len(words) == 4 and position.play(move).parse_coordinate(words[3]) is None:
        raise Failure("illegal reply offered to ponder on: %r" % line)
    return words[1]


def start_ready(args=("uci",), folder=None):
    e = Engine(args, folder)
    e.send("uci")
    e.until(lambda l: l == "uciok", "uciok")
    e.send("isready")
    e.until(lambda l: l == "readyok", "readyok")
    return e


# ---------------------------------------------------------------------------
# The checks


def silent_start_and_identity():
    e = Engine()
    try:
        early = e.quiet_for(0.5)
        if early:
            raise Failure("printed before uci: %r" % early)
        e.send("uci")
        lines = e.until(lambda l: l == "uciok", "uciok")
        if lines[0] != "id name Korvel v1.7" or not lines[1].startswith("id author "):
            raise Failure("identity: %r" % lines[:2])
        for name in ("Hash", "Threads", "Clear Hash", "OwnBook", "BookFile", "Move Overhead", "Ponder", "MultiPV"):
            if not any(l.startswith("option name %s type " % name) for l in lines):
                raise Failure("option %s not announced" % name)
    finally:
        e.close()


def uci_word_at_the_console():
    e = Engine(args=())
    try:
        e.send("uci")
        e.until(lambda l: l == "id name Korvel v1.7", "id name after the console's uci")
        e.until(lambda l: l == "uciok", "uciok")
        e.send("position startpos moves e2e4")
        e.send("go depth 3")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, ["e2e4"]))
    finally:
        e.close()


def isready_and_stop_during_go_infinite():
    e = start_ready()
    try:
        moves = ["e2e4", "e7e5"]
        e.send("position startpos moves " + " ".join(moves))
        e.send("go infinite")
        e.until(lambda l: l.startswith("info depth"), "first iteration")
        e.send("isready")
        lines = e.until(lambda l: l == "readyok", "readyok during the search")
        if any(l.startswith("bestmove") for l in lines):
            raise Failure("bestmove before stop: %r" % lines)
        held = e.quiet_for(0.5)
        if any(l.startswith("bestmove") for l in held):
            raise Failure("go infinite sent its move without stop")
        e.send("stop")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, moves))
        # The engine takes the next search as usual.
        e.send("go depth 2")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, moves))
    finally:
        e.close()


def infinite_search_that_has_finished_waits_for_stop():
    e = start_ready()
    try:
        e.send("position fen " + MATE_IN_ONE)
        e.send("go infinite")
        held = e.quiet_for(1.5)
        if any(l.startswith("bestmove") for l in held):
            raise Failure("go infinite sent its move without stop: %r" % held[-3:])
        e.send("stop")
        if e.bestmove()[0] != "bestmove d1d8":
            raise Failure("expected the mate d1d8")
    finally:
        e.close()


def ponder_then_ponderhit_or_stop():
    e = start_ready()
    try:
        moves = ["e2e4", "c7c5", "g1f3"]
        e.send("setoption name Ponder value true")
        e.send("position startpos moves " + " ".join(moves))
        e.send("go ponder wtime 2000 btime 2000 winc 0 binc 0")
        held = e.quiet_for(0.5)
        if any(l.startswith("bestmove") for l in held):
            raise Failure("sent a move while pondering")
        e.send("ponderhit")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, moves))
        # Pondering on a move the opponent does not play: stop, then the real position.
        e.send("go ponder wtime 2000 btime 2000")
        e.quiet_for(0.2)
        e.send("stop")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, moves))
        e.send("position startpos moves e2e4 c7c5 b1c3")
        e.send("go wtime 2000 btime 2000")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, ["e2e4", "c7c5", "b1c3"]))
    finally:
        e.close()


def clocks_move_times_and_limits():
    e = start_ready()
    fen = "r1bq1rk1/pp2nppp/2n1p3/3pP3/1b1P4/2NB1N2/PP3PPP/R1BQK2R w KQ - 4 9"
    here = Position(fen)
    try:
        e.send("position fen " + fen)
        for go in ("go wtime 100 btime 100", "go wtime 20 btime 5000", "go wtime 1000 btime 1000 movestogo 1",
                   "go movetime 300", "go nodes 5000", "go depth 4", "go mate 2 depth 3",
                   "go wtime 60000 btime 60000 winc 1000 binc 1000 depth 5"):
            start = time.monotonic()
            e.send(go)
            line, _ = e.bestmove()
            check_bestmove(line, here)
            print("    %-55s %5.0f ms  %s" % (go, 1000 * (time.monotonic() - start), line))
        e.send("setoption name Move Overhead value 200")
        start = time.monotonic()
        e.send("go movetime 300")
        check_bestmove(e.bestmove()[0], here)
        print("    %-55s %5.0f ms" % ("Move Overhead 200, go movetime 300", 1000 * (time.monotonic() - start)))
    finally:
        e.close()


def book_on_off_and_book_file():
    folder = tempfile.mkdtemp(prefix="korvel_uci_book_")
    subprocess.run([KORVEL, "makebook"], cwd=folder, stdout=subprocess.DEVNULL, check=False)
    if not os.path.exists(os.path.join(folder, "openings.kvb")):
        raise Failure("makebook made no book")
    e = start_ready(folder=folder)
    try:
        e.send("position startpos")
        e.send("go wtime 5000 btime 5000")
        line, lines = e.bestmove()
        if line != "bestmove e2e4" or not any(l.startswith("info string book move e2e4") for l in lines):
            raise Failure("book move expected: %r" % lines)
        for setting in ("setoption name OwnBook value false", "setoption name OwnBook value true\n"
                        "setoption name BookFile value elsewhere.kvb"):
            e.send(setting)
            e.send("go wtime 5000 btime 5000")
            line, lines = e.bestmove()
            check_bestmove(line, Position())
            if any("book move" in l for l in lines):
                raise Failure("book used after %r" % setting)
    finally:
        e.close()


def a_game_move_by_move():
    e = start_ready()
    try:
        e.send("ucinewgame")
        moves = []
        position = Position()
        for _ in range(40):
            e.send("position startpos moves " + " ".join(moves) if moves else "position startpos")
            e.send("go depth 4")
            move = check_bestmove(e.bestmove()[0], position)
            if move is None:
                break
            moves.append(move)
            position = position.play(position.parse_coordinate(move))
    finally:
        e.close()


def input_of_no_use_changes_nothing():
    e = start_ready()
    junk = [
        "position fen garbage",
        "position fen",
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4 e7e5 e1e8 e2e4",
        "position startpos moves " + " ".join(["g1f3", "g8f6", "f3g1", "f6g8"] * 40) + " a1a1",
        "position " + "x" * 100000,
        "go depth",
        "go depth 2 searchmoves a1a8 h9h9",
        "go nodes -5 movetime 0 depth 1",
        "setoption name",
        "setoption name Hash value 99999999999999999999",
        "setoption name MultiPV value 1e3",
        "\x00\x01\x02 \xff\xfe",
        "stop",
        "ponderhit",
        "   ",
        "uci uci uci",
        "isready now",
    ]
    try:
        for line in junk:
            e.send(line)
        e.send("isready")
        e.until(lambda l: l == "readyok", "readyok after the junk")
        e.send("position fen " + MATE_IN_ONE)
        e.send("go depth 2")
        if e.bestmove()[0] != "bestmove d1d8":
            raise Failure("the position after the junk is not the one set")
        if e.proc.poll() is not None:
            raise Failure("the engine ended")
    finally:
        e.close()


def mate_searches_that_find_none_end():
    """go mate N where there is no such mate: a small N ends by itself, a
    large one (up to any count) at the next command or at the end of input."""
    e = start_ready()
    try:
        e.send("position startpos")
        e.send("go mate 2")
        check_bestmove(e.bestmove()[0], Position())
        e.send("go mate 60")
        e.until(lambda l: l.startswith("info depth"), "first iteration")
        e.send("position startpos moves e2e4")
        check_bestmove(e.bestmove()[0], Position())
        # A count past any depth (and past twice the largest int) is as endless.
        e.send("go mate 99999999999")
        e.until(lambda l: l.startswith("info depth"), "first iteration")
        e.send("stop")
        check_bestmove(e.bestmove()[0], position_after(START_FEN, ["e2e4"]))
        e.send("go mate 60")
        e.proc.stdin.close()
        check_bestmove(e.bestmove()[0], position_after(START_FEN, ["e2e4"]))
        e.expect_end("a mate search went on after the end of input")
    finally:
        e.close()


def several_threads():
    """Four threads: their nodes in the totals, stop and the clock reach all
    of them, a bad count changes nothing, quit ends them mid-search."""
    e = start_ready()
    try:
        moves = ["e2e4", "e7e5", "g1f3", "b8c6"]
        here = position_after(START_FEN, moves)
        e.send("setoption name Threads value 4")
        e.send("position startpos moves " + " ".join(moves))
        e.send("go infinite")
        # A depth a helper finished first is taken over whole: depth 8 itself
        # may go unreported.
        e.until(lambda l: l.startswith("info depth ") and int(l.split()[2]) >= 8, "depth 8 with four threads")
        e.send("stop")
        check_bestmove(e.bestmove()[0], here)
        for go in ("go wtime 300 btime 300", "go movetime 200", "go nodes 30000", "go depth 7"):
            e.send(go)
            check_bestmove(e.bestmove()[0], here)
        e.send("setoption name Threads value 0")
        e.until(lambda l: l.startswith("info string Threads must be"), "the refusal of 0 threads")
        e.send("position fen " + MATE_IN_ONE)
        e.send("go depth 3")
        if e.bestmove()[0] != "bestmove d1d8":
            raise Failure("four threads missed the mate in one")
        e.send("position startpos")
        e.send("go infinite")
        e.until(lambda l: l.startswith("info depth"), "first iteration")
        e.send("quit")
        e.expect_end("quit did not end four searching threads")
    finally:
        e.close()


def quit_during_a_search():
    e = start_ready()
    e.send("position startpos")
    e.send("go infinite")
    e.until(lambda l: l.startswith("info depth"), "first iteration")
    e.send("quit")
    e.expect_end("quit did not end the engine during go infinite")


def end_of_input_during_a_search():
    e = start_ready()
    e.send("position startpos moves d2d4")
    e.send("go depth 6")
    e.proc.stdin.close()
    check_bestmove(e.bestmove()[0], position_after(START_FEN, ["d2d4"]))
    e.expect_end("the engine did not end at the end of its input")


CHECKS = [
    silent_start_and_identity,
    uci_word_at_the_console,
    isready_and_stop_during_go_infinite,
    infinite_search_that_has_finished_waits_for_stop,
    ponder_then_ponderhit_or_stop,
    clocks_move_times_and_limits,
    book_on_off_and_book_file,
    a_game_move_by_move,
    input_of_no_use_changes_nothing,
    mate_searches_that_find_none_end,
    several_threads,
    quit_during_a_search,
    end_of_input_during_a_search,
]


def run_checks(checks):
    """Runs each check, saying which passed; 1 when any failed."""
    passed = failed = 0
    for check in checks:
        try:
            print("%s:" % check.__name__)
            check()
            print("    passed")
            passed += 1
        except Failure as f:
            print("    FAILED: %s" % f)
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def main():
    global KORVEL
    if len(sys.argv) != 2:
        print("usage: uci_session.py KORVEL_BINARY", file=sys.stderr)
        return 2
    KORVEL = os.path.abspath(sys.argv[1])
    return run_checks(CHECKS)


if __name__ == "__main__":
    sys.exit(main())
