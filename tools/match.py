#!/usr/bin/env python3
"""A match between Korvel and another engine, refereed here.

The referee speaks to both engines through pipes, xboard (version 2, or 1
when an engine does not answer protover in time) or UCI, keeps the clocks
itself, checks every move against its own rules of chess (chessrules.py),
and plays a set of opening lines with the colours alternating. It reports
wins, draws and losses with the Elo difference, and separately every
illegal move, crash, hang, time forfeit and protocol error of each side; the
games go to a PGN file. One game is played at a time.

    tools/match.py --engine build/korvel --opponent /usr/games/fairymax \\
                   --games 20 --tc 40/60 --pgn games.pgn
    tools/match.py --opponent /usr/games/stockfish --opponent-proto uci \\
                   --opponent-option Hash=16 --tc 10+0.1 --games 200 --sprt 0,10

Engines. Each engine process is started once and kept for the whole match;
between games it is told `new` (xboard) or `ucinewgame` (UCI). Only an
engine that crashed or hung is started afresh for the next game. Engines
run in a scratch folder that is removed at the end; words of their command
lines that hold a slash and name a file or folder from where the referee
was started are made absolute, so that "build/korvel bookfile
build/play/openings.kvb" finds both.
- xboard: xboard, protover 2 (features accepted, san=1 rejected; features
  that come late are still taken; an engine that says nothing at all is
  nudged with "xboard" every half second and, silent for --startup seconds,
  started once more), then before every game new, easy (no thinking on the
  opponent's time), level, post, force, cores 1 (when it offers smp) and
  ping (a second pong to the same ping is passed over). Its moves may come
  as "move X" or "N. ... X", in coordinate or algebraic notation; before
  each of its moves it gets time and otim. Options: option NAME=VALUE.
- UCI: uci (uciok within --startup seconds), setoption name NAME value
  VALUE for every option (Threads 1 when it offers Threads and none is
  given), then before every game ucinewgame and isready (readyok within
  --hang seconds); each move is asked for with position startpos moves ... and
  go wtime btime winc binc [movestogo], and read from bestmove. A missing
  uciok or readyok and a bestmove that is no coordinate move are protocol
  errors and lose the game.

Long runs. --engine-after-game COMMAND (repeatable; xboard) sends the
engine COMMAND after each game, then a ping, before the next game's new:
"--engine-after-game updatebook" grows Korvel's book game by game (a crash
or a missing pong there is the engine's fault). --memory-at 10,200 prints
the engine's resident set and its peak after those games:
    ENGINE resident set after game N: KB kB (peak KB kB, pid PID)

Adjudication (--adjudicate; off by default). Each engine's score for a move
is that of the last thinking line it printed before the move: xboard
"ply score time nodes pv" (the referee sends post), UCI "info ... score cp X"
or "score mate N" (bounds and lines past multipv 1 are passed over);
centipawns from the mover's side, mates as 100000 + N and -100000 - N. A
move without a score breaks every run below, so an engine that prints none
never has a game adjudicated; that is no fault.
- won: the last --resign-moves (4) scores of one engine are all at least
  --resign-score (1000) and those of the other all at most minus that:
  "White wins by adjudication" or "Black wins by adjudication".
- drawn: once both sides have played move --draw-after (40), the last
  --draw-moves (8) scores of each engine all lie within +/- --draw-score
  (10): "Draw by adjudication".
Mate, stalemate, insufficient material, threefold repetition and the
fifty-move rule end a game by the rules, with or without --adjudicate; the
rules go first.

Output: one line per game,
    game N: WHITE - BLACK RESULT {REASON} (P plies, OPENING)
followed with --sprt by
    LLR X (-2.94, 2.94) after W-D-L
then the summary:
    ENGINE vs OPPONENT, N games at TC in S s
    ENGINE: W wins, D draws, L losses[, U unfinished]
    adjudicated: A of N games (W wins, D draws, L losses)   (with --adjudicate;
                                                           ENGINE's results)
    score P% of N games, Elo difference +E +/- M (95%)     (only +inf or -inf
                                                           when all were won or lost)
    SPRT elo0=A elo1=B: LLR X (-2.94, 2.94), H1 accepted|H0 accepted|no decision
and for each engine
    NAME faults: I illegal moves, C crashes, H hangs, T time forfeits, P protocol errors
        lowest clock after a move: MS ms
        cpu time while its opponent was on move: S s
        peak resident set: KB kB (PROGRAM, pid PID)        (VmHWM: one line per
                                                           process, a wrapper's
                                                           children included)
        KIND, game N: DETAILS                               (one line per fault)
        (K replies to optional commands it does not know, e.g. ...)
        NOTE                                                (an unknown option, a restart)
The Elo difference comes from the score s = (W + D/2) / N over the finished
games: Elo(s) = -400 log10(1/s - 1), its error bar from the trinomial
standard error sqrt(var / N), var = (W (1-s)^2 + D (1/2-s)^2 + L s^2) / N,
as (Elo(s + 1.96 se) - Elo(s - 1.96 se)) / 2. The SPRT (alpha = beta = 0.05)
takes the log-likelihood ratio of the trinomial results between the two
hypotheses "expected score s1" and "expected score s0", with each
hypothesis' win/draw/loss probabilities fitted to the results (the
generalized SPRT), s = 1 / (1 + 10^(-elo/400)); the match stops when it
leaves (-2.94, 2.94).

Exit status: 0 when the first engine (--engine) made no illegal move and had
no crash, hang, time forfeit or protocol error; 1 otherwise; 2 on bad usage.
"""

import argparse
import datetime
import math
import os
import queue
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chessrules import START_FEN, Position  # noqa: E402

