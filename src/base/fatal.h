// The two ways out of the process. Every way out ends with status 1.
#pragma once

namespace korvel {

// Flushes standard output, closes the console log and ends with status 1.
[[noreturn]] void exitProgram();
// The same with another status; only the benchmark ends with 0.
[[noreturn]] void exitWithStatus(int status);

// Test hook: when set, both exits hand their status to it after the flush
// and the log's close, instead of ending the process. A fuzz target runs
// many inputs in one process and jumps back to its own loop from here;
// the hook must not return (if it does, the process ends as usual).
using ExitHook = void (*)(int status);
extern ExitHook exitHook;

// Prints "*** ERROR *** OUT OF MEMORY", writes kvoops.log (an 80-byte block
// holding the message, then zero bytes) and ends with status 1.
[[noreturn]] void fatalOutOfMemory(const char* message);

// Test hook: when >= 0, the allocation after this many more succeeds fails
// (0 = the next one fails). Checked by every growing pool.
extern int allocationsBeforeFailure;
// Counts one allocation down; true when it must fail.
bool allocationCountdown();
// Returns true when the allocation about to be made must fail. Inline: it
// sits on the path of every move made.
inline bool allocationMustFail() {
    if (__builtin_expect(allocationsBeforeFailure < 0, 1)) return false;
    return allocationCountdown();
}

}  // namespace korvel
