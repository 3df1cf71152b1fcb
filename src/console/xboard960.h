// A Chess960 game under xboard (variant fischerandom): the game lives on the
// strong engine's board, since the game's Position knows only the corner
// rooks, and the strong engine plays it. new (or variant normal) ends it.
#pragma once

namespace korvel {

// True from variant fischerandom until new or variant normal.
extern bool chess960Game;

// variant fischerandom: a Chess960 game from the standard array, waiting
// for setboard.
void beginChess960Game();
void endChess960Game();

// The words the game itself answers while it is on (setboard, usermove,
// go, force, playother, white, black, undo, remove); false for the others.
bool runChess960Command(const char* word);
// The opponent's move: coordinates (castling as the king onto its rook) or
// O-O / O-O-O.
void playChess960Move(const char* word);
// At the top of the loop: mate or stalemate announced once; true when over.
bool chess960EndOfGameTest();
// The engine's move when its side is on move.
void chess960EngineTurnIfOnMove();

}  // namespace korvel