# Opening lines in coordinate moves; each is played twice, with the colours
# swapped.
OPENINGS = [
    ("Open game", "e2e4 e7e5 g1f3 b8c6"),
    ("Sicilian", "e2e4 c7c5 g1f3 d7d6"),
    ("French", "e2e4 e7e6 d2d4 d7d5"),
    ("Caro-Kann", "e2e4 c7c6 d2d4 d7d5"),
    ("Queen's gambit", "d2d4 d7d5 c2c4 e7e6"),
    ("Slav", "d2d4 d7d5 c2c4 c7c6"),
    ("Indian", "d2d4 g8f6 c2c4 e7e6"),
    ("King's Indian", "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7"),
    ("English", "c2c4 e7e5 b1c3 g8f6"),
    ("Reti", "g1f3 d7d5 g2g3 g8f6"),
    ("Scandinavian", "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5"),
    ("Italian", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5"),
    ("Dutch", "d2d4 f7f5 g2g3 g8f6"),
    ("Pirc", "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6"),
    ("Four knights", "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6"),
]

# The knights' places among the five squares left after the bishops and
# the queen, in the numbering of Chess960 start positions (518 is chess's).
KNIGHT_PLACES = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def chess960_start(number):
    """The Chess960 start position of a number 0..959, as Shredder-FEN."""
    rank = [None] * 8
    n, light = divmod(number, 4)
    rank[2 * light + 1] = "B"
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"
    n, queen = divmod(n, 6)
    rank[[i for i in range(8) if rank[i] is None][queen]] = "Q"
    free = [i for i in range(8) if rank[i] is None]
    for k in KNIGHT_PLACES[n]:
        rank[free[k]] = "N"
    free = [i for i in range(8) if rank[i] is None]
    for i, piece in zip(free, "RKR"):
        rank[i] = piece
    white = "".join(rank)
    files = "abcdefgh"
    rights = files[free[2]].upper() + files[free[0]].upper() + files[free[2]] + files[free[0]]
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1" % (white.lower(), white, rights)


# Replies "Error (unknown command): X" to these are noted, not counted as
# faults: engines may leave them out (protover and xboard: version 1).
OPTIONAL_COMMANDS = {"result", "post", "nopost", "computer", "random", "hard", "easy", "name", "rating", "cores",
                     "option", "protover", "xboard"}

FAULT_KINDS = ["illegal move", "crash", "hang", "time forfeit", "protocol error"]
PLURALS = {"illegal move": "illegal moves", "crash": "crashes", "hang": "hangs", "time forfeit": "time forfeits",
           "protocol error": "protocol errors"}
MAX_PLIES = 600
SPRT_BOUND = math.log(0.95 / 0.05)  # alpha = beta = 0.05
UCI_MOVE = re.compile(r"[a-h][1-8][a-h][1-8][qrbn]?")
XBOARD_THINKING = re.compile(r"\s*\d+[.&]?\s+([-+]?\d+)\s+\d+\s+\d+(\s|$)")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class EngineDied(Exception):
    pass


class NoReply(Exception):
    pass


class Breach(Exception):
    """A protocol error that ends the engine's game."""


# -- the engine processes as /proc shows them ------------------------------
def process_tree(pid):
    """The process and all its descendants (a wrapper and the engine it runs)."""
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/children" % (p, task)) as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return pids


def process_status(pid):
    """The fields of /proc/PID/status of a live process, or None."""
    fields = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
    except OSError:
        return None
    return fields


def peak_memory(pid):
    """(program name, peak resident set in kB) of a live process, or None."""
    fields = process_status(pid)
    if not fields or "VmHWM" not in fields:
        return None
    return fields.get("Name", "?"), int(fields["VmHWM"].split()[0])


def resident_memory(pid):
    """(resident set, peak resident set) in kB of a live process, or None."""
    fields = process_status(pid)
    if not fields or "VmRSS" not in fields or "VmHWM" not in fields:
        return None
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def cpu_seconds(pids):
    """User and system time of these processes so far."""
    ticks = 0
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rpartition(")")[2].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / CLOCK_TICKS


def command_words(text, base):
    """The words of an engine's command line. The engines run in a scratch
    folder: a relative path, a word with a slash that names a file or
    folder seen from base, is made absolute (build/korvel bookfile
    build/play/openings.kvb)."""
    words = shlex.split(text)
    return [os.path.abspath(os.path.join(base, w)) if "/" in w and not os.path.isabs(w)
            and os.path.exists(os.path.join(base, w)) else w for w in words]


def option_value(value, base):
    """An option's value as the engine in its scratch folder must see it: a
    relative path with a slash that names a file or folder seen from base
    (SyzygyPath=../syzygy, BookFile=book/x.bin), or a list of such folders
    separated by ':', is made absolute; anything else stays as it is."""
    parts = value.split(":")
    if any("/" in p for p in parts) and all(p and os.path.exists(os.path.join(base, p)) for p in parts):
        return ":".join(os.path.abspath(os.path.join(base, p)) for p in parts)
    return value


def parse_features(text):
    """The key=value pairs of one feature line (values may be quoted)."""
    pairs = []
    for m in re.finditer(r'(\w+)=("([^"]*)"|\S+)', text):
        pairs.append((m.group(1), m.group(3) if m.group(3) is not None else m.group(2)))
    return pairs


def parse_move_line(line):
    """The move of a line "move X" or "N. ... X", else None."""
    words = line.split()
    if len(words) >= 2 and words[0] == "move":
        return words[1]
    if len(words) >= 3 and words[1] == "..." and words[0].rstrip(".").isdigit():
        return words[2]
    return None


def thinking_score(line):
    """The score of an xboard thinking line "ply score time nodes pv"
    (centipawns from the mover's side), else None."""
    m = XBOARD_THINKING.match(line)
    return int(m.group(1)) if m else None


def info_score(line):
    """The score of a UCI info line, "score cp X" or "score mate N" (from
    the mover's side; mates as 100000 + N, -100000 - N), else None. A
    bound (lowerbound, upperbound) is no score, nor that of a line other
    than the best (multipv 2 ...), nor text after "string"."""
    words = line.split()
    if words[:1] != ["info"]:
        return None
    if "string" in words:
        words = words[:words.index("string")]
    if "score" not in words or ("multipv" in words and words[words.index("multipv") + 1:][:1] != ["1"]):
        return None
    at = words.index("score")
    kind, value, bound = (words[at + 1:at + 4] + [None, None, None])[:3]
    if bound in ("lowerbound", "upperbound") or kind not in ("cp", "mate"):
        return None
    try:
        n = int(value)
    except (TypeError, ValueError):
        return None
    if kind == "cp":
        return n
    return 100000 + n if n > 0 else -100000 + n


class Engine:
    """One engine process and what the referee found out about it."""

    def __init__(self, command, label, workdir, log, options, startup, ready_limit):
        self.command = command
        self.label = label
        self.workdir = workdir
        self.log = log
        self.options = options
        self.startup = startup
        self.ready_limit = ready_limit
        self.proc = None
        self.name = label
        self.faults = {k: [] for k in FAULT_KINDS}
        self.notes = []
        self.lowest_clock = None
        self.peaks = {}  # pid -> (program, kB)
        self.idle_cpu = None
        self.cpu_off_turn = 0.0
        self.score = None  # of the last thinking line of its turn

    # -- process -------------------------------------------------------
    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def start_process(self):
        self.proc = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=self.workdir, text=True, bufsize=1)
        self.lines = queue.Queue()
        stream, lines = self.proc.stdout, self.lines

        def reader():
            for line in stream:
                lines.put((time.monotonic(), line.rstrip("\r\n")))
            lines.put((time.monotonic(), None))

        threading.Thread(target=reader, daemon=True).start()

    def note_peak_memory(self):
        if not self.alive():
            return
        for pid in process_tree(self.proc.pid):
            seen = peak_memory(pid)
            if seen and seen[1] >= self.peaks.get(pid, ("", 0))[1]:
                self.peaks[pid] = seen

    def kill(self):
        if self.proc is None:
            return
        self.note_peak_memory()
        try:
            self.proc.kill()
        except OSError:
            pass
        self.proc.wait()
        self.proc = None
        self.idle_cpu = None

    def quit(self):
        if not self.alive():
            self.proc = None
            return
        self.note_peak_memory()
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except (subprocess.TimeoutExpired, EngineDied):
            pass
        self.kill()

    def send(self, text):
        self.log.write("%.3f %s < %s\n" % (time.monotonic(), self.label, text))
        try:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise EngineDied()

    def read(self, deadline):
        """The next line (time received, text); EngineDied at end of
        output, NoReply when the deadline passes first."""
        wait = deadline - time.monotonic()
        if wait <= 0:
            raise NoReply()
        try:
            t, line = self.lines.get(timeout=wait)
        except queue.Empty:
            raise NoReply()
        if line is None:
            self.lines.put((t, None))
            raise EngineDied()
        self.log.write("%.3f %s > %s\n" % (t, self.label, line))
        return t, line

    def fault(self, kind, game, text):
        self.faults[kind].append("game %d: %s" % (game, text))

    # -- thinking on the opponent's time -------------------------------
    def idle_begins(self):
        """From now on the engine has nothing to think about."""
        self.idle_cpu = cpu_seconds(process_tree(self.proc.pid)) if self.alive() else None

    def idle_ends(self):
        if self.idle_cpu is not None and self.alive():
            self.cpu_off_turn += max(0.0, cpu_seconds(process_tree(self.proc.pid)) - self.idle_cpu)
        self.idle_cpu = None

    # -- a game --------------------------------------------------------
    def prepare(self, game):
        """Starts the engine when it is not running and readies it for a
        new game from the start position."""
        if not self.alive():
            self.start_process()
            self.handshake(game.number)
        self.new_game(game)

    def opening_move(self, text):
        """A move of the opening line, played for both sides."""

    def opponent_moved(self, text):
        """The opponent's move, to be passed on before the engine's turn."""

    def game_over(self, game):
        """The game has ended."""


