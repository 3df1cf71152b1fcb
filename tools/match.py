#!/usr/bin/env python3
"""A match between Korvel and another engine, refereed here.

The referee speaks the xboard protocol (version 2) to both engines through
pipes, keeps the clocks itself (level, then time/otim before every move),
checks every move against its own rules of chess (chessrules.py), and plays
a set of opening lines with the colours alternating. It reports wins, draws
and losses, and separately every illegal move, crash, hang, time forfeit and
protocol error of each side; the games go to a PGN file.

    tools/match.py --engine build/korvel --opponent /usr/games/fairymax \\
                   --games 20 --tc 40/60 --pgn games.pgn

Exit status: 0 when the first engine (--engine) made no illegal move and had
no crash, hang, time forfeit or protocol error; 1 otherwise; 2 on bad usage.
"""

import argparse
import datetime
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
from chessrules import Position  # noqa: E402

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

# Replies "Error (unknown command): X" to these are noted, not counted as
# faults: engines may leave them out.
OPTIONAL_COMMANDS = {"result", "post", "nopost", "computer", "random", "hard", "easy", "name", "rating"}

FAULT_KINDS = ["illegal move", "crash", "hang", "time forfeit", "protocol error"]
PLURALS = {"illegal move": "illegal moves", "crash": "crashes", "hang": "hangs", "time forfeit": "time forfeits",
           "protocol error": "protocol errors"}
MAX_PLIES = 600


class EngineDied(Exception):
    pass


class NoReply(Exception):
    pass


def parse_features(text):
    """The key=value pairs of one feature line (values may be quoted)."""
    pairs = []
    for m in re.finditer(r'(\w+)=("([^"]*)"|\S+)', text):
        pairs.append((m.group(1), m.group(3) if m.group(3) is not None else m.group(2)))
    return pairs


class Engine:
    def __init__(self, command, label, workdir, log):
        self.command = command
        self.label = label
        self.workdir = workdir
        self.log = log
        self.proc = None
        self.name = label
        self.features = {}
        self.ping_count = 0
        self.faults = {k: [] for k in FAULT_KINDS}
        self.notes = []
        self.lowest_clock = None

    # -- process -------------------------------------------------------
    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def start(self):
        self.proc = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=self.workdir, text=True, bufsize=1)
        self.lines = queue.Queue()
        stream, lines = self.proc.stdout, self.lines

        def reader():
            for line in stream:
                lines.put((time.monotonic(), line.rstrip("\r\n")))
            lines.put((time.monotonic(), None))

        threading.Thread(target=reader, daemon=True).start()

    def kill(self):
        if self.proc is None:
            return
        try:
            self.proc.kill()
        except OSError:
            pass
        self.proc.wait()
        self.proc = None

    def quit(self):
        if not self.alive():
            self.proc = None
            return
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

    # -- protocol ------------------------------------------------------
    def handshake(self, game):
        """xboard, protover 2 and the features."""
        self.send("xboard")
        self.send("protover 2")
        deadline = time.monotonic() + 2.0
        said_wait = False
        while True:
            try:
                _, line = self.read(deadline)
            except NoReply:
                if said_wait:
                    self.fault("protocol error", game, "no feature done=1 within 10 s of done=0")
                break
            if not line.startswith("feature"):
                self.check_stray(line, game)
                continue
            done = False
            for key, value in parse_features(line[len("feature"):]):
                if key == "done":
                    if value == "0":
                        said_wait = True
                        deadline = time.monotonic() + 10.0
                    else:
                        done = True
                    continue
                self.features[key] = value
                if key == "myname":
                    self.name = value
                ok = not (key == "san" and value == "1")
                self.send(("accepted " if ok else "rejected ") + key)
            if done:
                break

    def check_stray(self, line, game):
        """A line that answers nothing the referee asked for."""
        if line.startswith("Error"):
            m = re.match(r"Error \(unknown command\): (\S+)", line)
            if m and m.group(1) in OPTIONAL_COMMANDS:
                self.notes.append("game %d: %s" % (game, line))
            else:
                self.fault("protocol error", game, "unexpected reply: " + line)
        elif line.startswith("Illegal move"):
            self.fault("protocol error", game, "refused a legal move: " + line)

    def sync(self, game, limit=30.0):
        """ping and wait for the pong; every line before it is looked at."""
        if self.features.get("ping") != "1":
            time.sleep(0.2)
            while not self.lines.empty():
                _, line = self.lines.get()
                if line is None:
                    self.lines.put((time.monotonic(), None))
                    raise EngineDied()
                self.check_stray(line, game)
            return
        self.ping_count += 1
        n = self.ping_count
        self.send("ping %d" % n)
        deadline = time.monotonic() + limit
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


