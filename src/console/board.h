// The board diagram.
#pragma once

namespace korvel {

void drawboard();
char squareChar(int row, int col);

}  // namespace korvel
