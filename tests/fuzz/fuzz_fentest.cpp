// The FEN test suite reader (fentest): the input is the suite file, FEN
// lines and solution lines by turns. The suite runs with the classic search
// and then with the strong one; each time the report file is closed
// afterwards and the position is sound.
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "console/strongplay.h"
#include "harness.h"
#include "console/fentest.h"
#include "search/search.h"

namespace korvel::fuzz {

void fentestInput(const uint8_t* data, size_t size) {
    const std::string path = writeFile("suite.epd", std::string(reinterpret_cast<const char*>(data), size));
    fenTestMode = 1;
    searchTime = 10;
    for (bool strongSearch : {false, true}) {
        strongEngine = strongSearch;
        fenTestSearch = strongSearch ? strongFenTestSearch : rootSearch;
        runFenTest(path.c_str());
        if (reportStream) fail("the FEN test left its report open");
        checkPositionSound(strongSearch ? "after the strong FEN test" : "after the FEN test");
    }
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(fentestInput)
