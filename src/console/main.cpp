#include "base/fatal.h"
#include "console/commands.h"
#include "console/startup.h"

int main(int argc, char** argv) {
    korvel::startup(argc, argv);
    korvel::commandLoop();
    korvel::exitProgram();
}
