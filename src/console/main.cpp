#include "base/fatal.h"
#include "base/settings.h"
#include "console/commands.h"
#include "console/startup.h"
#include "console/uci.h"

int main(int argc, char** argv) {
    korvel::startup(argc, argv);
    if (korvel::uciMode)
        korvel::uciLoop(false);
    else
        korvel::commandLoop();
    korvel::exitProgram();
}
