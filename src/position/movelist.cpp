/*
 * Hands out list nodes from one shared free list and keeps each list's count, head and tail in
 * step as moves enter, leave or are filtered out. A node passes from freeNodes to a list and back
 * when it is dropped; chunks stay with the pool and are not given back to the heap. Emptiness is
 * decided by count alone, so head and tail may hold stale pointers once it is 0.
 */
#include "position/movelist.h"

#include <cstdlib>

#include "base/fatal.h"
#include "position/position.h"

namespace korvel {

namespace {

constexpr int CHUNK_NODES = 4096;
MoveNode* freeNodes = nullptr;
long liveNodes = 0;

// Pops the first free node, cutting a new chunk into a chain when none is left. allocationMustFail
// is asked on each call, even when no heap memory is needed. The code relies on fatalOutOfMemory
// not returning, as it uses the chunk straight after the check.
MoveNode* newNode(const char* message) {
    if (!freeNodes) {
        if (allocationMustFail()) fatalOutOfMemory(message);
        MoveNode* chunk = (MoveNode*)malloc(sizeof(MoveNode) * CHUNK_NODES);
        if (!chunk) fatalOutOfMemory(message);
        for (int i = 0; i < CHUNK_NODES - 1; i++) chunk[i].next = &chunk[i + 1];
        chunk[CHUNK_NODES - 1].next = nullptr;
        freeNodes = chunk;
    } else if (allocationMustFail()) {
        fatalOutOfMemory(message);
    }
    MoveNode* n = freeNodes;
    freeNodes = n->next;
    liveNodes++;
    return n;
}

inline void freeNode(MoveNode* n) {
    n->next = freeNodes;
    freeNodes = n;
    liveNodes--;
}

}  // namespace

long liveMoveNodes() { return liveNodes; }

void addMove(MoveList& list, Move m) {
    MoveNode* n = newNode("Error allocating memory in addMove");
    n->move = m;
    n->next = list.count > 0 ? list.head : nullptr;
    list.head = n;
    if (list.count == 0) list.tail = n;
    list.count++;
}

void appendMove(MoveList& list, Move m) {
    MoveNode* n = newNode("Error allocating memory in appendMove");
    n->move = m;
    n->next = nullptr;
    if (list.count == 0) {
        list.head = list.tail = n;
    } else {
        list.tail->next = n;
        list.tail = n;
    }
    list.count++;
}

void removeFirstMove(MoveList& list) {
    if (list.count == 0) return;
    MoveNode* n = list.head;
    // The link is read before freeNode overwrites it. When the last node goes, head keeps its old
    // value, which the count of 0 makes meaningless.
    if (list.count > 1) list.head = n->next;
    freeNode(n);
    list.count--;
}

void clearMoveList(MoveList& list) {
    while (list.count > 0) removeFirstMove(list);
}

void copyMoveList(MoveList& dest, const MoveList& source) {
    // The source is read through a copy of its header, so that copying a
    // list onto itself duplicates it instead of emptying it.
    const MoveList src = source;
    // With the count at 0 the first append replaces head and tail without touching the old chain,
    // which a self-copy is still reading through src.
    dest.count = 0;
    MoveNode* n = src.head;
    for (int i = 0; i < src.count; i++) {
        appendMove(dest, n->move);
        n = n->next;
    }
}

static int selected(const Move& m, int criterion) {
    switch (criterion) {
        case 0: return m.toRow;
        case 1: return m.toCol;
        case 2: return m.fromRow;
        case 3: return m.fromCol;
        // This reads the global board, so the list must belong to the position now in pos.
        case 4: return pos.board[m.fromRow][m.fromCol].piece;
        case 5: return m.promote;
    }
    return 0;
}

// Unlinks nodes in one pass, with kept as the last node that stays. For A, B, C where only B
// matches, A goes and head becomes B, then C goes, B's next becomes null and tail becomes B.
void filterMoves(MoveList& list, int criterion, int value) {
    if (criterion < 0 || criterion > 5 || list.count == 0) return;
    MoveNode* kept = nullptr;
    MoveNode* node = list.head;
    while (true) {
        bool isTail = (node == list.tail);
        if (selected(node->move, criterion) == value) {
            kept = node;
            if (isTail) break;
            node = node->next;
            continue;
        }
        MoveNode* next = isTail ? nullptr : node->next;
        if (kept == nullptr)
            list.head = next;
        else
            kept->next = next;
        freeNode(node);
        list.count--;
        if (isTail) {
            if (kept) list.tail = kept;
            break;
        }
        node = next;
    }
}

}  // namespace korvel
