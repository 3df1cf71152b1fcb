// The word reader over standard input (or a test's stream).
#pragma once
#include <cstdio>
#include <string>

namespace korvel {

extern FILE* inStream;  // standard input unless a test redirects it

// Reads the next whitespace-separated word into buf (capacity cap, cut to
// cap - 1 characters; the rest of an over-long word is skipped). Returns
// false at end of input.
bool readWord(char* buf, int cap);

// Reads the rest of the current line (without its newline) into buf,
// cut to cap - 1 characters. Returns false at end of input with nothing read.
bool readRestOfLine(char* buf, int cap);

// Reads the next whole line, however long, without its newline (and a
// carriage return before it). Returns false at end of input with nothing read.
bool readLine(std::string& line);

// True when input is waiting to be read (used to stop an endless analysis).
bool inputWaiting();

}  // namespace korvel
