/*
 * Funnels every exit through exitWithStatus, which flushes and closes the log before the hook or
 * exit sees the status, and keeps the countdown that makes allocations fail on purpose.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"

namespace korvel {

int allocationsBeforeFailure = -1;
ExitHook exitHook = nullptr;

// Starting from 2, two calls return false and the third returns true. The counter then stays at 0,
// so later allocations fail too.
bool allocationCountdown() {
    if (allocationsBeforeFailure == 0) return true;
    allocationsBeforeFailure--;
    return false;
}

[[noreturn]] void exitWithStatus(int status) {
    flushOut();
    closeConsoleLog();
    if (exitHook) exitHook(status);
    exit(status);
}

[[noreturn]] void exitProgram() { exitWithStatus(1); }

[[noreturn]] void fatalOutOfMemory(const char* message) {
    out("*** ERROR *** OUT OF MEMORY\n");
    flushOut();
    char block[80];
    memset(block, 0, sizeof block);
    // Copies at most 79 characters, so the last byte stays zero from the memset.
    strncpy(block, message, sizeof block - 1);
    FILE* f = fopen("kvoops.log", "wb+");
    if (f) {
        fwrite(block, 1, sizeof block, f);
        fclose(f);
    }
    exitProgram();
}

}  // namespace korvel
