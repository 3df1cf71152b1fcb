#include "strong/wdl.h"

#include <algorithm>
#include <cmath>

#include "position/position.h"
#include "strong/strong.h"

namespace korvel::strong {

namespace {

// a(m) and b(m), m = material / 58 within 17..78: constant, m, m^2, m^3.
// Fitted on 124,513 positions of the third net's self-play (5000 nodes a
// move): tools/wdl/fit.py DATA/gen4.
const double WDL_A[4] = {1010.781, -2954.128, 3288.364, -1187.474};
const double WDL_B[4] = {256.974, -692.290, 929.765, -352.974};

double polynomial(const double* c, double m) { return ((c[3] * m + c[2]) * m + c[1]) * m + c[0]; }

}  // namespace

int wdlMaterial(const Board& b) {
    int material = 0;
    for (int c = 0; c < 2; c++)
        material += popCount(b.pieces[c][PAWN]) + 3 * popCount(b.pieces[c][KNIGHT] | b.pieces[c][BISHOP]) +
                    5 * popCount(b.pieces[c][ROOK]) + 9 * popCount(b.pieces[c][QUEEN]);
    return material;
}

WdlOdds wdlOdds(int score, int material) {
    // Mates, and the wins and losses the endgame tables prove.
    if (score >= TB_WIN_BOUND) return {1000, 0, 0};
    if (score <= -TB_WIN_BOUND) return {0, 0, 1000};
    if (material == 0) return {0, 1000, 0};  // bare kings
    const double m = std::clamp(material, 17, 78) / 58.0;
    const double a = polynomial(WDL_A, m), b = std::max(1.0, polynomial(WDL_B, m));
    const double x = score;
    const int win = (int)std::lround(1000.0 / (1.0 + std::exp((a - x) / b)));
    const int loss = (int)std::lround(1000.0 / (1.0 + std::exp((a + x) / b)));
    return {win, 1000 - win - loss, loss};
}

}  // namespace korvel::strong
