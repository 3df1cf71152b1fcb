// All text the engine prints goes through here, so that tests and the
// FEN test report can capture it.
#pragma once
#include <cstdio>

namespace korvel {

extern FILE* outStream;     // standard output unless a test redirects it
extern FILE* reportStream;  // the FEN test report while it is open, else nullptr

void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To the report only (when open).
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// To standard output and, when open, to the report.
void both(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void flushOut();
// To standard error (a progress bar), flushed at once.
extern FILE* errStream;
void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvel
