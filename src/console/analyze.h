// Analysis mode for front ends (the analyze command): an endless strong
// search of the game's position on a thread of its own, its thinking lines
// printed as it goes, started again whenever the position changes, while
// the loop reads on.
#pragma once

namespace korvel {

// Analyses until exit, which comes back here with the engine in force
// mode, or until quit or the end of input, which end the program. Words
// while it runs:
//   ping N       answered at once; the search goes on
//   .            a status line "stat01: TIME NODES PLY MVLEFT MVTOT MVNAME"
//   hint         the first move of the latest line, at once (without a
//                line yet: as outside analysis)
//   post, nopost taken without a break (the lines are printed either way)
//   analyze      nothing: already analysing
//   exit         the search stops; the engine plays neither side
//   quit         the search stops and the program ends
// Any other word (a move, undo, new, setboard, ...) stops the search,
// is carried out as outside analysis mode, and the search starts again on
// the position then on the board. The engine never moves while analysing.
void analyzeLoop();

}  // namespace korvel
