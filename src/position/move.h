// The move record.
#pragma once

namespace korvel {

struct Move {
    int fromRow, fromCol, toRow, toCol;
    int piece;    // captured piece code, EP_CAPTURE for en passant, 0 none
    int promote;  // 0, or the piece code the pawn becomes
};

inline void setMove(Move& m, int fromRow, int fromCol, int toRow, int toCol, int piece, int promote) {
    m = Move{fromRow, fromCol, toRow, toCol, piece, promote};
}

inline int movesEqual(Move a, Move b) {
    return a.fromRow == b.fromRow && a.fromCol == b.fromCol && a.toRow == b.toRow &&
           a.toCol == b.toCol && a.piece == b.piece && a.promote == b.promote;
}

}  // namespace korvel
