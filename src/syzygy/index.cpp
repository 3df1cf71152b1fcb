// The index of a position in a table. The board is turned so that the
// table's first side is White, then mirrored: without pawns into the
// a1-d1-d4 triangle (and below the long diagonal), with pawns so that the
// leading pawn stands on files a-d. The first group of men (the leading
// pawns, or three unique men, or the two kings) has a code of its own;
// every later group of alike men counts its squares left free as a
// combination, and the groups are weighed in the order the file gives.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "position/position.h"
#include "syzygy/internal.h"

namespace korvel::syzygy {

using namespace strong;

uint64_t binomial[MAX_MEN + 1][64];
uint64_t leadPawnFactor[MAX_MEN][4];

namespace {

int triangleCode[64];      // a1-d1-d4 triangle: 0..5 below the diagonal, 6..9 on it
int belowDiagonalCode[64];  // the 28 squares below a1-h8: 0..27
int kingPairCode[10][64];   // the 462 placements of two kings, the first in the triangle
int pawnCode[64];           // a2-h7: 47 down to 0, the leading pawn has the highest
uint64_t leadPawnStart[MAX_MEN][64];

inline int fileOf(int s) { return s & 7; }
inline int rankOf(int s) { return s >> 3; }
// Above (positive) or below (negative) the a1-h8 diagonal.
inline int offDiagonal(int s) { return rankOf(s) - fileOf(s); }
inline int transpose(int s) { return ((s >> 3) | (s << 3)) & 63; }

void buildTables() {
    int code = 0;
    for (int s = 0; s < 64; s++)
        if (offDiagonal(s) < 0) belowDiagonalCode[s] = code++;

    code = 0;
    for (int s = 0; s < 64; s++)
        if (fileOf(s) <= 3 && rankOf(s) <= 3 && offDiagonal(s) < 0) triangleCode[s] = code++;
    for (int s = 0; s < 64; s++)
        if (fileOf(s) <= 3 && offDiagonal(s) == 0) triangleCode[s] = code++;

    // Kings: the first on a triangle square (b1 is code 0), the second
    // anywhere not next to it; with the first on the diagonal the second
    // stays on or below it, and those with both on the diagonal come last.
    code = 0;
    int lateFirst[64], lateSecond[64], late = 0;
    for (int t = 0; t < 10; t++)
        for (int s1 = 0; s1 < 64; s1++) {
            if (fileOf(s1) > 3 || rankOf(s1) > 3 || offDiagonal(s1) > 0 || triangleCode[s1] != t) continue;
            for (int s2 = 0; s2 < 64; s2++) {
                if (std::abs(fileOf(s1) - fileOf(s2)) <= 1 && std::abs(rankOf(s1) - rankOf(s2)) <= 1) continue;
                if (offDiagonal(s1) == 0 && offDiagonal(s2) > 0) continue;
                if (offDiagonal(s1) == 0 && offDiagonal(s2) == 0) {
                    lateFirst[late] = t, lateSecond[late++] = s2;
                    continue;
                }
                kingPairCode[t][s2] = code++;
            }
        }
    for (int i = 0; i < late; i++) kingPairCode[lateFirst[i]][lateSecond[i]] = code++;

    for (int n = 0; n < 64; n++)
        for (int k = 0; k <= MAX_MEN; k++)
            binomial[k][n] = k == 0 ? 1 : n == 0 ? 0 : binomial[k - 1][n - 1] + binomial[k][n - 1];

    int left = 47;
    // The leading pawn is the one nearest the edge, then the lowest: the
    // codes run down by file pair (a/h, b/g, ...) and, within it, by rank.
    for (int f = 0; f < 4; f++)
        for (int r = 1; r <= 6; r++) {
            pawnCode[8 * r + f] = left--;
            pawnCode[8 * r + (7 - f)] = left--;
        }
    for (int n = 1; n < MAX_MEN; n++)
        for (int f = 0; f < 4; f++) {
            uint64_t index = 0;
            for (int r = 1; r <= 6; r++) {
                leadPawnStart[n][8 * r + f] = index;
                index += binomial[n - 1][pawnCode[8 * r + f]];
            }
            leadPawnFactor[n][f] = index;
        }
}

}  // namespace

void initIndexTables() {
    static std::once_flag once;
    std::call_once(once, buildTables);
}

Answer probeTable(const Board& b, Material& m, bool dtz, int wdl, int& value) {
    if (!ensureLoaded(m, dtz)) return Answer::FAIL;
    TableFile& t = dtz ? m.dtz : m.wdl;

    // The engine's colour that plays the table's first side.
    const bool flip = (m.symmetric && b.side == BLACK) || boardCode(b) != m.key;
    const int firstColour = flip ? BLACK : WHITE;
    const int flipSquares = flip ? 56 : 0;
    const int side = b.side == firstColour ? 0 : 1;  // the table's side to move

    int squares[MAX_MEN], pieces[MAX_MEN];
    int n = 0, leadCount = 0, file = 0;
    Bitboard leadPawns = 0;
    if (m.hasPawns) {
        const int leadSide = t.parts[0][0].pieces[0] >= FILE_BLACK ? 1 : 0;
        const int colour = leadSide == 0 ? firstColour : firstColour ^ 1;
        leadPawns = b.pieces[colour][PAWN];
        for (Bitboard p = leadPawns; p;) squares[n++] = popLsb(p) ^ flipSquares;
        leadCount = n;
        int best = 0;
        for (int i = 1; i < n; i++)
            if (pawnCode[squares[i]] > pawnCode[squares[best]]) best = i;
        std::swap(squares[0], squares[best]);
        file = std::min(fileOf(squares[0]), 7 - fileOf(squares[0]));
        for (int i = 0; i < n; i++) pieces[i] = t.parts[0][0].pieces[0];
    }
    if (dtz) {
        const int stored = (t.parts[0][file].flags & DTZ_BLACK_TO_MOVE) ? 1 : 0;
        if (stored != side && !(m.symmetric && !m.hasPawns)) return Answer::OTHER_SIDE;
    }
    const Part& p = t.parts[dtz || !t.split ? 0 : side][file];
    if (!dtz && !t.split && side != 0) return Answer::FAIL;

    for (Bitboard rest = b.all & ~leadPawns; rest;) {
        if (n == m.men) return Answer::FAIL;
        const int s = popLsb(rest);
        squares[n] = s ^ flipSquares;
        pieces[n++] = b.piece[s] + (b.colour[s] == firstColour ? 0 : FILE_BLACK);
    }
    if (n != m.men) return Answer::FAIL;
    // The men in the part's order.
    for (int i = leadCount; i < n; i++) {
        int j = i;
        while (j < n && pieces[j] != p.pieces[i]) j++;
        if (j == n) return Answer::FAIL;
        std::swap(pieces[i], pieces[j]);
        std::swap(squares[i], squares[j]);
    }
    if (fileOf(squares[0]) > 3)
        for (int i = 0; i < n; i++) squares[i] ^= 7;

    uint64_t index;
    if (m.hasPawns) {
        index = leadPawnStart[leadCount][squares[0]];
        std::stable_sort(squares + 1, squares + leadCount, [](int a, int c) { return pawnCode[a] < pawnCode[c]; });
        for (int i = 1; i < leadCount; i++) index += binomial[i][pawnCode[squares[i]]];
    } else {
        if (rankOf(squares[0]) > 3)
            for (int i = 0; i < n; i++) squares[i] ^= 56;
        // The first man of the leading group off the diagonal goes below it.
        for (int i = 0; i < p.groupLen[0]; i++) {
            if (offDiagonal(squares[i]) == 0) continue;
            if (offDiagonal(squares[i]) > 0)
                for (int j = i; j < n; j++) squares[j] = transpose(squares[j]);
            break;
        }
        if (m.uniquePieces) {
            const int s0 = squares[0], s1 = squares[1], s2 = squares[2];
            const int adjust1 = s1 > s0;
            const int adjust2 = (s2 > s0) + (s2 > s1);
            if (offDiagonal(s0))
                index = ((uint64_t)triangleCode[s0] * 63 + (s1 - adjust1)) * 62 + (s2 - adjust2);
            else if (offDiagonal(s1))
                index = ((uint64_t)6 * 63 + rankOf(s0) * 28 + belowDiagonalCode[s1]) * 62 + (s2 - adjust2);
            else if (offDiagonal(s2))
                index = 6 * 63 * 62 + 4 * 28 * 62 + rankOf(s0) * 7 * 28 + (rankOf(s1) - adjust1) * 28 +
                        belowDiagonalCode[s2];
            else
                index = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + rankOf(s0) * 7 * 6 + (rankOf(s1) - adjust1) * 6 +
                        (rankOf(s2) - adjust2);
        } else {
            index = kingPairCode[triangleCode[squares[0]]][squares[1]];
        }
    }
    index *= p.groupFactor[0];

    // The later groups: squares not taken by the groups before, as a combination.
    int start = p.groupLen[0];
    bool otherPawns = m.hasPawns && m.pawnCount[1] > 0;
    for (int g = 1; p.groupLen[g]; g++) {
        const int len = p.groupLen[g];
        if (start + len > n) return Answer::FAIL;
        std::sort(squares + start, squares + start + len);
        uint64_t combination = 0;
        for (int i = 0; i < len; i++) {
            int s = squares[start + i];
            int below = 0;
            for (int j = 0; j < start; j++) below += squares[j] < s;
            s -= below + (otherPawns ? 8 : 0);
            if (s < 0) return Answer::FAIL;
            combination += binomial[i + 1][s];
        }
        otherPawns = false;
        index += combination * p.groupFactor[g];
        start += len;
    }
    if (index >= p.size) return Answer::FAIL;

    const int raw = decodeValue(t, p, index);
    if (raw < 0) {
        reportProblem(t.path + ": damaged data");
        return Answer::FAIL;
    }
    if (!dtz) {
        if (raw > 4) {
            reportProblem(t.path + ": damaged data (a value out of range)");
            return Answer::FAIL;
        }
        value = raw - 2;
        return Answer::OK;
    }
    int v = raw;
    if (p.flags & DTZ_MAPPED) {
        // The maps are kept in the order win, loss, cursed win, blessed loss.
        const int which = wdl == 2 ? 0 : wdl == -2 ? 1 : wdl == 1 ? 2 : 3;
        if ((uint32_t)raw >= p.mapCount[which]) {
            reportProblem(t.path + ": damaged data (a value outside its map)");
            return Answer::FAIL;
        }
        v = (p.flags & DTZ_WIDE) ? (int)read16(t.data + p.mapStart[which] + 2 * raw) : t.data[p.mapStart[which] + raw];
    }
    const bool plies = (wdl == 2 && (p.flags & DTZ_WIN_PLIES)) || (wdl == -2 && (p.flags & DTZ_LOSS_PLIES));
    value = (plies ? v : 2 * v) + 1;
    return Answer::OK;
}

}  // namespace korvel::syzygy
