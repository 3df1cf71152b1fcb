// The UCI front-end protocol, with the strong engine behind it. The search
// runs on a thread of its own, so that stop, isready and ponderhit are
// heard while it thinks; this loop reads the commands.
#pragma once

namespace korvel {

// Reads and answers UCI commands until quit or the end of input, then
// returns. answerUci: the uci command itself has already been read (the
// console's uci word) and is answered first.
void uciLoop(bool answerUci);

}  // namespace korvel