def parse_move_line(line):
    """The move of a line "move X" or "N. ... X", else None."""
    words = line.split()
    if len(words) >= 2 and words[0] == "move":
        return words[1]
    if len(words) >= 3 and words[1] == "..." and words[0].rstrip(".").isdigit():
        return words[2]
    return None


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
    def __init__(self, number, white, black, opening, tc):
        self.number = number
        self.white, self.black = white, black
        self.opening_name, self.opening = opening
        self.tc = tc
        self.sans = []
        self.result = "*"
        self.reason = ""
        self.start_fen = Position().fen()
        self.date = datetime.date.today().strftime("%Y.%m.%d")

    def pgn(self, event):
        tags = [("Event", event), ("Site", "local"), ("Date", self.date), ("Round", str(self.number)),
                ("White", self.white.name), ("Black", self.black.name), ("Result", self.result),
                ("TimeControl", self.tc.pgn()), ("Opening", self.opening_name), ("Termination", self.reason)]
        out = "".join('[%s "%s"]\n' % (k, v.replace('"', "'")) for k, v in tags) + "\n"
        words = []
        for i, san in enumerate(self.sans):
            if i % 2 == 0:
                words.append("%d." % (i // 2 + 1))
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


def play_game(game, hang_grace):
    white, black = game.white, game.black
    engines = (white, black)
    for e in engines:
        try:
            if not e.alive():
                e.start()
                e.handshake(game.number)
            e.send("new")
            e.send(game.tc.level())
            e.send("post")
            e.send("force")
            e.sync(game.number)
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

    pos = Position()
    keys = [pos.repetition_key()]
    for text in game.opening.split():
        move = pos.parse_coordinate(text)
        if move is None:
            raise ValueError("opening %s: %s is illegal" % (game.opening_name, text))
        game.sans.append(pos.san(move))
        for e in engines:
            e.send(e.move_text(text))
        pos = pos.play(move)
        keys.append(pos.repetition_key())

    clocks = {white: game.tc.base * 1000.0, black: game.tc.base * 1000.0}
    moves_made = {white: 0, black: 0}
    playing = {white: False, black: False}
    pending = {white: [], black: []}

    while True:
        ended = decide(pos, keys)
        if ended is None and len(game.sans) >= MAX_PLIES:
            ended = ("1/2-1/2", "Game too long")
        if ended:
            game.result, game.reason = ended
            break
        side = white if pos.white_to_move else black
        other = black if side is white else white
        try:
            side.send("time %d" % int(clocks[side] / 10))
            side.send("otim %d" % int(clocks[other] / 10))
            for text in pending[side]:
                side.send(side.move_text(text))
            pending[side] = []
            if not playing[side]:
                side.send("go")
                playing[side] = True
            started = time.monotonic()
            deadline = started + max(clocks[side], 0) / 1000.0 + hang_grace
            move = None
            while move is None:
                received, line = side.read(deadline)
                text = parse_move_line(line)
                if text is None:
                    if line.startswith("resign"):
                        game.result, game.reason = loses(side is white, side.name + " resigns")
                        break
                    if re.match(r"(1-0|0-1|1/2-1/2)\b", line):
                        side.fault("protocol error", game.number,
                                   "result claimed that the board does not show: " + line)
                        continue
                    side.check_stray(line, game.number)
                    if line.startswith("Illegal move"):
                        game.result, game.reason = loses(side is white, side.name + " refused a legal move")
                        break
                    continue
                move = pos.parse_coordinate(text)
                if move is None:
                    side.fault("illegal move", game.number,
                               "%s in %s" % (text, pos.fen()))
                    game.result, game.reason = loses(side is white, side.name + " plays an illegal move " + text)
                    break
            if move is None:
                break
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

        elapsed = (received - started) * 1000.0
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
        if game.tc.moves and moves_made[side] % game.tc.moves == 0:
            clocks[side] += game.tc.base * 1000.0
        game.sans.append(pos.san(move))
        pos = pos.play(move)
        keys.append(pos.repetition_key())
        pending[other].append(text)

    for e in engines:
        if e.alive():
            try:
                e.send("result %s {%s}" % (game.result, game.reason))
            except EngineDied:
                pass


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--engine", default=os.path.join(here, "..", "build", "korvel"),
                    help="command line of the engine under test (default build/korvel)")
    ap.add_argument("--opponent", default="/usr/games/fairymax", help="command line of the opponent")
    ap.add_argument("--games", type=int, default=2)
    ap.add_argument("--tc", default="40/60", help="MOVES/SECONDS or SECONDS+INCREMENT (default 40/60)")
    ap.add_argument("--pgn", default="match.pgn", help="PGN file for the games (appended)")
    ap.add_argument("--log", default=None, help="file for the whole protocol traffic")
    ap.add_argument("--hang", type=float, default=30.0,
                    help="seconds past its clock before a silent engine counts as hung (default 30)")
    ap.add_argument("--first-opening", type=int, default=0, help="index of the first opening line")
    args = ap.parse_args()

    try:
        tc = TimeControl(args.tc)
    except ValueError as err:
        print(err, file=sys.stderr)
        return 2
    workdir = tempfile.mkdtemp(prefix="match.")
    log = open(args.log, "w") if args.log else open(os.devnull, "w")
    korvel = Engine(shlex.split(args.engine), "engine", workdir, log)
    opponent = Engine(shlex.split(args.opponent), "opponent", workdir, log)
    score = {"win": 0, "draw": 0, "loss": 0, "unfinished": 0}
    event = "Match at %s" % tc.pgn()
    started = time.monotonic()
    try:
        for i in range(args.games):
            opening = OPENINGS[(args.first_opening + i // 2) % len(OPENINGS)]
            korvel_white = i % 2 == 0
            white, black = (korvel, opponent) if korvel_white else (opponent, korvel)
            game = Game(i + 1, white, black, opening, tc)
            play_game(game, args.hang)
            if game.result == "*":
                score["unfinished"] += 1
            elif game.result == "1/2-1/2":
                score["draw"] += 1
            elif (game.result == "1-0") == korvel_white:
                score["win"] += 1
            else:
                score["loss"] += 1
            with open(args.pgn, "a") as f:
                f.write(game.pgn(event))
            print("game %d: %s - %s %s {%s} (%d plies, %s)" % (
                game.number, white.name, black.name, game.result, game.reason, len(game.sans),
                game.opening_name), flush=True)
            log.flush()
    finally:
        korvel.quit()
        opponent.quit()
        log.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print()
    print("%s vs %s, %d games at %s in %.0f s" % (korvel.name, opponent.name, args.games, tc.pgn(),
                                                  time.monotonic() - started))
    print("%s: %d wins, %d draws, %d losses%s" % (korvel.name, score["win"], score["draw"], score["loss"],
                                                 ", %d unfinished" % score["unfinished"]
                                                 if score["unfinished"] else ""))
    for e in (korvel, opponent):
        counts = ", ".join("%d %s" % (len(e.faults[k]), k if len(e.faults[k]) == 1 else PLURALS[k])
                           for k in FAULT_KINDS)
        print("%s faults: %s" % (e.name, counts))
        if e.lowest_clock is not None:
            print("    lowest clock after a move: %.0f ms" % e.lowest_clock)
        for k in FAULT_KINDS:
            for text in e.faults[k]:
                print("    %s, %s" % (k, text))
        if e.notes:
            print("    (%d replies to optional commands it does not know, e.g. %s)" % (len(e.notes), e.notes[0]))
    print("games in %s" % args.pgn)
    return 1 if any(korvel.faults[k] for k in FAULT_KINDS) else 0


if __name__ == "__main__":
    sys.exit(main())
