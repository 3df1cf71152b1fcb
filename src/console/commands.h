// The command loop and the state of the game it runs.
#pragma once
#include "position/movelist.h"

namespace korvel {

extern int engineColour;       // WHITE, BLACK or NEITHER
extern MoveList gameHistory;   // newest first
extern char opponentName[60];
extern int engineClock, opponentClock;  // milliseconds

// The front end's protocol version: 0 until protover, then its number.
// From version 2 on, a word that is no command is refused as an unknown
// command.
extern int protocolVersion;
// Moves arrive as "usermove MOVE" unless the front end rejected the feature.
extern int usermovePrefix;
// Set by the first go from a front end: from then on the engine's move goes
// out as "move MOVE", also to a front end that never said protover.
extern int frontEndSentGo;

// True once a front end has announced itself (xboard, or protover 2): the
// front-end commands (go, ping, st, setboard, usermove, ...) are
// recognised, and "?" means "move now" instead of help. Without protover
// the front end's moves still come as bare words.
bool frontEndMode();

// True while the game on the board began from a set-up position (setboard,
// or the FEN start): the book has no part in such a game.
bool gameFromSetUp();

void commandLoop();

// The step after every word: when the side to move is the engine's, the
// engine's turn. A move made on white or black answers the go that front
// ends of the older protocol send right after the colour.
void engineTurnIfOnMove();

// The FEN of a setboard (or UCI position) command, checked field by field
// and written out whole into fen (missing move counters become 0 and 1).
// False when it is no FEN.
bool wellFormedFen(const char* text, char* fen, int cap);

// Carries out one word read at the top of the loop: the command of that
// name, or else the opponent's move. Arguments are read from the input.
void runWord(const char* word);

// The end-of-game test at the top of the loop: when the side to move has no
// legal move, prints the result line (once per game end) and stops the
// engine from playing either side. True when the game is over.
bool endOfGameTest();

}  // namespace korvel
