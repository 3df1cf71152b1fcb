"""The rules of chess for the match referee, written independently of the
engine: legal moves, FEN, coordinate and algebraic move text, and the game
ends a referee rules on (mate, stalemate, repetition, fifty moves, bare
material).

Squares are 0..63, a1 = 0, b1 = 1, ..., h8 = 63. Pieces are letters, upper
case for White ("PNBRQK"), lower case for Black, "." for an empty square.
A move is a tuple (from, to, promotion) with promotion one of "qrbn" or "".

Chess960 (Position(fen, chess960=True)): the castling rights are the rooks'
squares, read from Shredder-FEN ("HAha", files) or X-FEN ("KQkq" for the
outermost rook on a side of the king, a file letter for an inner one) and
written as X-FEN; castling is the move of the king onto its own rook
(e1h1), the king and rook ending on g1/f1 or c1/d1.

Checked against published perft counts by `python3 chessrules.py perft`.
"""

import re
import sys

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK_DIRS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP_DIRS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]


def square_name(sq):
    return "abcdefgh"[sq % 8] + str(sq // 8 + 1)


def parse_square(text):
    if len(text) != 2 or text[0] not in "abcdefgh" or text[1] not in "12345678":
        return None
    return (int(text[1]) - 1) * 8 + "abcdefgh".index(text[0])


def _on(f, r):
    return 0 <= f < 8 and 0 <= r < 8


def _white(piece):
    return piece.isupper()


class Position:
    """One position; play() returns a new one, the old stays as it was."""

    def __init__(self, fen=START_FEN, chess960=False):
        self.chess960 = chess960
        fields = fen.split()
        if len(fields) < 4:
            raise ValueError("FEN needs at least four fields: " + fen)
        rows = fields[0].split("/")
        if len(rows) != 8:
            raise ValueError("FEN needs eight ranks: " + fen)
        self.board = ["."] * 64
        for i, row in enumerate(rows):
            rank = 7 - i
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                elif ch in "pnbrqkPNBRQK":
                    if f > 7:
                        raise ValueError("rank too long: " + fen)
                    self.board[rank * 8 + f] = ch
                    f += 1
                else:
                    raise ValueError("bad piece letter: " + fen)
            if f != 8:
                raise ValueError("rank of wrong length: " + fen)
        if fields[1] not in ("w", "b"):
            raise ValueError("bad side to move: " + fen)
        self.white_to_move = fields[1] == "w"
        if chess960:
            self.castling = self._read_rooks(fields[2])
        else:
            self.castling = "" if fields[2] == "-" else "".join(c for c in "KQkq" if c in fields[2])
        self.ep = None if fields[3] == "-" else parse_square(fields[3])
        self.halfmove = int(fields[4]) if len(fields) > 4 else 0
        self.fullmove = int(fields[5]) if len(fields) > 5 else 1

    def _outermost_rook(self, white, king_side):
        """The outermost rook of a side on its back rank on one wing of its
        king, or None."""
        rank = 0 if white else 56
        king = self.king_square(white)
        if king is None or king // 8 != rank // 8:
            return None
        files = range(7, king % 8, -1) if king_side else range(0, king % 8)
        for f in files:
            if self.board[rank + f] == ("R" if white else "r"):
                return rank + f
        return None

    def _read_rooks(self, field):
        """The Chess960 rights of a castling field: a sorted tuple of rook
        squares, at most one per wing and colour."""
        rooks = []
        for ch in field if field != "-" else "":
            white = ch.isupper()
            king = self.king_square(white)
            rank = 0 if white else 56
            if king is None or king // 8 != rank // 8:
                continue
            c = ch.lower()
            if c in "kq":
                rook = self._outermost_rook(white, c == "k")
            elif c in "abcdefgh":
                rook = rank + "abcdefgh".index(c)
                if self.board[rook] != ("R" if white else "r"):
                    rook = None
            else:
                rook = None
            if rook is None or any((r > king) == (rook > king) and (r < 8) == (rook < 8) for r in rooks):
                continue
            rooks.append(rook)
        return tuple(sorted(rooks))

    def copy(self):
        p = Position.__new__(Position)
        p.chess960 = self.chess960
        p.board = self.board[:]
        p.white_to_move = self.white_to_move
        p.castling = self.castling
        p.ep = self.ep
        p.halfmove = self.halfmove
        p.fullmove = self.fullmove
        return p

    # ------------------------------------------------------------------
    # Attacks

    def attacked(self, sq, by_white):
        b = self.board
        f, r = sq % 8, sq // 8
        pawn, knight, king = ("P", "N", "K") if by_white else ("p", "n", "k")
        rook_like = ("R", "Q") if by_white else ("r", "q")
        bishop_like = ("B", "Q") if by_white else ("b", "q")
        # A white pawn attacks upwards, so it stands one rank below.
        pr = r - 1 if by_white else r + 1
        for df in (-1, 1):
            if _on(f + df, pr) and b[pr * 8 + f + df] == pawn:
                return True
        for df, dr in KNIGHT_STEPS:
            if _on(f + df, r + dr) and b[(r + dr) * 8 + f + df] == knight:
                return True
        for df, dr in KING_STEPS:
            if _on(f + df, r + dr) and b[(r + dr) * 8 + f + df] == king:
                return True
        for dirs, attackers in ((ROOK_DIRS, rook_like), (BISHOP_DIRS, bishop_like)):
            for df, dr in dirs:
                nf, nr = f + df, r + dr
                while _on(nf, nr):
                    p = b[nr * 8 + nf]
                    if p != ".":
                        if p in attackers:
                            return True
                        break
                    nf += df
                    nr += dr
        return False

    def king_square(self, white):
        k = "K" if white else "k"
        for sq in range(64):
            if self.board[sq] == k:
                return sq
        return None

    def in_check(self, white=None):
        if white is None:
            white = self.white_to_move
        k = self.king_square(white)
        return k is not None and self.attacked(k, not white)

    # ------------------------------------------------------------------
    # Moves

    def pseudo_moves(self):
        b = self.board
        white = self.white_to_move
        moves = []
        for sq in range(64):
            p = b[sq]
            if p == "." or _white(p) != white:
                continue
            f, r = sq % 8, sq // 8
            kind = p.upper()
            if kind == "P":
                up = 1 if white else -1
                last = 7 if white else 0
                start = 1 if white else 6
                to = sq + 8 * up
                if _on(f, r + up) and b[to] == ".":
                    self._pawn_move(moves, sq, to, r + up == last)
                    to2 = sq + 16 * up
                    if r == start and b[to2] == ".":
                        moves.append((sq, to2, ""))
                for df in (-1, 1):
                    if not _on(f + df, r + up):
                        continue
                    to = (r + up) * 8 + f + df
                    target = b[to]
                    if target != "." and _white(target) != white:
                        self._pawn_move(moves, sq, to, r + up == last)
                    elif to == self.ep and target == ".":
                        moves.append((sq, to, ""))
            elif kind in "NK":
                steps = KNIGHT_STEPS if kind == "N" else KING_STEPS
                for df, dr in steps:
                    if _on(f + df, r + dr):
                        to = (r + dr) * 8 + f + df
                        if b[to] == "." or _white(b[to]) != white:
                            moves.append((sq, to, ""))
                if kind == "K":
                    self._castlings(moves, sq)
            else:
                dirs = {"R": ROOK_DIRS, "B": BISHOP_DIRS, "Q": ROOK_DIRS + BISHOP_DIRS}[kind]
                for df, dr in dirs:
                    nf, nr = f + df, r + dr
                    while _on(nf, nr):
                        to = nr * 8 + nf
                        if b[to] == ".":
                            moves.append((sq, to, ""))
                        else:
                            if _white(b[to]) != white:
                                moves.append((sq, to, ""))
                            break
                        nf += df
                        nr += dr
        return moves

    @staticmethod
    def _pawn_move(moves, fr, to, promotes):
        if promotes:
            for pr in "qrbn":
                moves.append((fr, to, pr))
        else:
            moves.append((fr, to, ""))

    def _castlings960(self, moves, sq):
        b = self.board
        white = self.white_to_move
        rank = 0 if white else 56
        for rook in self.castling:
            if (rook < 8) != white or b[rook] != ("R" if white else "r"):
                continue
            king_side = rook > sq
            king_to, rook_to = rank + (6 if king_side else 2), rank + (5 if king_side else 3)
            span = set(range(min(sq, king_to), max(sq, king_to) + 1)) | \
                set(range(min(rook, rook_to), max(rook, rook_to) + 1))
            if any(b[s] != "." for s in span - {sq, rook}):
                continue
            if any(self.attacked(s, not white) for s in range(min(sq, king_to), max(sq, king_to) + 1)):
                continue
            moves.append((sq, rook, ""))

    def is_castling(self, move):
        fr, to, _ = move
        piece = self.board[fr]
        if piece not in "Kk":
            return False
        if self.chess960:
            return self.board[to] == ("R" if piece == "K" else "r")
        return abs(to - fr) == 2

    def _castlings(self, moves, sq):
        if self.chess960:
            self._castlings960(moves, sq)
            return
        b = self.board
        white = self.white_to_move
        home = 4 if white else 60
        if sq != home:
            return
        rights = ("K", "Q") if white else ("k", "q")
        rook = "R" if white else "r"
        enemy = not white
        if rights[0] in self.castling and b[home + 3] == rook and b[home + 1] == "." and b[home + 2] == ".":
            if not any(self.attacked(s, enemy) for s in (home, home + 1, home + 2)):
                moves.append((home, home + 2, ""))
        if rights[1] in self.castling and b[home - 4] == rook and b[home - 1] == "." and b[home - 2] == "." \
                and b[home - 3] == ".":
            if not any(self.attacked(s, enemy) for s in (home, home - 1, home - 2)):
                moves.append((home, home - 2, ""))

    def play(self, move):
        """The position after the move (assumed pseudo-legal)."""
        fr, to, promo = move
        p = self.copy()
        b = p.board
        piece = b[fr]
        captured = b[to]
        white = self.white_to_move
        if self.chess960 and self.is_castling(move):
            rank = 0 if white else 56
            king_side = to > fr
            b[fr] = b[to] = "."
            b[rank + (6 if king_side else 2)] = piece
            b[rank + (5 if king_side else 3)] = "R" if white else "r"
            p.castling = tuple(r for r in p.castling if (r < 8) != white)
            p.ep = None
            p.halfmove = self.halfmove + 1
            if not white:
                p.fullmove += 1
            p.white_to_move = not white
            return p
        b[fr] = "."
        if piece in "Pp" and to == self.ep and captured == ".":
            b[to - 8 if white else to + 8] = "."
            captured = "p"
        if promo:
            piece = promo.upper() if white else promo
        b[to] = piece
        if piece in "Kk" and abs(to - fr) == 2 and not self.chess960:
            if to > fr:
                b[fr + 1], b[fr + 3] = b[fr + 3], "."
            else:
                b[fr - 1], b[fr - 4] = b[fr - 4], "."
        # Castling rights go with a king or rook that moves or is taken.
        if self.chess960:
            if piece in "Kk":
                p.castling = tuple(r for r in p.castling if (r < 8) != white)
            p.castling = tuple(r for r in p.castling if r not in (fr, to))
        else:
            lost = {4: "KQ", 0: "Q", 7: "K", 60: "kq", 56: "q", 63: "k"}
            for s in (fr, to):
                if s in lost:
                    p.castling = "".join(c for c in p.castling if c not in lost[s])
        p.ep = None
        if piece in "Pp" and abs(to - fr) == 16:
            p.ep = (fr + to) // 2
        p.halfmove = 0 if (piece in "Pp" or captured != ".") else self.halfmove + 1
        if not white:
            p.fullmove += 1
        p.white_to_move = not white
        return p

    def legal_moves(self):
        legal = []
        for m in self.pseudo_moves():
            after = self.play(m)
            if not after.in_check(self.white_to_move):
                legal.append(m)
        return legal

    # ------------------------------------------------------------------
    # Text

    def fen(self):
        rows = []
        for rank in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                p = self.board[rank * 8 + f]
                if p == ".":
                    empty += 1
                else:
                    if empty:
                        row += str(empty)
                        empty = 0
                    row += p
            if empty:
                row += str(empty)
            rows.append(row)
        ep = square_name(self.ep) if self.ep is not None else "-"
        castling = self._xfen_castling() if self.chess960 else self.castling
        return "%s %s %s %s %d %d" % ("/".join(rows), "w" if self.white_to_move else "b", castling or "-",
                                      ep, self.halfmove, self.fullmove)

    def _xfen_castling(self):
        text = ""
        for white in (True, False):
            king = self.king_square(white)
            for king_side in (True, False):
                for rook in self.castling:
                    if (rook < 8) != white or (rook > king) != king_side:
                        continue
                    letter = ("k" if king_side else "q") if rook == self._outermost_rook(white, king_side) \
                        else "abcdefgh"[rook % 8]
                    text += letter.upper() if white else letter
        return text

    def repetition_key(self):
        """What makes two positions the same for repetition: the board, the
        side to move, the castling rights and an en-passant capture that
        can really be made."""
        ep = None
        if self.ep is not None:
            if any(m[1] == self.ep and self.board[m[0]] in "Pp" for m in self.legal_moves()):
                ep = self.ep
        return ("".join(self.board), self.white_to_move, self.castling, ep)

    def parse_coordinate(self, text):
        """The legal move written as e2e4 / e7e8q, or None."""
        text = text.strip()
        if len(text) not in (4, 5):
            return None
        fr, to = parse_square(text[0:2]), parse_square(text[2:4])
        if fr is None or to is None:
            return None
        promo = text[4].lower() if len(text) == 5 else ""
        if promo and promo not in "qrbn":
            return None
        for m in self.legal_moves():
            if m[0] == fr and m[1] == to and m[2] == promo:
                return m
        return None

    def parse_san(self, text):
        """The legal move written in algebraic notation (Nf3, exd5, e8=Q,
        O-O, 0-0-0, also long forms such as Ng1-f3 or Ng1f3; check marks
        and !? are ignored), or None when no single legal move fits."""
        text = text.strip().rstrip("+#!?")
        castle = text.replace("0", "O")
        if castle in ("O-O", "O-O-O"):
            for m in self.legal_moves():
                if self.is_castling(m) and (m[1] > m[0]) == (castle == "O-O"):
                    return m
            return None
        m = re.fullmatch(r"([PNBRQK])?([a-h])?([1-8])?[x:-]?([a-h][1-8])(?:=?([NBRQnbrq]))?", text)
        if not m:
            return None
        piece, from_file, from_rank, to, promo = m.groups()
        piece = piece or "P"
        to = parse_square(to)
        promo = (promo or "").lower()
        fits = [mv for mv in self.legal_moves()
                if self.board[mv[0]].upper() == piece and mv[1] == to and mv[2] == promo
                and (from_file is None or square_name(mv[0])[0] == from_file)
                and (from_rank is None or square_name(mv[0])[1] == from_rank)]
        return fits[0] if len(fits) == 1 else None

    def parse_move(self, text):
        """A legal move in coordinate or algebraic notation, or None."""
        move = self.parse_coordinate(text)
        return move if move is not None else self.parse_san(text)

    def coordinate(self, move):
        return square_name(move[0]) + square_name(move[1]) + move[2]

    def san(self, move):
        fr, to, promo = move
        piece = self.board[fr].upper()
        if self.is_castling(move):
            text = "O-O" if to > fr else "O-O-O"
        else:
            capture = self.board[to] != "." or (piece == "P" and to == self.ep)
            if piece == "P":
                text = (square_name(fr)[0] + "x" if capture else "") + square_name(to)
                if promo:
                    text += "=" + promo.upper()
            else:
                others = [m for m in self.legal_moves()
                          if m[1] == to and m[0] != fr and self.board[m[0]] == self.board[fr]]
                dis = ""
                if others:
                    if all(o[0] % 8 != fr % 8 for o in others):
                        dis = square_name(fr)[0]
                    elif all(o[0] // 8 != fr // 8 for o in others):
                        dis = square_name(fr)[1]
                    else:
                        dis = square_name(fr)
                text = piece + dis + ("x" if capture else "") + square_name(to)
        after = self.play(move)
        if after.in_check():
            text += "#" if not after.legal_moves() else "+"
        return text

    def insufficient_material(self):
        """Neither side can mate: bare kings, a lone minor piece, or
        bishops all on squares of one colour."""
        others = [(sq, p) for sq, p in enumerate(self.board) if p not in ".Kk"]
        if not others:
            return True
        kinds = [p.upper() for _, p in others]
        if len(others) == 1 and kinds[0] in "NB":
            return True
        if all(k == "B" for k in kinds):
            colours = {(sq % 8 + sq // 8) % 2 for sq, _ in others}
            return len(colours) == 1
        return False


def perft(position, depth):
    if depth == 0:
        return 1
    moves = position.legal_moves()
    if depth == 1:
        return len(moves)
    return sum(perft(position.play(m), depth - 1) for m in moves)


def _perft_main(args):
    """perft FILE [MAX_LEAVES]: checks every line "FEN;depth;count" whose
    count is at most MAX_LEAVES (default 100000); a line ending in ";960"
    is a Chess960 position."""
    path = args[0]
    limit = int(args[1]) if len(args) > 1 else 100000
    failures = checked = 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(";")
            fen, depth, count = fields[:3]
            if int(count) > limit:
                continue
            got = perft(Position(fen, chess960=fields[3:4] == ["960"]), int(depth))
            checked += 1
            if got != int(count):
                failures += 1
                print("perft %s depth %s: %d, published %s" % (fen, depth, got, count))
    print("%d passed, %d failed" % (checked - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "perft":
        sys.exit(_perft_main(sys.argv[2:]))
    print("usage: chessrules.py perft PERFT_FILE [MAX_LEAVES]")
    sys.exit(2)
