// Standard algebraic notation on the lean board: written as the standard
// asks, read in the forms other programs write.
#include <cctype>
#include <string>

#include "review/review.h"
#include "strong/fen.h"
#include "strong/movegen.h"

namespace korvel::review {

namespace {

// Turns moves into notation and notation into moves, both against the legal moves of the given
// board. sanText compares a move with the other legal ones to see how much of its origin must be
// written; readSan strips the decoration, reads the destination from the end of the text, and
// accepts it only when exactly one legal move fits. Both try moves on the caller's board and take
// them back. Squares run from a1 = 0, with the file in the low three bits and the rank above them.
constexpr char PIECE_LETTERS[] = " PNBRQK";

// The legal moves of b.
int legalMoves(strong::Board& b, strong::SMove* out) {
    strong::MoveArray list;
    strong::generateAll(b, list);
    int n = 0;
    for (int i = 0; i < list.count; i++) {
        // A move that makeMove refuses is left out and needs no unmakeMove; only a move really
        // made is taken back.
        if (!strong::makeMove(b, list.moves[i])) continue;
        strong::unmakeMove(b);
        out[n++] = list.moves[i];
    }
    return n;
}

int pieceOfLetter(char c) {
    // Starts at 1, so the blank at index 0 is no piece; 0 tells the caller the letter names none.
    // Lower-case letters give 0 too.
    for (int p = 1; p <= 6; p++)
        if (PIECE_LETTERS[p] == c) return p;
    return 0;
}

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }

}  // namespace

std::string sanText(strong::Board& b, strong::SMove m) {
    const int from = strong::moveFrom(m), to = strong::moveTo(m);
    const int piece = b.piece[from];
    std::string s;
    if (strong::moveKind(m) == strong::CASTLE) {
        s = (to & 7) == 6 ? "O-O" : "O-O-O";
    } else {
        // An en passant capture lands on an empty square, so the move's kind has to be asked as
        // well.
        const bool capture = b.piece[to] != 0 || strong::moveKind(m) == strong::EN_PASSANT;
        if (piece == 1) {
            if (capture) s += (char)('a' + (from & 7));
        } else {
            s += PIECE_LETTERS[piece];
            // Another piece of the kind that can go there: the file tells
            // them apart when it can, else the rank, else both.
            strong::SMove legal[strong::MAX_MOVES];
            const int n = legalMoves(b, legal);
            bool other = false, sameFile = false, sameRank = false;
            for (int i = 0; i < n; i++) {
                const int f = strong::moveFrom(legal[i]);
                if (f == from || strong::moveTo(legal[i]) != to || b.piece[f] != piece) continue;
                other = true;
                if ((f & 7) == (from & 7)) sameFile = true;
                if ((f >> 3) == (from >> 3)) sameRank = true;
            }
            if (other) {
                // Knights on b1 and f3 that both reach d2 give Nbd2; rooks on a1 and a5 that both
                // reach a3 give R1a3. With queens on e4, h4 and h1, the one on h4 shares its file
                // with one and its rank with another, so it needs Qh4e1.
                if (!sameFile)
                    s += (char)('a' + (from & 7));
                else if (!sameRank)
                    s += (char)('1' + (from >> 3));
                else {
                    s += (char)('a' + (from & 7));
                    s += (char)('1' + (from >> 3));
                }
            }
        }
        if (capture) s += 'x';
        s += (char)('a' + (to & 7));
        s += (char)('1' + (to >> 3));
        if (strong::promoPiece(m)) {
            s += '=';
            s += PIECE_LETTERS[strong::promoPiece(m)];
        }
    }
    // Check is tested after the move, with the opponent to reply: no legal reply makes it mate.
    // Stalemate gets no sign, because the king is not in check.
    if (strong::makeMove(b, m)) {
        if (strong::inCheck(b)) s += strong::hasLegalMove(b) ? "+" : "#";
        strong::unmakeMove(b);
    }
    return s;
}

