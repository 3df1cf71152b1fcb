// The UCI protocol: the input is the front end's stream, read by the UCI
// loop until quit or the end of input (a search still running then ends
// as it would). The position must be sound afterwards, and the
// move generators must agree on it.
//
// The working folder holds the opening book openings.kvb. So that no input
// can name a file outside that folder, an input that sets the book file
// to a name with a '/' is passed over.
#include <cctype>

#include "harness.h"
#include "console/uci.h"

namespace korvel::fuzz {

namespace {

bool namesFileOutside(const std::string& text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        for (char& c : line) c = (char)tolower((unsigned char)c);
        if (line.find("bookfile") != std::string::npos && line.find('/') != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

void run() { uciLoop(false); }

}  // namespace

void uciInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (namesFileOutside(text)) return;
    writeFile("openings.kvb", referenceBook());
    feedInput(text);
    if (untilExit(run)) fail("the UCI loop ended the program");
    checkPositionSound("at the end of the UCI input");
    checkGeneratorsAgree("at the end of the UCI input");
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(uciInput)
