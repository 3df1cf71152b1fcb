// The net-file reader. The input is read as a net file as it stands (a
// refusal leaves the built-in net in use, evaluating as before), and once
// more stretched to a net's exact size: the first byte's low bit keeps the
// input's own first bytes as the header, else a good header goes in front
// (of version 2 with some output buckets, by the next bits, or of version
// 3, 32 hidden units and king buckets), and the rest of the input,
// repeated, fills the weights. A net taken evaluates
// positions along a few moves with the accumulators kept move by move
// equal to a fresh count, and within the bounds the search relies on.
#include <string>

#include "harness.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/nnue/nnue.h"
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
    const nnue::Net& net = *nnue::currentNet;
    bool sized = false;
    for (int version : {1, 2, 3})
        for (int buckets : {1, 2, 4, 8})
            sized = sized ||
                    bytes.size() == nnue::fileBytes(version, buckets, net.hidden, net.kingBuckets, net.mirrored);
    if (!sized) fail("a net file of the wrong size was taken");
    checkNetInUse();
    nnue::useBuiltInNet();
}

}  // namespace

void netInput(const uint8_t* data, size_t size) {
    nnue::useBuiltInNet();
    const int before = evaluateStart();
    const std::string raw(reinterpret_cast<const char*>(data), size);
    tryFile(raw, before);

    // The second bit asks for version 2, with 1, 2, 4 or 8 output buckets
    // by the next two; the fifth for version 3 (32 hidden units), with 1 to
    // 4 king buckets by the next two, mirrored by the eighth.
    const bool kings = size > 0 && (data[0] & 16);
    const bool bucketed = size > 0 && (data[0] & 2);
    const int buckets = bucketed ? 1 << ((data[0] >> 2) & 3) : 1;
    const int kingBuckets = kings ? 1 + ((data[0] >> 5) & 3) : 1;
    const bool mirrored = kings && (data[0] & 128);
    std::string header("KVNN\1\0\0\0\0\1\0\0\x90\1\0\0\xff\0\0\0\x40\0\0\0", nnue::HEADER_BYTES);
    if (bucketed || kings) header[4] = 2, header += std::string{(char)buckets, 0, 0, 0};
    if (kings) {
        header[4] = 3, header[8] = 32, header[9] = 0;
        header += std::string{(char)kingBuckets, 0, 0, 0, (char)mirrored, 0, 0, 0};
        for (size_t s = 0; s < nnue::kingTableBytes(mirrored); s++) header += (char)(s % kingBuckets);
    }
    size_t used = 0;
    if (size > 0 && (data[0] & 1)) {
        const size_t length = header.size();
        header = raw.substr(0, length);
        header.resize(length, '\0');
        used = length < size ? length : size;
    }
    const std::string body = raw.substr(used);
    const size_t full = kings ? nnue::fileBytes(3, buckets, 32, kingBuckets, mirrored)
                              : nnue::fileBytes(bucketed ? 2 : 1, buckets);
    std::string stretched = header;
    stretched.reserve(full);
    while (stretched.size() < full)
        stretched += body.empty() ? std::string(1, '\0') : body.substr(0, full - stretched.size());
    tryFile(stretched, before);
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(netInput)