class XboardEngine(Engine):
    protocol = "xboard"

    def handshake(self, game):
        """xboard, protover 2 and the features; an engine silent for
        --startup seconds is taken for version 1 until it says more. Some
        engines stall at start until more input comes: while nothing is
        heard, "xboard" is said again every half second, and an engine that
        stays silent all the same is started once more."""
        self.features = {}
        self.ping_count = 0
        for attempt in (1, 2):
            heard = self.wait_for_features(game)
            if heard or attempt == 2:
                break
            self.notes.append("said nothing within %g s of protover 2 and was started again" % self.startup)
            self.kill()
            self.start_process()
        for name, value in self.options:
            self.send("option %s=%s" % (name, value))

    def wait_for_features(self, game):
        """protover 2 and its answer; False when not a line came."""
        self.send("xboard")
        self.send("protover 2")
        now = time.monotonic()
        deadline, nudge = now + self.startup, now + 0.5
        said_wait = heard = False
        while True:
            try:
                _, line = self.read(deadline if heard else min(deadline, nudge))
            except NoReply:
                if time.monotonic() < deadline:
                    self.send("xboard")
                    nudge += 0.5
                    continue
                if said_wait:
                    self.fault("protocol error", game, "no feature done=1 within 10 s of done=0")
                return heard
            heard = True
            if not line.startswith("feature"):
                self.check_stray(line, game)
                continue
            done = self.take_features(line)
            if done == "0":
                said_wait = True
                deadline = time.monotonic() + 10.0
            elif done is not None:
                return True

    def take_features(self, line):
        """Accepts (or rejects) the features of one line; returns the value
        of done=, or None."""
        done = None
        for key, value in parse_features(line[len("feature"):]):
            if key == "done":
                done = value
                continue
            ok = not (key == "san" and value == "1")
            if ok:
                self.features[key] = value
                if key == "myname":
                    self.name = value
            self.send(("accepted " if ok else "rejected ") + key)
        return done

    def check_stray(self, line, game):
        """A line that answers nothing the referee asked for."""
        if line.startswith("feature"):
            self.take_features(line)
        elif line.startswith("Error"):
            m = re.match(r"Error \(unknown command\): (\S+)", line)
            if m and m.group(1) in OPTIONAL_COMMANDS:
                self.notes.append("game %d: %s" % (game, line))
            else:
                self.fault("protocol error", game, "unexpected reply: " + line)
        elif line.startswith("Illegal move"):
            self.fault("protocol error", game, "refused a legal move: " + line)

    def sync(self, game):
        """ping and wait for the pong; every line before it is looked at.
        A pong to an earlier ping (some engines answer twice) is passed
        over."""
        if self.features.get("ping") != "1":
            time.sleep(0.2)
            while not self.lines.empty():
                _, line = self.read(time.monotonic() + 1.0)
                self.check_stray(line, game)
            return
        self.ping_count += 1
        n = self.ping_count
        self.send("ping %d" % n)
        deadline = time.monotonic() + self.ready_limit
        while True:
            _, line = self.read(deadline)
            words = line.split()
            if words[:1] == ["pong"]:
                if words[1:2] == [str(n)]:
                    return
                continue
            self.check_stray(line, game)

    def move_text(self, coordinate):
        return ("usermove " if self.features.get("usermove") == "1" else "") + coordinate

    def new_game(self, game):
        self.playing = False
        self.pending = []
        self.send("new")
        self.send("easy")
        self.send(game.tc.level())
        self.send("post")
        self.send("force")
        if self.features.get("smp") == "1":
            self.send("cores 1")
        self.sync(game.number)

    def opening_move(self, text):
        self.send(self.move_text(text))

    def opponent_moved(self, text):
        self.pending.append(text)

    def turn(self, game, pos, wtime, btime, movestogo, grace):
        """Asks for a move: (started, received, move, reason it loses or None)."""
        own, opp = (wtime, btime) if pos.white_to_move else (btime, wtime)
        self.send("time %d" % int(own / 10))
        self.send("otim %d" % int(opp / 10))
        for text in self.pending:
            self.send(self.move_text(text))
        self.pending = []
        if not self.playing:
            self.send("go")
            self.playing = True
        self.score = None
        started = time.monotonic()
        deadline = started + max(own, 0) / 1000.0 + grace
        while True:
            received, line = self.read(deadline)
            text = parse_move_line(line)
            if text is None:
                score = thinking_score(line)
                if score is not None:
                    self.score = score
                    continue
                if line.startswith("resign"):
                    return started, received, None, self.name + " resigns"
                if re.match(r"(1-0|0-1|1/2-1/2)\b", line):
                    self.fault("protocol error", game.number,
                               "result claimed that the board does not show: " + line)
                    continue
                self.check_stray(line, game.number)
                if line.startswith("Illegal move"):
                    return started, received, None, self.name + " refused a legal move"
                continue
            move = pos.parse_move(text)
            if move is None:
                self.fault("illegal move", game.number, "%s in %s" % (text, pos.fen()))
                return started, received, None, "%s plays an illegal move %s" % (self.name, text)
            return started, received, move, None

    def game_over(self, game):
        self.send("result %s {%s}" % (game.result, game.reason))


