/*
 * Turns a seed and a game number into one self-play game and its packed records. playGame calls
 * chooseOpening until an attempt leaves the shared board on a roughly level position, then
 * searches and moves ply by ply, keeping quiet positions. The result is known when the loop ends,
 * so the kept records wait in a local list and are stamped with it before they reach the caller.
 * One Random is passed by reference through it all, so adding, dropping or reordering a draw
 * changes the games a seed gives.
 */
#include "game.h"

#include <cstdio>
#include <cstdlib>

#include "book/pgn.h"
#include "position/movelist.h"
#include "position/position.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/strong.h"

namespace korvel::datagen {

using namespace strong;

std::vector<OpeningLine> readOpeningLines(const char* pgnFile) {
    std::vector<OpeningLine> lines;
    FILE* f = fopen(pgnFile, "r");
    if (!f) return lines;
    MoveList moves;
    while (readPgnGame(f, moves)) {
        // Lines are replayed from the start position, so a game that begins from its own FEN
        // cannot serve.
        if (pgnGameFromFen) continue;
        OpeningLine line(moves.count);
        int i = moves.count;
        // The list runs from the last move to the first, so the line is filled from its end: with
        // 3 moves the head goes to line[2].
        for (MoveNode* n = moves.head; n && i > 0; n = n->next) {
            const Move& m = n->move;
            line[--i] = OpeningMove{(uint8_t)(8 * m.fromRow + m.fromCol), (uint8_t)(8 * m.toRow + m.toCol),
                                    (uint8_t)m.promote};
        }
        if (!line.empty()) lines.push_back(line);
    }
    clearMoveList(moves);
    fclose(f);
    return lines;
}

namespace {

// splitmix64: a seed and a game number give the game's own stream.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be above zero, as it is the divisor.
    int below(int n) { return (int)(next() % (uint64_t)n); }
};

// Tries each generated move on the board and takes it back; a move that makeMove refuses needs no
// unmaking. `legal` must have room for MAX_MOVES.
int legalMoves(Board& b, SMove* legal) {
    MoveArray list;
    generateAll(b, list);
    int n = 0;
    for (int k = 0; k < list.count; k++)
        if (makeMove(b, list.moves[k])) {
            unmakeMove(b);
            legal[n++] = list.moves[k];
        }
    return n;
}

// Goes back two plies at a time, as the same side must be to move, and no further than the last
// capture or pawn move. Two earlier matches and the present position make three.
bool isThreefold(const Board& b) {
    int seen = 0;
    for (int k = 2; k <= b.halfmove && k <= b.keyCount; k += 2)
        if (b.keys[b.keyCount - k] == b.key && ++seen >= 2) return true;
    return false;
}

SearchResult searchNodes(const Board& b, long long nodes) {
    SearchLimits limits;
    limits.nodes = nodes;
    return searchPosition(b, limits);
}

// An opening: a prefix of a book line, then random plies. False when it
// ends the game or leaves a side clearly ahead.
bool chooseOpening(Board& b, Random& rng, const GameSettings& s, const std::vector<OpeningLine>& openings,
                   long long& nodes) {
    loadLeanFen(b, START_FEN);
    SMove legal[MAX_MOVES];
    if (!openings.empty()) {
        const OpeningLine& line = openings[rng.below((int)openings.size())];
        // From 0 plies to the whole line, both ends included.
        const int plies = rng.below((int)line.size() + 1);
        for (int i = 0; i < plies; i++) {
            const SMove m = findMove(b, line[i].from, line[i].to, line[i].promote);
            if (m == NO_MOVE || !makeMove(b, m)) return false;
        }
    }
    // Both ends can be drawn: with 4 and 8 this is 4 + below(5), so 4 to 8.
    const int randomPlies = s.randomPliesMin + rng.below(s.randomPliesMax - s.randomPliesMin + 1);
    for (int i = 0; i < randomPlies; i++) {
        const int n = legalMoves(b, legal);
        if (n == 0) return false;
        makeMove(b, legal[rng.below(n)]);
    }
    if (!hasLegalMove(b)) return false;
    clearSearchMemory();
    const SearchResult r = searchNodes(b, s.nodes);
    // Rejected openings count too, so the node total reflects the work done.
    nodes += r.nodes;
    return std::abs(r.score) <= s.balancedMargin;
}

}  // namespace

GameStats playGame(uint64_t seed, uint64_t index, const GameSettings& s, const std::vector<OpeningLine>& openings,
                   std::vector<Record>& out) {
    static thread_local Board b;
    // The seed and the game number mixed, so that no two games' streams
    // are the same numbers shifted.
    Random mix{seed};
    Random rng{mix.next() ^ index};
    rng.state = rng.next();
    GameStats stats;
    // A failed attempt leaves rng advanced, so the next one draws a different opening. After 101
    // failures `out` is left untouched.
    for (int attempt = 0; !chooseOpening(b, rng, s, openings, stats.nodes); attempt++)
        if (attempt >= 100) return stats;  // no balanced opening: no game
    clearSearchMemory();
    b.undoCount = 0;
    std::vector<Record> kept;  // the result is filled in at the end
    Result result = DRAWN;
    int decided = 0, quiet = 0;
    for (int ply = 0; ply < s.maxPlies; ply++) {
        // Tested before the draw rules, so a mate given on the hundredth half-move still wins.
        if (!hasLegalMove(b)) {
            result = inCheck(b) ? (b.side == WHITE ? BLACK_WINS : WHITE_WINS) : DRAWN;
            break;
        }
        if (b.halfmove >= 100 || insufficientMaterial(b) || isThreefold(b) || b.keyCount >= MAX_KEYS - 8) break;
        const SearchResult r = searchNodes(b, s.nodes);
        stats.nodes += r.nodes;
        stats.plies++;
        // Scores come from the side to move; without the turn to White's side a steady advantage
        // would change sign every ply and never build a streak.
        const int whiteScore = b.side == WHITE ? r.score : -r.score;
        // Plies in a row with the score beyond the winning margin for one side.
        if (whiteScore >= s.winScore) decided = decided > 0 ? decided + 1 : 1;
        else if (whiteScore <= -s.winScore) decided = decided < 0 ? decided - 1 : -1;
        else decided = 0;
        if (std::abs(decided) >= s.winPlies) {
            result = decided > 0 ? WHITE_WINS : BLACK_WINS;
            break;
        }
        // With the defaults the count starts at ply 80, so the earliest such draw comes at ply 91.
        quiet = ply >= s.drawAfterPly && std::abs(r.score) <= s.drawScore ? quiet + 1 : 0;
        if (quiet >= s.drawPlies) break;
        // Leaves out positions where a tactical move or a mate score dominates. DRAWN only holds
        // the place until the game ends.
        if (!inCheck(b) && !isCapture(b, r.best) && !promoPiece(r.best) && std::abs(r.score) < MATE_BOUND)
            kept.push_back(pack(b, r.score, DRAWN));
        makeMove(b, r.best);
    }
    stats.result = result;
    for (Record& k : kept) {
        k.bytes[26] = result;
        out.push_back(k);
    }
    return stats;
}

}  // namespace korvel::datagen
