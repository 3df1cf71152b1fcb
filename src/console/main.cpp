#include "base/fatal.h"
#include "base/settings.h"
#include "console/commands.h"
#include "console/startup.h"
#include "console/uci.h"

int main(int argc, char** argv) {
#ifdef KORVEL_INSTALLED_BOOK
    // Only the program that `make install` copies knows where its book goes.
    korvel::installedBookFile = KORVEL_INSTALLED_BOOK;
#endif
    korvel::startup(argc, argv);
    if (korvel::uciMode)
        korvel::uciLoop(false);
    else
        korvel::commandLoop();
    korvel::exitProgram();
}
