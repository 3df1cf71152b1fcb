// The tablebase reader. The first byte names the file the rest of the
// input becomes (a WDL or DTZ table of KQvK, KRvK or KPvK, by its value
// modulo six); the folder holding it is given to the prober, which then
// probes positions of that material: fixed ones and some drawn from the
// input's bytes, both sides to move, with en passant rights and captures.
// Whatever the bytes, a probe answers within the ranges of its values or
// says it cannot, and a probe of a probeable board that cannot has
// reported why. A DTZ table
// comes without its WDL table, so the probes fail; its values are read
// directly too (the DTZ for each result).
#include <string>

#include "harness.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "syzygy/internal.h"
#include "syzygy/syzygy.h"

namespace korvel::fuzz {

namespace {

using namespace strong;

struct Table {
    const char* file;
    const char* material;  // the men, first side in capitals
    const char* fens[3];
};

const Table TABLES[] = {
    {"KQvK.rtbw", "KQk", {"4k3/8/8/8/8/8/8/4KQ2 w - - 0 1", "8/8/8/8/8/2k5/2Q5/7K b - - 0 1", "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1"}},
    {"KRvK.rtbw", "KRk", {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "8/8/8/8/8/8/1k6/R3K3 b - - 0 1", "k7/8/1K6/8/8/8/8/7R w - - 0 1"}},
    {"KPvK.rtbw", "KPk", {"7k/8/8/8/8/8/P7/K7 w - - 0 1", "4k3/4P3/4K3/8/8/8/8/8 b - - 0 1", "8/8/8/8/8/k7/P7/K7 w - - 0 1"}},
    {"KQvK.rtbz", "KQk", {"4k3/8/8/8/8/8/8/4KQ2 w - - 0 1", "4k3/8/8/8/8/8/8/3QK3 b - - 0 1", "k7/8/1Q6/8/8/8/8/7K b - - 0 1"}},
    {"KRvK.rtbz", "KRk", {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "k7/8/1K6/8/8/8/8/7R w - - 0 1", "8/8/8/8/8/8/1k6/R3K3 b - - 0 1"}},
    {"KPvK.rtbz", "KPk", {"7k/8/8/8/8/8/P7/K7 w - - 0 1", "8/8/8/8/8/8/P7/K6k b - - 0 1", "8/8/8/8/8/k7/P7/K7 w - - 0 1"}},
};

// A position of the material with its men on squares taken from the
// bytes (the colours swapped by the first bit); false when not legal.
bool positionFrom(const char* material, const uint8_t* bytes, Board& b) {
    char board[64] = {};
    const bool swap = bytes[0] & 1;
    for (int i = 0; material[i]; i++) {
        const int s = bytes[i + 1] & 63;
        if (board[s]) return false;
        char piece = material[i];
        if (swap) piece = (char)(piece ^ 32);
        if ((piece == 'P' || piece == 'p') && (s < 8 || s >= 56)) return false;
        board[s] = piece;
    }
    std::string fen;
    for (int r = 7; r >= 0; r--) {
        int empty = 0;
        for (int f = 0; f < 8; f++) {
            const char p = board[8 * r + f];
            if (!p) {
                empty++;
                continue;
            }
            if (empty) fen += (char)('0' + empty), empty = 0;
            fen += p;
        }
        if (empty) fen += (char)('0' + empty);
        if (r) fen += '/';
    }
    fen += (bytes[0] & 2) ? " b - - 0 1" : " w - - 0 1";
    return loadLeanFen(b, fen.c_str());
}

bool problemsSeen = false;

void probeAll(Board& b) {
    bool ok = false;
    const int w = syzygy::probeWdl(b, &ok);
    problemsSeen = problemsSeen || !syzygy::syzygyTakeProblems().empty();
    if (ok && (w < -2 || w > 2)) fail("a WDL value out of range");
    if (!ok && w != 0) fail("a failed WDL probe gave a value");
    // Without a WDL table nothing is probeable, and no probe is tried.
    const bool probeable = syzygy::syzygyProbeable(b);
    if (!ok && probeable && !problemsSeen) fail("a WDL probe failed with no problem reported");
    const int d = syzygy::probeDtz(b, &ok);
    problemsSeen = problemsSeen || !syzygy::syzygyTakeProblems().empty();
    if (!ok && d != 0) fail("a failed DTZ probe gave a value");
    if (!ok && probeable && !problemsSeen) fail("a DTZ probe failed with no problem reported");

    MoveArray list;
    generateAll(b, list);
    syzygy::RootMove moves[MAX_MOVES];
    int count = 0;
    for (int i = 0; i < list.count; i++)
        if (makeMove(b, list.moves[i])) {
            unmakeMove(b);
            moves[count++] = syzygy::RootMove{list.moves[i], 0, 0, 0};
        }
    const uint64_t key = b.key;
    for (bool rule50 : {true, false}) {
        if (syzygy::rankRootMoves(b, rule50, moves, count) || syzygy::rankRootMovesWdl(b, rule50, moves, count) == count)
            for (int i = 0; i < count; i++)
                if (moves[i].rank < -syzygy::RANK_WIN || moves[i].rank > syzygy::RANK_WIN || moves[i].wdl < -2 ||
                    moves[i].wdl > 2)
                    fail("a root move ranked out of range");
    }
    if (b.key != key) fail("probing changed the board");

    syzygy::Material* m = syzygy::findMaterial(syzygy::boardCode(b));
    if (!m) fail("the table's material was not registered");
    for (int result : {-2, -1, 1, 2}) {
        int value = 0;
        const syzygy::Answer answer = syzygy::probeTable(b, *m, true, result, value);
        problemsSeen = problemsSeen || !syzygy::syzygyTakeProblems().empty();
        if (answer == syzygy::Answer::FAIL && !problemsSeen) fail("a DTZ table read failed with no problem reported");
        if (answer == syzygy::Answer::OK && (value < 1 || value > 2 * 65535 + 1)) fail("a DTZ value out of range");
    }
}

}  // namespace

void syzygyInput(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const Table& table = TABLES[data[0] % 6];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    writeFile(table.file, bytes);
    if (syzygy::syzygyInit(folder()) != (table.file[5] == 'r' && table.file[8] == 'w' ? 1 : 0))
        fail("a table written was not found (or one too many)");
    problemsSeen = !syzygy::syzygyTakeProblems().empty();
    static Board b;
    for (const char* fen : table.fens) {
        if (!loadLeanFen(b, fen)) fail("a fixed position was refused");
        probeAll(b);
    }
    // Positions from the input's last bytes, four bytes each.
    for (size_t at = size >= 4 * 8 ? size - 4 * 8 : 1; at + 4 <= size; at += 4)
        if (positionFrom(table.material, data + at, b)) probeAll(b);
    syzygy::syzygyInit("");
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(syzygyInput)
