// Reading nets: the one built into the program and net files.
#include "strong/nnue/nnue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

// The built-in net: the build names the file (KORVEL_NET_FILE) and the
// assembler copies it into the program's read-only data.
#define KORVEL_STR2(x) #x
#define KORVEL_STR(x) KORVEL_STR2(x)
// The end label follows the last byte with no padding, so end minus start is the exact size that
// parseNet insists on. The closing .previous returns the assembler to the section it was in, so
// that the code after this does not land in read-only data.
asm(".section .rodata\n"
    ".balign 64\n"
    ".globl korvelBuiltInNet\n"
    "korvelBuiltInNet:\n"
    ".incbin \"" KORVEL_STR(KORVEL_NET_FILE) "\"\n"
    ".globl korvelBuiltInNetEnd\n"
    "korvelBuiltInNetEnd:\n"
    ".previous\n");
// Declared as arrays so that each name stands for the label's address; a pointer declaration would
// take the net's first bytes for an address.
extern "C" const uint8_t korvelBuiltInNet[];
extern "C" const uint8_t korvelBuiltInNetEnd[];

namespace korvel::strong::nnue {

bool netEnabled = NET_BY_DEFAULT;

namespace {

// Builds the value byte by byte, lowest first, so neither the host's byte order nor the alignment
// of p matters. The top byte is widened to unsigned first because shifting it as an int could
// reach the sign bit.
uint32_t read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
int16_t read16(const uint8_t* p) { return (int16_t)(p[0] | (p[1] << 8)); }

// The output sums stay inside 32 bits in every SIMD lane only while the
// output weights are this small (see outputLayer).
constexpr int OUTPUT_WEIGHT_LIMIT = 127;
// An accumulator stays inside 16 bits while the bias and 32 input weights
// stay below this.
constexpr int INPUT_WEIGHT_LIMIT = 32767 / 33;

// These own the nets that currentNet may point to; one given to useNet stays with its caller. The
// built-in net, once made, is kept, while a loaded one lives until the next load or return to the
// built-in net.
std::unique_ptr<Net> builtIn, loaded;
std::string name = "built-in";

}  // namespace

const Net* currentNet = nullptr;
// Starts at 1 because a new Stack has epoch 0: each thread's first evaluate then finds a
// difference and sizes its accumulators.
std::atomic<unsigned> netEpoch{1};

Net::Net(int h, int buckets) : hidden(h), kingBuckets(buckets) {
    inputWeights.assign((size_t)buckets * INPUTS * h, 0);
    inputBias.assign((size_t)h, 0);
    outputWeights.assign((size_t)OUTPUT_BUCKETS * 2 * h, 0);
}

// The table must not be this net's own kingTable, which is cleared before the copy. With a
// mirrored board, g1 (square 6) has file 6, so it is flipped to file 1, reads entry 1 and gets the
// view bucket * 2 + 1. The largest view, 63 * 2 + 1 = 127, fits the byte.
void Net::setKingBuckets(int buckets, bool mirror, const uint8_t* table) {
    kingBuckets = buckets;
    mirrored = mirror;
    std::fill(std::begin(kingTable), std::end(kingTable), 0);
    std::copy(table, table + kingTableBytes(mirror), kingTable);
    for (int s = 0; s < 64; s++) {
        const int file = s & 7, flip = mirror && file >= 4;
        const int bucket = mirror ? table[(s >> 3) * 4 + (flip ? 7 - file : file)] : table[s];
        kingView[s] = (uint8_t)(bucket * 2 + flip);
    }
}

// Each field is checked before anything is sized or indexed by it, and the weights go into a
// separate net that replaces the caller's only after the last check.
bool parseNet(const uint8_t* data, size_t size, Net& net, std::string& error) {
    if (size < HEADER_BYTES || memcmp(data, "KVNN", 4) != 0) {
        error = "not a Korvel net (no KVNN header)";
        return false;
    }
    const uint32_t version = read32(data + 4), hidden = read32(data + 8);
    if (version < 1 || version > 3) {
        error = "net format version " + std::to_string(version) + ", this program reads versions 1 to 3";
        return false;
    }
    const uint32_t scale = read32(data + 12), qa = read32(data + 16), qb = read32(data + 20);
    if (hidden < (uint32_t)MIN_HIDDEN || hidden > (uint32_t)MAX_HIDDEN || hidden % HIDDEN_STEP != 0) {
        error = "a net of " + std::to_string(hidden) + " hidden units, this program reads multiples of " +
                std::to_string(HIDDEN_STEP) + " from " + std::to_string(MIN_HIDDEN) + " to " +
                std::to_string(MAX_HIDDEN);
        return false;
    }
    if (qa != (uint32_t)QA || scale < 1 || scale > (uint32_t)MAX_SCALE || qb < 1 || qb > (uint32_t)MAX_QB) {
        error = "scale " + std::to_string(scale) + ", " + std::to_string(qa) + "/" + std::to_string(qb) +
                ": this program reads scales and QB from 1 to 1024, with QA 255";
        return false;
    }
    // Version 2 gives its number of output buckets after the header;
    // version 3 then the king buckets, whether the board is mirrored, and
    // the table of the king's squares.
    size_t header = HEADER_BYTES;
    uint32_t buckets = 1, kingBuckets = 1, mirror = 0;
    const uint8_t* table = nullptr;
    const uint8_t noBuckets[64] = {};
    if (version >= 2) {
        // The 12 bytes are the output bucket count, the king bucket count and the mirror flag. The
        // table's length depends on that flag, so its presence is left to the full size check
        // below.
        const size_t fixed = HEADER_BYTES + (version == 3 ? 12 : 4);
        if (size < fixed) {
            error = std::to_string(size) + " bytes: too short for a net (truncated)";
            return false;
        }
        buckets = read32(data + HEADER_BYTES);
        header = fixed;
        if (buckets != 1 && buckets != 2 && buckets != 4 && buckets != 8) {
            error = std::to_string(buckets) + " output buckets, this program reads 1, 2, 4 or 8";
            return false;
        }
    }
    if (version == 3) {
        kingBuckets = read32(data + HEADER_BYTES + 4);
        mirror = read32(data + HEADER_BYTES + 8);
        if (mirror > 1) {
            error = "a mirror flag of " + std::to_string(mirror) + ", this program reads 0 or 1";
            return false;
        }
        const uint32_t squares = (uint32_t)kingTableBytes(mirror);
        if (kingBuckets < 1 || kingBuckets > squares) {
            error = std::to_string(kingBuckets) + " king buckets, this program reads 1 to " +
                    std::to_string(squares) + (mirror ? " on a mirrored board" : "");
            return false;
        }
        table = data + header;
        header += squares;
    }
    // For version 1 with 256 hidden units this is 24 + 393216 + 512 + 1028 = 394780 bytes. Since
    // the size must match exactly, the reads of the table and weights below need no bounds checks.
    const size_t expected = fileBytes((int)version, (int)buckets, (int)hidden, (int)kingBuckets, mirror);
    if (size != expected) {
        error = std::to_string(size) + " bytes where a net of " + std::to_string(hidden) + " hidden units" +
                (kingBuckets > 1 ? ", " + std::to_string(kingBuckets) + " king buckets" : std::string()) +
                (mirror ? " (mirrored)" : "") +
                (buckets > 1 ? " and " + std::to_string(buckets) + " output buckets" : std::string()) + " has " +
                std::to_string(expected) + " (truncated or too long)";
        return false;
    }
    // The bucket selects a block of inputWeights in the accumulator code, so an entry of
    // kingBuckets or more would index past the end.
    if (table)
        for (size_t s = 0; s < kingTableBytes(mirror); s++)
            if (table[s] >= kingBuckets) {
                error = "king square " + std::to_string(s) + " in bucket " + std::to_string(table[s]) + " of " +
                        std::to_string(kingBuckets);
                return false;
            }
    const int h = (int)hidden;
    auto fresh = std::make_unique<Net>(h, (int)kingBuckets);
    fresh->setKingBuckets((int)kingBuckets, mirror, table ? table : noBuckets);
    fresh->scale = (int32_t)scale;
    fresh->qb = (int32_t)qb;
    const uint8_t* p = data + header;
    for (int16_t& w : fresh->inputWeights) w = read16(p), p += 2;
    for (int16_t& w : fresh->inputBias) w = read16(p), p += 2;
    // Each of the file's buckets serves OUTPUT_BUCKETS / buckets of the program's.
    const int share = OUTPUT_BUCKETS / (int)buckets;
    // With 2 buckets in the file share is 4: the first fills rows 0 to 3 and the second rows 4 to
    // 7. The pointer moves on only after all the copies of a weight are written.
    for (uint32_t k = 0; k < buckets; k++)
        for (int i = 0; i < 2 * h; i++, p += 2)
            for (int j = 0; j < share; j++) fresh->outputRow(k * share + j)[i] = read16(p);
    for (uint32_t k = 0; k < buckets; k++, p += 4)
        for (int j = 0; j < share; j++) fresh->outputBias[k * share + j] = (int32_t)read32(p);
    // The limit is 992, and 33 * 992 = 32736 still fits int16. abs works on the promoted int, so
    // -32768 becomes 32768 and is refused too.
    for (int16_t w : fresh->inputWeights)
        if (std::abs(w) > INPUT_WEIGHT_LIMIT) {
            error = "an input weight beyond " + std::to_string(INPUT_WEIGHT_LIMIT);
            return false;
        }
    for (int16_t w : fresh->inputBias)
        if (std::abs(w) > INPUT_WEIGHT_LIMIT) {
            error = "an input bias beyond " + std::to_string(INPUT_WEIGHT_LIMIT);
            return false;
        }
    for (int16_t w : fresh->outputWeights)
        if (std::abs(w) > OUTPUT_WEIGHT_LIMIT) {
            error = "an output weight beyond " + std::to_string(OUTPUT_WEIGHT_LIMIT);
            return false;
        }
    net = std::move(*fresh);
    return true;
}

// Parses only on the first call. The epoch rises even if this net was already in use, and the
// loaded net is freed only once currentNet has left it.
void useBuiltInNet() {
    if (!builtIn) {
        builtIn = std::make_unique<Net>();
        std::string error;
        if (!parseNet(korvelBuiltInNet, (size_t)(korvelBuiltInNetEnd - korvelBuiltInNet), *builtIn, error)) {
            // Cannot happen with the net the build checked; play with the
            // zero net it leaves (every evaluation 0).
        }
    }
    currentNet = builtIn.get();
    netEpoch++;
    loaded.reset();
    name = "built-in";
}

bool loadNetFile(const char* path, std::string& error) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Read at most one byte more than a net has: enough to call it too long.
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= MAX_FILE_BYTES)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // A read error ends the loop just as the end of the file does; data cut short by it then fails
    // parseNet's size check, as does an empty file.
    fclose(f);
    auto net = std::make_unique<Net>();
    if (!parseNet(bytes.data(), bytes.size(), *net, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    // Must come before the new net is stored, because useBuiltInNet resets loaded and would free
    // it. The epoch then rises twice, which is harmless: accumulators only test whether it
    // differs.
    if (!builtIn) useBuiltInNet();
    loaded = std::move(net);
    currentNet = loaded.get();
    netEpoch++;
    name = path;
    return true;
}

// Only the address is kept, so the net must outlive its use. Weights changed in place afterwards
// need another call, or accumulators made from the old ones still count as current.
void useNet(const Net& net) {
    currentNet = &net;
    netEpoch++;
    name = "given";
}

const std::string& netName() { return name; }

}  // namespace korvel::strong::nnue
