// The net-file reader. The input is read as a net file as it stands (a
// refusal leaves the built-in net in use, evaluating as before), and once
// more stretched to a net's exact size: the first byte's low bit keeps the
// input's own first 24 bytes as the header, else a good header goes in
// front, and the rest of the input, repeated, fills the weights. A net
// taken evaluates positions along a few moves with the accumulators kept
// move by move equal to a fresh count, and within the bounds the search
// relies on.
#include <string>

#include "harness.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/nnue.h"
#include "strong/strong.h"

namespace korvel::fuzz {

namespace {

using namespace strong;

const char* const FENS[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
};

int evaluateStart() {
    Board b;
    loadLeanFen(b, FENS[0]);
    return nnue::evaluateFresh(b);
}

void checkNetInUse() {
    static Board b;
    for (const char* fen : FENS) {
        loadLeanFen(b, fen);
        for (int ply = 0; ply < 6; ply++) {
            const int v = nnue::evaluate(b);
            if (v != nnue::evaluateFresh(b)) fail("the accumulators kept move by move differ from a fresh count");
            if (v < -MATE_BOUND || v > MATE_BOUND) fail("the net's score reaches the mate scores");
            MoveArray list;
            generateAll(b, list);
            bool made = false;
            for (int i = list.count - 1; i >= 0 && !made; i--) made = makeMove(b, list.moves[(i * 7 + ply) % list.count]);
            if (!made) break;
        }
    }
}

void tryFile(const std::string& bytes, int before) {
    const std::string path = writeFile("input.kvnn", bytes);
    std::string error;
    if (!nnue::loadNetFile(path.c_str(), error)) {
        if (error.empty()) fail("a refused net file gave no reason");
        if (nnue::netName() != "built-in") fail("a refused net file replaced the net in use");
        if (evaluateStart() != before) fail("a refused net file changed the evaluation");
        return;
    }
    if (bytes.size() != nnue::FILE_BYTES) fail("a net file of the wrong size was taken");
    checkNetInUse();
    nnue::useBuiltInNet();
}

}  // namespace

void netInput(const uint8_t* data, size_t size) {
    nnue::useBuiltInNet();
    const int before = evaluateStart();
    const std::string raw(reinterpret_cast<const char*>(data), size);
    tryFile(raw, before);

    std::string header("KVNN\1\0\0\0\0\1\0\0\x90\1\0\0\xff\0\0\0\x40\0\0\0", nnue::HEADER_BYTES);
    size_t used = 0;
    if (size > 0 && (data[0] & 1)) {
        header = raw.substr(0, nnue::HEADER_BYTES);
        header.resize(nnue::HEADER_BYTES, '\0');
        used = header.size() < size ? nnue::HEADER_BYTES : size;
    }
    const std::string body = raw.substr(used);
    std::string stretched = header;
    stretched.reserve(nnue::FILE_BYTES);
    while (stretched.size() < nnue::FILE_BYTES)
        stretched += body.empty() ? std::string(1, '\0') : body.substr(0, nnue::FILE_BYTES - stretched.size());
    tryFile(stretched, before);
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(netInput)