strong::SMove readSan(strong::Board& b, const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != '+' && c != '#' && c != '!' && c != '?' && c != 'x' && c != ':' && c != '=' && c != '(' &&
            c != ')' && c != '/')
            t += c;
    // "e.p." or "ep" after an en passant capture.
    if (t.size() > 4 && t.compare(t.size() - 4, 4, "e.p.") == 0) t.resize(t.size() - 4);
    if (t.size() > 4 && t.compare(t.size() - 2, 2, "ep") == 0) t.resize(t.size() - 2);
    if (t.empty()) return strong::NO_MOVE;

    strong::SMove legal[strong::MAX_MOVES];
    const int n = legalMoves(b, legal);

    std::string castle;
    // Castling is matched before the hyphens are dropped below, since they are part of the
    // pattern.
    for (char c : t) castle += c == '0' ? 'O' : c == 'o' ? 'O' : c;
    if (castle == "O-O" || castle == "O-O-O") {
        const int file = castle == "O-O" ? 6 : 2;
        for (int i = 0; i < n; i++)
            if (strong::moveKind(legal[i]) == strong::CASTLE && (strong::moveTo(legal[i]) & 7) == file) return legal[i];
        return strong::NO_MOVE;
    }

    // [piece] [from file] [from rank] [-] to-square [promotion]
    size_t i = 0;
    // A pawn unless a capital says otherwise: "bc3", left from "bxc3", starts with a file, "Bc3"
    // with a bishop.
    int piece = 1;
    if (pieceOfLetter(t[0]) && t[0] != ' ') {
        piece = pieceOfLetter(t[0]);
        i = 1;
    }
    int promote = 0;
    std::string rest = t.substr(i);
    std::string squares;
    for (char c : rest)
        if (c != '-') squares += c;
    // The "=" is already gone, so "e8=Q" arrives as "e8Q". A final lower-case b is not taken here,
    // as it is also a file letter.
    if (!squares.empty() && pieceOfLetter((char)toupper((unsigned char)squares.back())) > 1 &&
        !isFile(squares.back())) {
        promote = pieceOfLetter((char)toupper((unsigned char)squares.back()));
        squares.pop_back();
    } else if (squares.size() == 5 && isRank(squares[3]) && std::string("nbrq").find(squares[4]) != std::string::npos) {
        // Coordinates with a lower-case promotion: e7e8q.
        promote = pieceOfLetter((char)toupper((unsigned char)squares[4]));
        squares.pop_back();
    }
    if (squares.size() < 2 || squares.size() > 4) return strong::NO_MOVE;
    const char toFile = squares[squares.size() - 2], toRank = squares[squares.size() - 1];
    if (!isFile(toFile) || !isRank(toRank)) return strong::NO_MOVE;
    // f3 gives 8 * 2 + 5 = 21.
    const int to = 8 * (toRank - '1') + (toFile - 'a');
    int fromFile = -1, fromRank = -1;
    for (size_t k = 0; k + 2 < squares.size(); k++) {
        if (isFile(squares[k]))
            fromFile = squares[k] - 'a';
        else if (isRank(squares[k]))
            fromRank = squares[k] - '1';
        else
            return strong::NO_MOVE;
    }
    // A piece letter on coordinates (Ng1f3) or none (g1f3) both name the
    // square the piece stands on.
    const bool coordinates = fromFile >= 0 && fromRank >= 0;
    strong::SMove found = strong::NO_MOVE;
    int matches = 0;
    for (int k = 0; k < n; k++) {
        const strong::SMove m = legal[k];
        const int from = strong::moveFrom(m);
        // The promotion must agree both ways: "e8" without a piece does not match a promoting
        // pawn.
        if (strong::moveTo(m) != to || strong::promoPiece(m) != promote) continue;
        // Full coordinates without a letter skip the piece test, or "g1f3" would look for a pawn.
        if (!(coordinates && i == 0) && b.piece[from] != piece) continue;
        if (fromFile >= 0 && (from & 7) != fromFile) continue;
        if (fromRank >= 0 && (from >> 3) != fromRank) continue;
        found = m;
        matches++;
    }
    // An ambiguous text is refused rather than guessed.
    return matches == 1 ? found : strong::NO_MOVE;
}

bool setUpStart(strong::Board& b, const Game& game) {
    return strong::loadLeanFen(b, game.startFen.empty() ? strong::START_FEN : game.startFen.c_str());
}

std::string moveNumber(const Game& game, int ply) {
    // Even counts are White's turns: from the initial position, ply 3 gives 3 / 2 + 1 = 2 and
    // "2...".
    const int p = game.firstPly + ply;
    return std::to_string(p / 2 + 1) + (p % 2 == 0 ? "." : "...");
}

}  // namespace korvel::review
