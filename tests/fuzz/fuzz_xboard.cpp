// The front-end protocol: the command loop reads "xboard" and "protover 2"
// and then the input, as a front end's stream after the handshake, until
// the input ends or quit. The position must be sound afterwards, and the
// move generators must agree on it.
#include "base/settings.h"
#include "console/commands.h"
#include "harness.h"

namespace korvel::fuzz {

namespace {

void run() { commandLoop(); }

}  // namespace

void xboardInput(const uint8_t* data, size_t size) {
    writeFile("openings.kvb", referenceBook());
    feedInput("xboard\nprotover 2\n" + std::string(reinterpret_cast<const char*>(data), size));
    untilExit(run);
    checkPositionSound("at the end of the xboard input");
    checkGeneratorsAgree("at the end of the xboard input");
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(xboardInput)
