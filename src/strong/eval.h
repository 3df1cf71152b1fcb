// The strong engine's evaluation: tapered between middle game and end game,
// every term a weight times a count, so that the weights can be fitted to
// game results. Scores are centipawns from the side to move.
#pragma once
#include "strong/board.h"

namespace korvel::strong {

// The weights, by feature. Each has a middle-game and an end-game value.
enum EvalFeature {
    F_MATERIAL = 0,                  // 6: pawn .. king
    F_PST = F_MATERIAL + 6,          // 6 * 64, square as seen from the piece's own side
    F_MOB_KNIGHT = F_PST + 6 * 64,   // 9
    F_MOB_BISHOP = F_MOB_KNIGHT + 9, // 14
    F_MOB_ROOK = F_MOB_BISHOP + 14,  // 15
    F_MOB_QUEEN = F_MOB_ROOK + 15,   // 28
    F_PASSED = F_MOB_QUEEN + 28,     // 8, by rank from the pawn's side
    F_PASSED_FREE = F_PASSED + 8,    // 8: nothing stands on the way to the last rank
    F_PASSED_OWN_KING = F_PASSED_FREE + 8,    // 8: own king's distance to the square in front
    F_PASSED_THEIR_KING = F_PASSED_OWN_KING + 8,
    F_ISOLATED = F_PASSED_THEIR_KING + 8,
    F_DOUBLED,
    F_BACKWARD,
    F_BISHOP_PAIR,
    F_ROOK_OPEN,
    F_ROOK_SEMI_OPEN,
    F_SHIELD_NEAR,   // own pawn right in front of the king (three files)
    F_SHIELD_FAR,    // one rank further
    F_KING_ATTACK,   // 4: squares next to the enemy king attacked, by knight, bishop, rook, queen
    F_PAWN_THREAT = F_KING_ATTACK + 4,  // a piece attacked by an enemy pawn
    F_TEMPO,
    F_CONNECTED,          // 8, by rank: a pawn with a pawn beside it or guarding it
    F_MINOR_THREAT = F_CONNECTED + 8,  // an enemy rook or queen attacked by a knight or bishop
    F_HANGING,            // a piece attacked and not defended
    F_OUTPOST,            // a knight or bishop no enemy pawn can chase, guarded by a pawn
    F_ROOK_SEVENTH,       // a rook on the seventh rank
    F_BISHOP_PAWNS,       // own pawns on the squares of a bishop's colour
    F_KING_OPEN_FILE,     // no own pawn on the king's file
    F_KING_ATTACKERS,     // 6: pieces that attack the king's zone, by their number
    F_COUNT = F_KING_ATTACKERS + 6
};

struct Weight {
    int mg, eg;
};
extern Weight evalWeights[F_COUNT];
// The start of every term's weights beyond material and the piece-square
// tables (eval_weights.cpp, written from a fit).
extern const Weight TERM_WEIGHTS[F_COUNT - F_MOB_KNIGHT];
// The default weights; also fills the square tables the evaluation reads,
// so that search threads started later only read them.
void setDefaultWeights();
// Forgets the pawn terms kept by the pawns' key (after the weights change).
void clearPawnTable();

// Counts of each feature, White's minus Black's, and the phase (0..24):
// the evaluation is a linear function of them (used to fit the weights).
struct EvalTrace {
    int count[F_COUNT];
    int phase;
};

int evaluate(const Board& b);
// From White's side, filling the trace.
int evaluateTrace(const Board& b, EvalTrace& trace);

}  // namespace korvel::strong
