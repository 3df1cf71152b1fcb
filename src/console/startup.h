// Start-up: the command-line options, the game's preparation, the batch modes.
#pragma once

namespace korvel {

void helpargs();
void stripNewlines(char* line);
// Reads the options, prepares the game and runs the batch modes; returns
// when the command loop is to start.
void startup(int argc, char** argv);

}  // namespace korvel
