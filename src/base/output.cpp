/*
 * Formats printf-style text onto three replaceable streams: normal output, an optional report and
 * errors. Normal output stays in the stdio buffer until flushOut or stdio itself writes it, while
 * err flushes after each message.
 */
#include "base/output.h"

#include <cstdarg>

namespace korvel {

FILE* outStream = stdout;
FILE* reportStream = nullptr;

void out(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(outStream, fmt, ap);
    va_end(ap);
}

void report(const char* fmt, ...) {
    if (!reportStream) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(reportStream, fmt, ap);
    va_end(ap);
}

void both(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(outStream, fmt, ap);
    va_end(ap);
    if (reportStream) {
        // The first vfprintf has used up ap, so the arguments must be started afresh for the
        // second stream.
        va_start(ap, fmt);
        vfprintf(reportStream, fmt, ap);
        va_end(ap);
    }
}

void flushOut() { fflush(outStream); }

FILE* errStream = stderr;

void err(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(errStream, fmt, ap);
    va_end(ap);
    fflush(errStream);
}

}  // namespace korvel
