// Counted singly linked move lists. Nodes come from a free list that grows
// in chunks; nothing on the search's path calls the general heap per move.
#pragma once
#include "position/move.h"

namespace korvel {

struct MoveNode {
    Move move;
    MoveNode* next;
};

// Valid and empty as soon as count is 0; head and tail are read only while
// count > 0.
struct MoveList {
    int count = 0;
    MoveNode* head = nullptr;
    MoveNode* tail = nullptr;
};

void addMove(MoveList& list, Move m);      // front
void appendMove(MoveList& list, Move m);   // back
void removeFirstMove(MoveList& list);
void clearMoveList(MoveList& list);
// Sets dest's count to 0 and appends a copy of each of source's moves.
// dest's old nodes are not released: its owner empties it first.
void copyMoveList(MoveList& dest, const MoveList& source);
// Criterion 0 toRow, 1 toCol, 2 fromRow, 3 fromCol, 4 the piece on the
// from-square, 5 promote; any other number keeps every node.
void filterMoves(MoveList& list, int criterion, int value);

// Test hook: nodes currently handed out by the pool.
long liveMoveNodes();

}  // namespace korvel
