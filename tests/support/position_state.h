// Everything that making, unmaking or setting up a position writes: the
// Position, the bitboards and the length of the repetition history. An
// empty square's colour carries no meaning, so it is left out.
#pragma once
#include <cstring>

#include "bitboard/bitboard.h"
#include "position/makemove.h"
#include "position/position.h"

namespace korvel {

struct PositionState {
    Position p;
    Bitboard pieces[7][2];
    Bitboard colours[2];
    int history;
    bool operator==(const PositionState& o) const { return memcmp(this, &o, sizeof o) == 0; }
};

inline PositionState capturePositionState() {
    PositionState s;
    memset(&s, 0, sizeof s);
    s.p = pos;
    for (auto& row : s.p.board)
        for (Square& q : row)
            if (q.piece == EMPTY) q.colour = 0;
    memcpy(s.pieces, pieceBoard, sizeof s.pieces);
    memcpy(s.colours, colourBoard, sizeof s.colours);
    s.history = checksumHistoryCount;
    return s;
}

}  // namespace korvel
