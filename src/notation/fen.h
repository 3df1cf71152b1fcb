// Setting the position from Forsyth-Edwards Notation.
#pragma once

namespace korvel {

// 1 when the whole line was read, 0 when it stopped early or was refused.
int loadFen(const char* text);
// The same set-up without a word printed: when the position cannot be
// played (the old one is then kept), `why` says why; else it is nullptr.
int loadFenQuietly(const char* text, const char*& why);
int setupRow(const char* rowText, int row);
int setCastlingRights(const char* field);
int setEnPassantFile(const char* field);

}  // namespace korvel