class UciEngine(Engine):
    protocol = "uci"

    def handshake(self, game):
        """uci, uciok and the options."""
        self.send("uci")
        deadline = time.monotonic() + self.startup
        offered = {}
        while True:
            try:
                _, line = self.read(deadline)
            except NoReply:
                raise Breach("no uciok within %g s of uci" % self.startup)
            words = line.split()
            if words[:2] == ["id", "name"] and len(words) > 2:
                self.name = line.split(None, 2)[2].strip()
            elif words[:2] == ["option", "name"]:
                m = re.match(r"option\s+name\s+(.*?)\s+type\s", line)
                if m:
                    offered[m.group(1).lower()] = m.group(1)
            elif words == ["uciok"]:
                break
        self.offered = offered
        options = list(self.options)
        if "threads" in offered and not any(n.lower() == "threads" for n, _ in options):
            options.append((offered["threads"], "1"))
        for name, value in options:
            if name.lower() not in offered:
                note = "option %s is not among the engine's options" % name
                if note not in self.notes:
                    self.notes.append(note)
            self.send("setoption name %s value %s" % (name, value))

    def new_game(self, game):
        # Said only when a Chess960 game begins or the first standard one
        # after it.
        chess960 = "true" if game.chess960 else "false"
        if "uci_chess960" in getattr(self, "offered", {}) and getattr(self, "chess960", "false") != chess960:
            self.send("setoption name UCI_Chess960 value " + chess960)
            self.chess960 = chess960
        self.send("ucinewgame")
        self.send("isready")
        deadline = time.monotonic() + self.ready_limit
        while True:
            try:
                _, line = self.read(deadline)
            except NoReply:
                raise Breach("no readyok within %g s of isready" % self.ready_limit)
            if line.split() == ["readyok"]:
                return

    def turn(self, game, pos, wtime, btime, movestogo, grace):
        """Asks for a move: (started, received, move, reason it loses or None)."""
        start = "startpos" if game.start_fen == START_FEN else "fen " + game.start_fen
        self.send("position " + start + (" moves " + " ".join(game.coordinates) if game.coordinates else ""))
        inc = int(game.tc.inc * 1000)
        go = "go wtime %d btime %d winc %d binc %d" % (max(int(wtime), 1), max(int(btime), 1), inc, inc)
        if movestogo:
            go += " movestogo %d" % movestogo
        if game.nodes:
            go = "go nodes %d" % game.nodes
        self.send(go)
        self.score = None
        started = time.monotonic()
        own = wtime if pos.white_to_move else btime
        deadline = started + max(own, 0) / 1000.0 + grace
        while True:
            received, line = self.read(deadline)
            words = line.split()
            if words[:1] != ["bestmove"]:
                score = info_score(line)
                if score is not None:
                    self.score = score
                continue
            if len(words) < 2 or not UCI_MOVE.fullmatch(words[1]):
                self.fault("protocol error", game.number, "malformed bestmove: " + line)
                return started, received, None, "%s sends a malformed bestmove" % self.name
            move = pos.parse_coordinate(words[1])
            if move is None:
                self.fault("illegal move", game.number, "%s in %s" % (words[1], pos.fen()))
                return started, received, None, "%s plays an illegal move %s" % (self.name, words[1])
            return started, received, move, None


