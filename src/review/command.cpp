// `review IN OUT`: every game of a PGN file reviewed into another, a
// summary of each printed, the games that could not be read whole named.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/output.h"
#include "review/review.h"
#include "syzygy/syzygy.h"

namespace korvel::review {

namespace {

// Appends to text in binary mode, so line ends arrive as they are in the file.
bool readWholeFile(const char* name, std::string& text) {
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return true;
}

bool writeWholeFile(const std::string& name, const std::string& text) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail only when it is flushed there.
    return fclose(f) == 0 && written;
}

// What onPly needs, handed through reviewGame's void pointer; pliesBefore is the total of the
// games already finished.
struct HookContext {
    Progress* progress;
    int game;
    int pliesBefore;
};

void onPly(int ply, int plies, void* context) {
    (void)plies;
    HookContext& h = *static_cast<HookContext*>(context);
    // The bar counts over the whole file: ply 5 of a game that follows 80 plies is shown as 85.
    progressShow(*h.progress, h.game, h.pliesBefore + ply);
}

// With the default budget and no tables this gives "300000 nodes or 450 ms a position, 1 thread".
// A limit of 0 is left out, and with both at 0 it reads "no limit a position".
std::string budgetText(const Budget& budget) {
    std::string s;
    if (budget.nodes > 0) s = std::to_string(budget.nodes) + " nodes";
    if (budget.timeMs > 0) s += (s.empty() ? "" : " or ") + std::to_string(budget.timeMs) + " ms";
    if (s.empty()) s = "no limit";
    s += " a position, " + std::to_string(budget.threads) + (budget.threads == 1 ? " thread" : " threads");
    if (tableMen() > 0) s += ", endgame tables up to " + std::to_string(tableMen()) + " men";
    return s;
}

}  // namespace

int runReview(const char* inFile, const char* outFile, const Budget& budget, const char* plotDir) {
    std::string text;
    if (!readWholeFile(inFile, text)) {
        out("*** Cannot read the PGN file [%s]\n", inFile);
        return 1;
    }
    std::vector<Game> games;
    size_t at = 0;
    Game game;
    int plies = 0;
    // All games are read before any is reviewed, because the progress bar needs the totals.
    // readGame moves `at` forward and starts game afresh each time, so the copy pushed here is the
    // one that lasts.
    while (readGame(text, at, game)) {
        plies += (int)game.moves.size();
        games.push_back(game);
    }
    // Opened only after the input was read, so an unreadable input leaves an existing output file
    // alone, and before the searches, so a bad path is reported without a long wait.
    FILE* outPgn = fopen(outFile, "wb");
    if (!outPgn) {
        out("*** Cannot write the review to [%s]\n", outFile);
        return 1;
    }
    // A folder that exists already is fine. mkdir makes only the last part of the path, so its
    // parent must exist.
    if (plotDir && plotDir[0] && mkdir(plotDir, 0777) != 0 && errno != EEXIST) {
        out("*** Cannot make the folder [%s] for the plots\n", plotDir);
        fclose(outPgn);
        return 1;
    }
    out("Reviewing %d game%s (%d plies) from %s, %s\n", (int)games.size(), games.size() == 1 ? "" : "s", plies,
        inFile, budgetText(budget).c_str());
    flushOut();

    int status = 0;
    Progress progress;
    progressStart(progress, (int)games.size(), plies);
    int done = 0;
    for (size_t g = 0; g < games.size(); g++) {
        const Game& current = games[g];
        const int number = (int)g + 1;
        // `done` still excludes the current game here; it is raised only after the review, or the
        // hook would count these plies twice.
        HookContext context{&progress, number, done};
        const GameReview review = reviewGame(current, budget, onPly, &context);
        done += (int)current.moves.size();
        const std::string pgn = writeGame(current, review);
        fwrite(pgn.data(), 1, pgn.size(), outPgn);
        // Flushed after each game, so finished reviews are handed to the system even if a later
        // game is interrupted.
        fflush(outPgn);
        progressClear(progress);
        // A game that could not be read whole sets the exit status to 1 but stops nothing: it is
        // still written, and the next ones follow.
        if (current.badStart) {
            out("*** game %d (%s): cannot set up its FEN start; the game is left without moves\n", number,
                players(current).c_str());
            status = 1;
        } else if (!current.badText.empty()) {
            out("*** game %d (%s), move %s: cannot read %s; the game is reviewed up to there\n", number,
                players(current).c_str(), moveNumber(current, (int)current.moves.size()).c_str(),
                current.badText.c_str());
            status = 1;
        }
        // A table found missing or damaged on the way is told once.
        for (const std::string& problem : syzygy::syzygyTakeProblems()) out("*** %s\n", problem.c_str());
        out("Game %d (%s): %s\n", number, players(current).c_str(), summaryLine(review).c_str());
        if (plotDir && plotDir[0]) {
            char name[32];
            // Three digits at least, so game 7 goes to "/game-007.svg" and game 1000 to
            // "/game-1000.svg"; any int fits the buffer.
            snprintf(name, sizeof name, "/game-%03d.svg", number);
            const std::string path = std::string(plotDir) + name;
            if (!writeWholeFile(path, plotSvg(current, review))) {
                out("*** Cannot write the plot [%s]\n", path.c_str());
                status = 1;
            }
        }
        flushOut();
    }
    progressEnd(progress);
    if (fclose(outPgn) != 0) {
        out("*** Cannot write the review to [%s]\n", outFile);
        return 1;
    }
    out("Reviewed %d game%s into %s\n", (int)games.size(), games.size() == 1 ? "" : "s", outFile);
    return status;
}

}  // namespace korvel::review
