// The tablebase module's own parts: a table file's layout as read from its
// header, the registry of materials, the index of a position, the decoder.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "strong/board.h"

namespace korvel::syzygy {

constexpr int MAX_MEN = 7;

// Piece codes inside a table file: 1..6 pawn to king of the side named
// first in the file name ("white"), 9..14 those of the other side.
constexpr int FILE_BLACK = 8;
constexpr int PAWN_CODE = 1, KING_CODE = 6;

// One compressed sub-table: one side to move and, for tables with pawns,
// one file of the leading pawn (a to d).
struct Part {
    uint8_t pieces[MAX_MEN];   // the men in the order of the index
    int groupLen[MAX_MEN + 1];  // men per group, zero-terminated
    uint64_t groupFactor[MAX_MEN + 1];
    uint64_t size;  // positions indexed
    uint8_t flags;  // DTZ: side to move, mapped values, plies or moves
    bool single;    // every position holds singleValue
    int singleValue;
    // Canonical codes and the pair tree.
    uint64_t blockBytes, span;
    uint64_t sparseCount, blockLengthCount;
    uint32_t blockCount;
    int minLen, maxLen;
    size_t lowestOff;  // offsets into the file
    std::vector<uint64_t> base;
    std::vector<uint32_t> symlen;  // values a symbol stands for, less one
    uint32_t symCount;
    size_t treeOff, sparseOff, blockLengthOff, dataOff;
    // DTZ: where each of the four value maps starts, and its length.
    size_t mapStart[4];
    uint32_t mapCount[4];
};

// DTZ flags of a part.
constexpr uint8_t DTZ_BLACK_TO_MOVE = 1, DTZ_MAPPED = 2, DTZ_WIN_PLIES = 4, DTZ_LOSS_PLIES = 8, DTZ_WIDE = 16;

enum class FileState { UNTRIED, READY, UNUSABLE };

struct TableFile {
    std::string path;  // empty: no such file
    std::atomic<FileState> state{FileState::UNTRIED};
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool split = false;  // WDL: a part for either side to move
    Part parts[2][4];    // [side][leading pawn's file]
};

struct Material {
    std::string name;  // as in the file names, e.g. KRPvKR
    int count[2][7];   // [0: side named first, 1: the other][piece]
    uint64_t key, key2;  // codes with the first side as White / as Black
    int men;
    bool symmetric, hasPawns, uniquePieces;
    int leadColour;  // pawn tables: the side (0 first, 1 other) of the leading pawns
    int pawnCount[2];  // leading side's pawns, the other's
    TableFile wdl, dtz;
};

// Registry (registry.cpp).
uint64_t materialCode(const int white[7], const int black[7]);
uint64_t boardCode(const strong::Board& b);
Material* findMaterial(uint64_t code);
// Maps and checks the file on first use; true when it can be probed. A
// failure is reported once.
bool ensureLoaded(Material& m, bool dtz);
void reportProblem(const std::string& text);

// Layout (layout.cpp): reads the header and checks every offset against
// the file's size; false with the reason.
bool readLayout(const Material& m, TableFile& t, bool dtz, std::string& why);

// Decoding (decode.cpp): the value stored at an index, or -1 when the
// data contradicts itself.
int decodeValue(const TableFile& t, const Part& p, uint64_t index);

// Indexing (index.cpp). The table's value for the board as it stands
// (captures not looked at): WDL -2..2, or DTZ in plies for the result
// `wdl` (unsigned, as the file keeps it). OTHER_SIDE: the DTZ table keeps
// the other side to move.
enum class Answer { OK, FAIL, OTHER_SIDE };
Answer probeTable(const strong::Board& b, Material& m, bool dtz, int wdl, int& value);
void initIndexTables();
extern uint64_t binomial[MAX_MEN + 1][64];
extern uint64_t leadPawnFactor[MAX_MEN][4];  // positions of n leading pawns by file

// Byte access, little-endian.
inline uint32_t read16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

}  // namespace korvel::syzygy