class TimeControl:
    def __init__(self, text):
        m = re.fullmatch(r"(\d+)/(\d+(?:\.\d+)?)", text)
        if m:
            self.moves, self.base, self.inc = int(m.group(1)), float(m.group(2)), 0.0
        else:
            m = re.fullmatch(r"(\d+(?:\.\d+)?)\+(\d+(?:\.\d+)?)", text)
            if not m:
                raise ValueError("time control: MOVES/SECONDS or SECONDS+INCREMENT, not " + text)
            self.moves, self.base, self.inc = 0, float(m.group(1)), float(m.group(2))
        self.text = text

    def level(self):
        secs = int(round(self.base))
        base = str(secs // 60) if secs % 60 == 0 else "%d:%02d" % (secs // 60, secs % 60)
        inc = ("%g" % self.inc)
        return "level %d %s %s" % (self.moves, base, inc)

    def pgn(self):
        if self.moves:
            return "%d/%g" % (self.moves, self.base)
        return "%g+%g" % (self.base, self.inc)


class Game:
    def __init__(self, number, white, black, opening, tc, start_fen=START_FEN, chess960=False, nodes=0):
        self.nodes = nodes
        self.number = number
        self.white, self.black = white, black
        self.opening_name, self.opening = opening
        self.tc = tc
        self.sans = []
        self.coordinates = []
        self.result = "*"
        self.reason = ""
        self.adjudicated = False
        self.start_fen = start_fen
        self.chess960 = chess960
        self.date = datetime.date.today().strftime("%Y.%m.%d")

    def pgn(self, event):
        tags = [("Event", event), ("Site", "local"), ("Date", self.date), ("Round", str(self.number)),
                ("White", self.white.name), ("Black", self.black.name), ("Result", self.result),
                ("TimeControl", self.tc.pgn()), ("Opening", self.opening_name), ("Termination", self.reason)]
        if self.chess960:
            tags += [("Variant", "Chess960"), ("SetUp", "1"),
                     ("FEN", Position(self.start_fen, chess960=True).fen())]
        elif self.start_fen != START_FEN:
            tags += [("SetUp", "1"), ("FEN", self.start_fen)]
        out = "".join('[%s "%s"]\n' % (k, v.replace('"', "'")) for k, v in tags) + "\n"
        words = []
        fields = self.start_fen.split()
        # Plies counted from White's move of the start's move number.
        first = 2 * (int(fields[5]) - 1 if len(fields) > 5 and fields[5].isdigit() else 0) + (fields[1] == "b")
        for i, san in enumerate(self.sans):
            ply = first + i
            if ply % 2 == 0 or i == 0:
                words.append("%d.%s" % (ply // 2 + 1, "" if ply % 2 == 0 else ".."))
            words.append(san)
        words.append("{%s}" % self.reason)
        words.append(self.result)
        line, lines = "", []
        for w in words:
            if line and len(line) + 1 + len(w) > 79:
                lines.append(line)
                line = w
            else:
                line = w if not line else line + " " + w
        lines.append(line)
        return out + "\n".join(lines) + "\n\n"


class Adjudication:
    """Ends a game that both engines' scores decide. Scores are per move,
    each from its engine's own side; None where an engine said none."""

    def __init__(self, resign_score=1000, resign_moves=4, draw_after=40, draw_score=10, draw_moves=8):
        self.resign_score, self.resign_moves = resign_score, resign_moves
        self.draw_after, self.draw_score, self.draw_moves = draw_after, draw_score, draw_moves

    def verdict(self, white_scores, black_scores, full_moves):
        """(result, reason) or None, after full_moves moves of both sides."""
        def run(scores, n, holds):
            return len(scores) >= n and all(s is not None and holds(s) for s in scores[-n:])

        r, n = self.resign_score, self.resign_moves
        for won, lost, result, side in ((white_scores, black_scores, "1-0", "White"),
                                        (black_scores, white_scores, "0-1", "Black")):
            if run(won, n, lambda s: s >= r) and run(lost, n, lambda s: s <= -r):
                return result, side + " wins by adjudication"
        d, m = self.draw_score, self.draw_moves
        if (full_moves >= self.draw_after and run(white_scores, m, lambda s: abs(s) <= d)
                and run(black_scores, m, lambda s: abs(s) <= d)):
            return "1/2-1/2", "Draw by adjudication"
        return None


def decide(pos, keys):
    """A game end the rules decide, as (result, reason), or None."""
    moves = pos.legal_moves()
    if not moves:
        if pos.in_check():
            return ("0-1", "Black mates") if pos.white_to_move else ("1-0", "White mates")
        return "1/2-1/2", "Stalemate"
    if pos.insufficient_material():
        return "1/2-1/2", "Insufficient material"
    if keys.count(keys[-1]) >= 3:
        return "1/2-1/2", "Threefold repetition"
    if pos.halfmove >= 100:
        return "1/2-1/2", "Fifty-move rule"
    return None


def loses(engine_is_white, reason):
    return ("0-1" if engine_is_white else "1-0"), reason


def play_game(game, hang_grace, adjudication=None):
    white, black = game.white, game.black
    engines = (white, black)
    for e in engines:
        try:
            e.prepare(game)
        except EngineDied:
            e.fault("crash", game.number, "ended its run before the game")
            e.kill()
            game.result, game.reason = loses(e is white, e.name + " died before the game")
            return
        except NoReply:
            e.fault("hang", game.number, "no pong before the game")
            e.kill()
            game.result, game.reason = "*", e.name + " does not answer before the game"
            return
        except Breach as err:
            e.fault("protocol error", game.number, str(err))
            e.kill()
            game.result, game.reason = loses(e is white, "%s: %s" % (e.name, err))
            return
    for e in engines:
        e.idle_begins()

    pos = Position(game.start_fen, chess960=game.chess960)
    keys = [pos.repetition_key()]
    for text in game.opening.split():
        move = pos.parse_coordinate(text)
        if move is None:
            raise ValueError("opening %s: %s is illegal" % (game.opening_name, text))
        game.sans.append(pos.san(move))
        game.coordinates.append(text)
        for e in engines:
            e.opening_move(text)
        pos = pos.play(move)
        keys.append(pos.repetition_key())

    clocks = {white: game.tc.base * 1000.0, black: game.tc.base * 1000.0}
    moves_made = {white: 0, black: 0}
    scores = {white: [], black: []}

    while True:
        ended = decide(pos, keys)
        if ended is None and adjudication:
            ended = adjudication.verdict(scores[white], scores[black], len(game.sans) // 2)
            game.adjudicated = ended is not None
        if ended is None and len(game.sans) >= MAX_PLIES:
            ended = ("1/2-1/2", "Game too long")
        if ended:
            game.result, game.reason = ended
            break
        side = white if pos.white_to_move else black
        other = black if side is white else white
        movestogo = game.tc.moves - moves_made[side] % game.tc.moves if game.tc.moves else 0
        side.idle_ends()
        try:
            started, received, move, lost = side.turn(game, pos, clocks[white], clocks[black], movestogo,
                                                      hang_grace)
        except EngineDied:
            side.fault("crash", game.number, "ended its run while on move in " + pos.fen())
            side.kill()
            game.result, game.reason = loses(side is white, side.name + " crashed")
            break
        except NoReply:
            side.fault("hang", game.number, "no move within its clock and %g s in %s" % (hang_grace, pos.fen()))
            side.kill()
            game.result, game.reason = loses(side is white, side.name + " does not move")
            break
        side.idle_begins()
        if lost:
            game.result, game.reason = loses(side is white, lost)
            break

        elapsed = (received - started) * 1000.0 if not game.nodes else 0.0
        clocks[side] -= elapsed
        if side.lowest_clock is None or clocks[side] < side.lowest_clock:
            side.lowest_clock = clocks[side]
        if clocks[side] < 0:
            side.fault("time forfeit", game.number, "%.0f ms over on move %d" % (-clocks[side], pos.fullmove))
            game.sans.append(pos.san(move))
            game.result, game.reason = loses(side is white, side.name + " forfeits on time")
            break
        clocks[side] += game.tc.inc * 1000.0
        moves_made[side] += 1
        scores[side].append(side.score)
        if game.tc.moves and moves_made[side] % game.tc.moves == 0:
            clocks[side] += game.tc.base * 1000.0
        text = pos.coordinate(move)
        game.sans.append(pos.san(move))
        game.coordinates.append(text)
        pos = pos.play(move)
        keys.append(pos.repetition_key())
        other.opponent_moved(text)

    for e in engines:
        e.idle_ends()
        if e.alive():
            try:
                e.game_over(game)
            except EngineDied:
                pass


# -- the score -------------------------------------------------------------
def expected_score(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def elo_of(score):
    if score <= 0.0:
        return -math.inf
    if score >= 1.0:
        return math.inf
    return -400.0 * math.log10(1.0 / score - 1.0)


def elo_estimate(wins, draws, losses):
    """(Elo difference, half the width of its 95% interval) from the
    results, or None before the first finished game."""
    n = wins + draws + losses
    if n == 0:
        return None
    s = (wins + draws / 2.0) / n
    var = (wins * (1 - s) ** 2 + draws * (0.5 - s) ** 2 + losses * s ** 2) / n
    margin = 1.959964 * math.sqrt(var / n)
    low, high = elo_of(s - margin), elo_of(s + margin)
    return elo_of(s), (high - low) / 2.0


def trinomial_log_likelihood(wins, draws, losses, score):
    """The greatest log-likelihood of the results among win/draw/loss
    probabilities whose expected score is `score`: with d the draw
    probability, win = score - d/2 and loss = 1 - score - d/2, and the
    log-likelihood is concave in d, so a ternary search finds it."""
    def at(d):
        total = 0.0
        for count, p in ((wins, score - d / 2), (draws, d), (losses, 1 - score - d / 2)):
            if count:
                if p <= 0:
                    return -math.inf
                total += count * math.log(p)
        return total

    low, high = 0.0, 2 * min(score, 1 - score)
    for _ in range(200):
        a, b = low + (high - low) / 3, high - (high - low) / 3
        if at(a) < at(b):
            low = a
        else:
            high = b
    return max(at(low), at(0.0), at(2 * min(score, 1 - score)))


def sprt_llr(wins, draws, losses, elo0, elo1):
    """Log-likelihood ratio of H1 (elo1) against H0 (elo0)."""
    if wins + draws + losses == 0:
        return 0.0
    return (trinomial_log_likelihood(wins, draws, losses, expected_score(elo1))
            - trinomial_log_likelihood(wins, draws, losses, expected_score(elo0)))


def format_elo(value):
    return "%+.1f" % (round(value, 1) + 0.0) if math.isfinite(value) else ("+inf" if value > 0 else "-inf")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], epilog=__doc__.split("\n\n", 1)[1],
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--engine", default=os.path.join(here, "..", "build", "korvel"),
                    help="command line of the engine under test (default build/korvel)")
    ap.add_argument("--opponent", default="/usr/games/fairymax", help="command line of the opponent")
    ap.add_argument("--engine-proto", choices=["xboard", "uci"], default="xboard",
                    help="protocol of the engine under test (default xboard)")
    ap.add_argument("--opponent-proto", choices=["xboard", "uci"], default="xboard",
                    help="protocol of the opponent (default xboard)")
    ap.add_argument("--engine-option", action="append", default=[], metavar="NAME=VALUE",
                    help="an engine option for the engine under test (repeatable)")
    ap.add_argument("--opponent-option", action="append", default=[], metavar="NAME=VALUE",
                    help="an engine option for the opponent (repeatable)")
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--tc", default="40/60", help="MOVES/SECONDS or SECONDS+INCREMENT (default 40/60)")
    ap.add_argument("--nodes", type=int, default=0, metavar="N",
                    help="(UCI engines) search N nodes a move instead of playing on the clock: a screen "
                         "that the machine's load does not bias")
    ap.add_argument("--sprt", default=None, metavar="ELO0,ELO1",
                    help="run a sequential probability ratio test of ELO0 against ELO1 and stop at a decision")
    ap.add_argument("--pgn", default="match.pgn", help="PGN file for the games (appended)")
    ap.add_argument("--log", default=None, help="file for the whole protocol traffic")
    ap.add_argument("--hang", type=float, default=30.0,
                    help="seconds past its clock before a silent engine counts as hung, and the most it may "
                         "take to answer ping or isready before a game (default 30)")
    ap.add_argument("--startup", type=float, default=5.0,
                    help="seconds an engine has to answer protover 2 or uci (default 5)")
    ap.add_argument("--first-opening", type=int, default=0, help="index of the first opening line")
    ap.add_argument("--fens", default=None, metavar="FILE",
                    help="start positions, one FEN a line (text after ';' names it, lines from # on ignored), "
                         "instead of the opening lines")
    ap.add_argument("--engine-side", choices=["both", "to-move"], default="both",
                    help="with --fens: each start twice, colours swapped (both), or once with the engine "
                         "as the side to move (to-move: a won start is the engine's to win)")
    ap.add_argument("--chess960", default=None, metavar="N,N,...|random",
                    help="play Chess960 (UCI engines, UCI_Chess960 on) from these start positions by number "
                         "(0..959), each twice with the colours swapped; random: numbers from --seed")
    ap.add_argument("--seed", type=int, default=960, help="seed of --chess960 random")
    ap.add_argument("--engine-after-game", action="append", default=[], metavar="COMMAND",
                    help="(xboard) a command for the engine after each game, before the next new; e.g. updatebook")
    ap.add_argument("--memory-at", default="", metavar="N,N,...",
                    help="after these games, print the engine's resident set and its peak so far")
    ap.add_argument("--adjudicate", action="store_true",
                    help="end a game early when both engines' scores agree that it is won or drawn (off by "
                         "default; see Adjudication below)")
    ap.add_argument("--resign-score", type=int, default=1000, metavar="CP",
                    help="with --adjudicate: the score in centipawns that counts as won (default 1000)")
    ap.add_argument("--resign-moves", type=int, default=4, metavar="N",
                    help="with --adjudicate: moves of each engine the won score must last (default 4)")
    ap.add_argument("--draw-after", type=int, default=40, metavar="MOVE",
                    help="with --adjudicate: no draw is adjudicated before this move is played (default 40)")
    ap.add_argument("--draw-score", type=int, default=10, metavar="CP",
                    help="with --adjudicate: the largest score in centipawns, either way, that counts as "
                         "drawn (default 10)")
    ap.add_argument("--draw-moves", type=int, default=8, metavar="N",
                    help="with --adjudicate: moves of each engine the drawn score must last (default 8)")
    args = ap.parse_args()

    try:
        tc = TimeControl(args.tc)
        options = {}
        for who in ("engine", "opponent"):
            options[who] = []
            for text in getattr(args, who + "_option"):
                name, eq, value = text.partition("=")
                if not eq or not name.strip():
                    raise ValueError("--%s-option wants NAME=VALUE, not %s" % (who, text))
                options[who].append((name.strip(), option_value(value.strip(), os.getcwd())))
        sprt = None
        if args.sprt is not None:
            parts = args.sprt.split(",")
            if len(parts) != 2:
                raise ValueError("--sprt wants ELO0,ELO1, not " + args.sprt)
            sprt = (float(parts[0]), float(parts[1]))
            if not sprt[0] < sprt[1]:
                raise ValueError("--sprt wants ELO0 below ELO1, not " + args.sprt)
        for name, value, least in (("--resign-score", args.resign_score, 1), ("--resign-moves", args.resign_moves, 1),
                                   ("--draw-after", args.draw_after, 0), ("--draw-score", args.draw_score, 0),
                                   ("--draw-moves", args.draw_moves, 1)):
            if value < least:
                raise ValueError("%s wants %d or more, not %d" % (name, least, value))
        adjudication = None
        if args.adjudicate:
            adjudication = Adjudication(args.resign_score, args.resign_moves, args.draw_after, args.draw_score,
                                        args.draw_moves)
        starts = None
        if args.chess960 is not None:
            if args.chess960 == "random":
                import random
                rng = random.Random(args.seed)
                starts = [rng.randrange(960) for _ in range((args.games + 1) // 2)]
            else:
                starts = [int(n) for n in args.chess960.split(",") if n.strip()]
                if not starts or any(not 0 <= n < 960 for n in starts):
                    raise ValueError("--chess960 wants numbers 0..959 or random, not " + args.chess960)
            if args.engine_proto != "uci" or args.opponent_proto != "uci":
                raise ValueError("--chess960 is played over UCI: both engines need --*-proto uci")
        fens = None
        if args.fens is not None:
            if args.chess960 is not None:
                raise ValueError("--fens and --chess960 exclude one another")
            fens = []
            for line in open(args.fens):
                fen, _, name = line.partition(";")
                if not fen.strip() or fen.lstrip().startswith("#"):
                    continue
                try:
                    fen = Position(fen.strip()).fen()
                except Exception:
                    raise ValueError("--fens: not a position: " + line.strip())
                fens.append((fen, name.strip() or fen))
            if not fens:
                raise ValueError("--fens: no position in " + args.fens)
            if args.engine_proto != "uci" or args.opponent_proto != "uci":
                raise ValueError("--fens is played over UCI: both engines need --*-proto uci")
        if args.nodes and (args.engine_proto != "uci" or args.opponent_proto != "uci"):
            raise ValueError("--nodes is played over UCI: both engines need --*-proto uci")
    except ValueError as err:
        print(err, file=sys.stderr)
        return 2
    if args.engine_after_game and args.engine_proto != "xboard":
        print("--engine-after-game is for an xboard engine", file=sys.stderr)
        return 2
    try:
        memory_at = {int(n) for n in args.memory_at.split(",") if n.strip()}
    except ValueError:
        print("--memory-at wants game numbers, e.g. 10,200", file=sys.stderr)
        return 2
    workdir = tempfile.mkdtemp(prefix="match.")
    log = open(args.log, "w") if args.log else open(os.devnull, "w")
    kinds = {"xboard": XboardEngine, "uci": UciEngine}
    korvel = kinds[args.engine_proto](command_words(args.engine, os.getcwd()), "engine", workdir, log,
                                      options["engine"], args.startup, args.hang)
    opponent = kinds[args.opponent_proto](command_words(args.opponent, os.getcwd()), "opponent", workdir, log,
                                          options["opponent"], args.startup, args.hang)
    score = {"win": 0, "draw": 0, "loss": 0, "unfinished": 0}
    adjudicated = {"win": 0, "draw": 0, "loss": 0}
    event = "Match at %s" % tc.pgn()
    started = time.monotonic()
    played = 0
    llr, verdict = 0.0, "no decision"
    try:
        for i in range(args.games):
            opening = OPENINGS[(args.first_opening + i // 2) % len(OPENINGS)]
            start_fen = START_FEN
            if starts:
                number = starts[(i // 2) % len(starts)]
                opening = ("Chess960 #%d" % number, "")
                start_fen = chess960_start(number)
                if (i // 2) % 2:
                    # Every other pair from the same start written as X-FEN.
                    start_fen = Position(start_fen, chess960=True).fen()
            korvel_white = i % 2 == 0
            if fens:
                per_start = 1 if args.engine_side == "to-move" else 2
                start_fen, name = fens[(args.first_opening + i // per_start) % len(fens)]
                opening = (name, "")
                if args.engine_side == "to-move":
                    korvel_white = start_fen.split()[1] == "w"
            white, black = (korvel, opponent) if korvel_white else (opponent, korvel)
            game = Game(i + 1, white, black, opening, tc, start_fen, starts is not None, args.nodes)
            play_game(game, args.hang, adjudication)
            played += 1
            if args.engine_after_game and korvel.alive():
                try:
                    for command in args.engine_after_game:
                        korvel.send(command)
                    korvel.sync(game.number)
                except EngineDied:
                    korvel.fault("crash", game.number, "ended after: " + "; ".join(args.engine_after_game))
                    korvel.kill()
                except NoReply:
                    korvel.fault("hang", game.number, "no pong after: " + "; ".join(args.engine_after_game))
                    korvel.kill()
            if game.result == "*":
                outcome = "unfinished"
            elif game.result == "1/2-1/2":
                outcome = "draw"
            elif (game.result == "1-0") == korvel_white:
                outcome = "win"
            else:
                outcome = "loss"
            score[outcome] += 1
            if game.adjudicated:
                adjudicated[outcome] += 1
            with open(args.pgn, "a") as f:
                f.write(game.pgn(event))
            print("game %d: %s - %s %s {%s} (%d plies, %s)" % (
                game.number, white.name, black.name, game.result, game.reason, len(game.sans),
                game.opening_name), flush=True)
            log.flush()
            if game.number in memory_at and korvel.alive():
                for pid in process_tree(korvel.proc.pid):
                    seen = resident_memory(pid)
                    if seen:
                        print("    %s resident set after game %d: %d kB (peak %d kB, pid %d)" % (
                            korvel.name, game.number, seen[0], seen[1], pid), flush=True)
            if sprt:
                llr = sprt_llr(score["win"], score["draw"], score["loss"], *sprt)
                print("    LLR %.2f (%.2f, %.2f) after %d-%d-%d" % (llr, -SPRT_BOUND, SPRT_BOUND, score["win"],
                                                                   score["draw"], score["loss"]), flush=True)
                if llr >= SPRT_BOUND:
                    verdict = "H1 accepted"
                    break
                if llr <= -SPRT_BOUND:
                    verdict = "H0 accepted"
                    break
    finally:
        korvel.quit()
        opponent.quit()
        log.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print()
    print("%s vs %s, %d games at %s in %.0f s" % (korvel.name, opponent.name, played, tc.pgn(),
                                                  time.monotonic() - started))
    print("%s: %d wins, %d draws, %d losses%s" % (korvel.name, score["win"], score["draw"], score["loss"],
                                                 ", %d unfinished" % score["unfinished"]
                                                 if score["unfinished"] else ""))
    if adjudication:
        print("adjudicated: %d of %d games (%d wins, %d draws, %d losses)" % (
            sum(adjudicated.values()), played, adjudicated["win"], adjudicated["draw"], adjudicated["loss"]))
    estimate = elo_estimate(score["win"], score["draw"], score["loss"])
    if estimate:
        finished = score["win"] + score["draw"] + score["loss"]
        if math.isfinite(estimate[0]):
            bar = " +/- %s (95%%)" % ("%.1f" % estimate[1] if math.isfinite(estimate[1]) else "inf")
        else:
            bar = ""
        print("score %.1f%% of %d games, Elo difference %s%s" % (
            100.0 * (score["win"] + score["draw"] / 2.0) / finished, finished, format_elo(estimate[0]), bar))
    if sprt:
        print("SPRT elo0=%g elo1=%g: LLR %.2f (%.2f, %.2f), %s" % (sprt[0], sprt[1], llr, -SPRT_BOUND, SPRT_BOUND,
                                                                  verdict))
    for e in (korvel, opponent):
        counts = ", ".join("%d %s" % (len(e.faults[k]), k if len(e.faults[k]) == 1 else PLURALS[k])
                           for k in FAULT_KINDS)
        print("%s faults: %s" % (e.name, counts))
        if e.lowest_clock is not None:
            print("    lowest clock after a move: %.0f ms" % e.lowest_clock)
        print("    cpu time while its opponent was on move: %.1f s" % e.cpu_off_turn)
        for pid, (program, kb) in sorted(e.peaks.items()):
            print("    peak resident set: %d kB (%s, pid %d)" % (kb, program, pid))
        for k in FAULT_KINDS:
            for text in e.faults[k]:
                print("    %s, %s" % (k, text))
        optional = [n for n in e.notes if n.startswith("game ")]
        if optional:
            print("    (%d replies to optional commands it does not know, e.g. %s)" % (len(optional), optional[0]))
        for n in e.notes:
            if not n.startswith("game "):
                print("    " + n)
    print("games in %s" % args.pgn)
    return 1 if any(korvel.faults[k] for k in FAULT_KINDS) else 0


if __name__ == "__main__":
    sys.exit(main())
