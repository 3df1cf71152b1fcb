// The reviewed game as PGN: the tags it came with, the summary, each move
// with its evaluation and mark, the better line after a marked move.
#include <string>
#include <vector>

#include "review/review.h"

namespace korvel::review {

namespace {

constexpr size_t LINE_WIDTH = 79;
// wrapped looks only for real blanks, so this passes as part of a word. It becomes a blank at the
// very end, one character for one, and the measured widths hold.
constexpr char KEEP_TOGETHER = '\x01';  // a blank no line may break at

std::string quoted(const std::string& value) {
    std::string s;
    for (char c : value) {
        // The reader drops the backslash before an escaped character, so a tag value survives
        // being written and read again.
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s;
}

// The comment a game came with at that place, if any, without the
// evaluations of an earlier review (this one writes its own).
std::string originalComment(const Game& game, size_t slot) {
    // Slot 0 is the comment before the first move, slot i + 1 the one after move i.
    if (slot >= game.comments.size()) return std::string();
    std::string c = game.comments[slot];
    for (size_t at; (at = c.find("[%eval")) != std::string::npos;) {
        const size_t end = c.find(']', at);
        // An evaluation without its "]" takes the rest of the comment with it.
        c.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    // Cutting an evaluation out can leave two blanks in a row or one at an end: "good [%eval 0.30]
    // move" becomes "good move" again.
    std::string kept;
    for (char ch : c)
        if (ch != ' ' || (!kept.empty() && kept.back() != ' ')) kept += ch;
    if (!kept.empty() && kept.back() == ' ') kept.pop_back();
    // A comment that held nothing but evaluations vanishes, rather than leaving empty braces. The
    // blank at the end parts it from the next word.
    return kept.empty() ? std::string() : "{" + kept + "} ";
}

std::string evalComment(int whiteScore) { return std::string("{[%eval") + KEEP_TOGETHER + evalText(whiteScore) + "]}"; }

std::string playerName(const Game& game, const char* side) {
    const std::string name = tagValue(game, side);
    // "?" is how PGN writes an unknown name; the side stands in for it.
    return name.empty() || name == "?" ? side : name;
}

std::string counted(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string playerSummary(const char* side, const PlayerSummary& s) {
    return std::string(side) + " " + counted(s.inaccuracies, "inaccuracy", "inaccuracies") + ", " +
           counted(s.mistakes, "mistake", "mistakes") + ", " + counted(s.blunders, "blunder", "blunders") +
           ", average centipawn loss " + std::to_string(s.averageLoss());
}

// Breaks the text into lines at blanks; a word longer than a line stands
// alone.
std::string wrapped(const std::string& text) {
    std::string result, line;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        const std::string word = text.substr(i, j - i);
        i = j + 1;
        if (word.empty()) continue;
        // The 1 is the blank that would join them: after 70 characters a word of 8 still fits in
        // 79, one of 9 starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > LINE_WIDTH) {
            result += line + "\n";
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) result += line + "\n";
    for (char& c : result)
        if (c == KEEP_TOGETHER) c = ' ';
    return result;
}

// The moves of a line from ply `ply` on, numbered; b is where they start
// and is left there.
std::string lineText(const Game& game, strong::Board& b, int ply, const std::vector<strong::SMove>& line,
                     int firstEval) {
    std::string s;
    int made = 0;
    for (size_t i = 0; i < line.size(); i++) {
        const int p = ply + (int)i;
        // White's moves carry a number, and so does the first move whoever plays it, so a line
        // starting with Black opens like "12...".
        if (i == 0 || (game.firstPly + p) % 2 == 0) s += moveNumber(game, p) + KEEP_TOGETHER;
        s += sanText(b, line[i]);
        // The evaluation belongs to the line as a whole and is written once, after its first move.
        if (i == 0) s += " " + evalComment(firstEval);
        s += " ";
        // A move that cannot be made ends the line before it is counted, so the loop below takes
        // back exactly the moves that were made.
        if (!strong::makeMove(b, line[i])) break;
        made++;
    }
    while (made-- > 0) strong::unmakeMove(b);
    return s;
}

}  // namespace

std::string summaryLine(const GameReview& review) {
    return playerSummary("White", review.white) + "; " + playerSummary("Black", review.black);
}

std::string players(const Game& game) { return playerName(game, "White") + " v " + playerName(game, "Black"); }

std::string writeGame(const Game& game, const GameReview& review) {
    std::string out;
    bool annotator = false;
    for (const Tag& t : game.tags) {
        out += "[" + t.name + " \"" + quoted(t.value) + "\"]\n";
        if (t.name == "Annotator") annotator = true;
    }
    // An Annotator tag that came with the game is kept, and only a game without one gets this.
    if (!annotator) out += "[Annotator \"Korvel review\"]\n";
    out += "\n";

    std::string text = "{" + std::string(SUMMARY_LEAD) + summaryLine(review) + "} ";
    static strong::Board b;
    if (game.badStart || !setUpStart(b, game)) {
        text += "{The start position could not be read.} ";
    } else {
        text += originalComment(game, 0);
        // True when Black's next move must show its number because a comment or variation stands
        // between it and White's move.
        bool renumber = true;
        for (size_t i = 0; i < review.plies.size() && i < game.moves.size(); i++) {
            const PlyReview& p = review.plies[i];
            const int ply = (int)i;
            // firstPly brings in the start position: a FEN with Black to move at move 10 gives 2 *
            // 9 + 1 = 19, odd, so ply 0 is Black's.
            const bool whiteMoves = (game.firstPly + ply) % 2 == 0;
            if (whiteMoves || renumber) text += moveNumber(game, ply) + KEEP_TOGETHER;
            // sanText needs the position before the move, so b advances only at the end of the
            // loop, after the variation, which starts from the same position.
            text += sanText(b, game.moves[i]) + markText(p.mark) + " ";
            if (!p.mated) text += evalComment(p.after) + " ";
            if (*tableText(p.table)) text += std::string("{") + tableText(p.table) + "} ";
            const std::string comment = originalComment(game, i + 1);
            text += comment;
            renumber = !p.mated || !comment.empty();
            if (p.mark != NO_MARK && !p.bestLine.empty()) {
                // The brackets stay on the lines of the moves next to them.
                std::string line = lineText(game, b, ply, p.bestLine, p.best);
                // lineText ends each move with a blank. The last one is removed so that the
                // closing bracket is tied to the final move and cannot start a line.
                line.pop_back();
                text += std::string("(") + KEEP_TOGETHER + line + KEEP_TOGETHER + ") ";
                renumber = true;
            }
            strong::makeMove(b, game.moves[i]);
            // Game moves are never taken back here, so the history can be dropped; the margin
            // leaves room for the few moves lineText makes and undoes.
            if (b.undoCount > strong::MAX_KEYS - 16) b.keyCount = b.undoCount = 0;
        }
        if (!game.badText.empty())
            text += "{The game could not be read from " + moveNumber(game, (int)game.moves.size()) + KEEP_TOGETHER +
                    game.badText + ".} ";
    }
    text += game.result;
    // Only the movetext is wrapped; each tag keeps its own line, however long.
    out += wrapped(text);
    out += "\n";
    return out;
}

}  // namespace korvel::review
