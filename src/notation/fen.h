// Setting the position from Forsyth-Edwards Notation.
#pragma once

namespace korvel {

// 1 when the whole line was read, 0 when it stopped early or was refused.
int loadFen(const char* text);
int setupRow(const char* rowText, int row);
int setCastlingRights(const char* field);
int setEnPassantFile(const char* field);

}  // namespace korvel
