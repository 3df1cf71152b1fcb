// Game review: every move of a PGN file searched by the strong engine and
// written back as PGN with its evaluation, a mark for the moves that lost
// winning chances, the better move, and a summary per player.
#pragma once
#include <string>
#include <vector>

#include "strong/board.h"

namespace korvel::review {

// The review's summary comment begins so; the reader drops such comments
// (a review of a review writes its own).
constexpr const char* SUMMARY_LEAD = "Korvel review: ";

// A game as the tolerant reader found it (reader.cpp). The moves are legal
// from the start; a move that could not be read ends them (badText set).
struct Tag {
    std::string name, value;
};
struct Game {
    std::vector<Tag> tags;
    std::string startFen;              // empty: the initial position
    std::vector<strong::SMove> moves;  // in playing order
    std::string result = "*";          // the result token, or the Result tag
    // The brace comments before the first move ([0]) and after each move
    // ([i + 1]), kept for the review's output; blanks made single.
    std::vector<std::string> comments;
    std::string badText;               // the first move not read, or empty
    bool badStart = false;             // its FEN is no playable position
    int firstPly = 0;                  // plies before the start (from the FEN)
};
// Reads the next game of text from `at` on; false when none is left.
bool readGame(const std::string& text, size_t& at, Game& game);
std::string tagValue(const Game& game, const char* name);
// The game's start on b; false when its FEN is no playable position.
bool setUpStart(strong::Board& b, const Game& game);
// A move in standard algebraic notation, with + or #; b unchanged.
std::string sanText(strong::Board& b, strong::SMove m);
// The legal move that the text names in b, or NO_MOVE. Takes the usual
// variants: O or 0 castling, e8=Q or e8Q, suffixes +#!?, a leading pawn P.
strong::SMove readSan(strong::Board& b, const std::string& text);
// "12." or "12..." for the ply (counted from the game's start position).
std::string moveNumber(const Game& game, int ply);

// The annotation (annotate.cpp). Scores are White's, in the search's units
// (centipawns, mates beyond strong::MATE_BOUND).
enum Mark { NO_MARK, INACCURACY, MISTAKE, BLUNDER };
constexpr int INACCURACY_LOSS = 10, MISTAKE_LOSS = 20, BLUNDER_LOSS = 30;
constexpr int CP_CAP = 1000;  // a centipawn loss counts scores up to this
constexpr int BEST_LINE_PLIES = 4;
// Winning chances in [-100, 100] for a score from the mover's view.
double winningChances(int score);
Mark markFor(double chancesLost);
const char* markText(Mark mark);
// "0.34", "-1.05", "#3", "#-2"; the score is White's.
std::string evalText(int whiteScore);

// By default a search ends at whichever limit comes first: the nodes on a
// free machine, the time on a busy one (a 60-move game stays under a minute).
constexpr long long DEFAULT_NODES = 300000;
constexpr int DEFAULT_TIME_MS = 450;
struct Budget {
    long long nodes = DEFAULT_NODES;  // per position (0: no limit)
    int timeMs = DEFAULT_TIME_MS;     // per position (0: no limit)
    int threads = 1;
};
// What the endgame tables say of a move whose position they hold
// (tables.cpp): unknown without tables or beyond them; otherwise whether
// the move kept the position's result under the fifty-move rule.
enum TableVerdict { TB_UNKNOWN, TB_KEPT, TB_WIN_TO_DRAW, TB_WIN_TO_LOSS, TB_DRAW_TO_LOSS };
// The most men the tables in use answer for; 0 without tables.
int tableMen();
// b unchanged; `played` must be a legal move of b.
TableVerdict tableVerdict(strong::Board& b, strong::SMove played);
// The comment of a result thrown away; "" otherwise.
const char* tableText(TableVerdict v);

struct PlyReview {
    int after = 0;       // the position after the move
    bool mated = false;  // the move mates: no score after it
    int best = 0;        // the position before, with the best move
    strong::SMove bestMove = strong::NO_MOVE;
    std::vector<strong::SMove> bestLine;  // from bestMove on
    Mark mark = NO_MARK;
    int cpLoss = 0;
    TableVerdict table = TB_UNKNOWN;  // a result the tables know overrules the scores' mark
};
struct PlayerSummary {
    int inaccuracies = 0, mistakes = 0, blunders = 0, moves = 0;
    long long cpLoss = 0;
    int averageLoss() const { return moves ? (int)((cpLoss + moves / 2) / moves) : 0; }
};
struct GameReview {
    std::vector<PlyReview> plies;
    PlayerSummary white, black;
};
// Called before each position is searched: the ply and the game's plies.
using PlyHook = void (*)(int ply, int plies, void* context);
GameReview reviewGame(const Game& game, const Budget& budget, PlyHook hook = nullptr, void* context = nullptr);
// The review's judgement of one move from the scores around it, or from
// p.table when the tables know the move's result.
void judgeMove(PlyReview& p, bool whiteMoved, bool playedBest);

// The output (writer.cpp, plot.cpp).
std::string writeGame(const Game& game, const GameReview& review);
// "White 1 inaccuracy, 0 mistakes, ...; Black ..." and "Name v Name".
std::string summaryLine(const GameReview& review);
std::string players(const Game& game);
std::string plotSvg(const Game& game, const GameReview& review);

// The progress bar on standard error (progress.cpp): games, moves, the
// time left from the pace so far. Drawn only on a terminal unless forced.
struct Progress {
    int games = 0, plies = 0;  // in the whole file
    int pliesDone = 0;
    int startMs = 0;
    bool shown = false;
};
void progressStart(Progress& p, int games, int plies, bool force = false);
void progressShow(Progress& p, int game, int pliesDone);
// Wipes the line, so that standard output may print on a clean one.
void progressClear(const Progress& p);
void progressEnd(Progress& p);

// The command (command.cpp): reviews every game of inFile into outFile,
// prints each game's summary, writes one SVG per game into plotDir when
// given. Returns the exit status: 0 when every game was read whole.
int runReview(const char* inFile, const char* outFile, const Budget& budget, const char* plotDir);

}  // namespace korvel::review
