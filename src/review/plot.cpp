// One game's evaluation graph as SVG: moves along, White's advantage up
// (clamped), the marked moves as coloured dots, the tags as its title.
#include <cstdio>
#include <string>

#include "review/review.h"
#include "strong/strong.h"

namespace korvel::review {

namespace {

constexpr int WIDTH = 800, HEIGHT = 320;
constexpr int LEFT = 50, RIGHT = 20, TOP = 40, BOTTOM = 30;
constexpr int CLAMP_CP = 600;  // the graph's top and bottom: six pawns

// Makes text fit for XML content and attributes. Control bytes below 0x20 other than tab are
// dropped, line breaks included. The cast keeps bytes of 0x80 and above, which a signed char would
// make negative, so UTF-8 text passes through whole.
std::string escaped(const std::string& text) {
    std::string s;
    for (char c : text) {
        if (c == '&')
            s += "&amp;";
        else if (c == '<')
            s += "&lt;";
        else if (c == '>')
            s += "&gt;";
        else if (c == '"')
            s += "&quot;";
        else if ((unsigned char)c >= 0x20 || c == '\t')
            s += c;
    }
    return s;
}

// Mates land on the graph's edge, like any score beyond six pawns.
int clamped(int whiteScore) {
    if (whiteScore >= strong::MATE_BOUND) return CLAMP_CP;
    if (whiteScore <= -strong::MATE_BOUND) return -CLAMP_CP;
    return whiteScore > CLAMP_CP ? CLAMP_CP : whiteScore < -CLAMP_CP ? -CLAMP_CP : whiteScore;
}

std::string number(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

std::string plotSvg(const Game& game, const GameReview& review) {
    const int plies = (int)review.plies.size();
    const double plotW = WIDTH - LEFT - RIGHT, plotH = HEIGHT - TOP - BOTTOM;
    const double midY = TOP + plotH / 2;
    // Spreads the plies over 730 units from x = 50, so ply 50 of 100 is at 415. With no plies
    // everything sits at the left edge and the division by zero is avoided.
    auto xOf = [&](int ply) { return LEFT + (plies > 0 ? plotW * ply / plies : 0.0); };
    // SVG's y grows downwards, so White's advantage is subtracted from the middle. The middle is
    // 165 and half the height is 125: +300 gives 102.5 and +600 gives 40, the top.
    auto yOf = [&](int whiteScore) { return midY - plotH / 2 * clamped(whiteScore) / CLAMP_CP; };

    std::string title = players(game);
    for (const char* tag : {"Event", "Date", "Result"}) {
        const std::string v = tagValue(game, tag);
        if (!v.empty() && v != "?" && v != "*" && v.find("??") == std::string::npos) title += ", " + v;
    }

    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(WIDTH) + "\" height=\"" +
         std::to_string(HEIGHT) + "\" viewBox=\"0 0 " + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) +
         "\">\n";
    s += "<title>" + escaped(title) + "</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s += "<text x=\"" + std::to_string(WIDTH / 2) +
         "\" y=\"24\" font-family=\"sans-serif\" font-size=\"16\" text-anchor=\"middle\">" + escaped(title) +
         "</text>\n";
    // Black's half shaded, the zero line, the scale.
    s += "<rect x=\"" + std::to_string(LEFT) + "\" y=\"" + number(midY) + "\" width=\"" + number(plotW) +
         "\" height=\"" + number(plotH / 2) + "\" fill=\"#e8e8e8\"/>\n";
    s += "<line x1=\"" + std::to_string(LEFT) + "\" y1=\"" + number(midY) + "\" x2=\"" + number(LEFT + plotW) +
         "\" y2=\"" + number(midY) + "\" stroke=\"#888\"/>\n";
    // The labels are -6, -3, 0, +3 and +6. The 4 added to y lowers the baseline so that the digits
    // sit about level with their value.
    for (int pawns = -CLAMP_CP / 100; pawns <= CLAMP_CP / 100; pawns += 3)
        s += "<text x=\"" + std::to_string(LEFT - 6) + "\" y=\"" + number(yOf(pawns * 100) + 4) +
             "\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"end\">" + (pawns > 0 ? "+" : "") +
             std::to_string(pawns) + "</text>\n";
    // Labels every tenth move at the position before White plays it. firstPly shifts the count for
    // games that start later: with firstPly 41, moves 10 and 20 fall before the start and are
    // skipped, and move 30 is at ply 58 - 41 = 17. The condition keeps labels before the final
    // ply.
    for (int move = 10; 2 * (move - 1) < plies + game.firstPly; move += 10) {
        const int ply = 2 * (move - 1) - game.firstPly;
        if (ply < 0) continue;
        s += "<text x=\"" + number(xOf(ply)) + "\" y=\"" + std::to_string(HEIGHT - 10) +
             "\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"middle\">" + std::to_string(move) +
             "</text>\n";
    }
    if (plies > 0) {
        // The evaluation before the first move, then after each.
        std::string points = number(xOf(0)) + "," + number(yOf(review.plies[0].best));
        for (int i = 0; i < plies; i++) {
            const PlyReview& p = review.plies[i];
            // A mating move counts as a full mate for the side that made it, and an even ply
            // number, counted with firstPly, means White moved.
            const int score = p.mated ? ((game.firstPly + i) % 2 == 0 ? strong::MATE : -strong::MATE) : p.after;
            points += " " + number(xOf(i + 1)) + "," + number(yOf(score));
        }
        s += "<polyline fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
        // The marked moves over the line, named in their tooltips.
        static strong::Board b;
        const bool board = setUpStart(b, game);
        // Walks the game on a board beside the reviews, because the move text needs the position
        // before the move. That is why makeMove comes after the dot is written.
        for (int i = 0; i < plies && i < (int)game.moves.size(); i++) {
            const PlyReview& p = review.plies[i];
            if (p.mark != NO_MARK) {
                const char* colour = p.mark == BLUNDER ? "#d62728" : p.mark == MISTAKE ? "#ff7f0e" : "#e6c200";
                const std::string move = board ? " " + sanText(b, game.moves[i]) : std::string();
                s += "<g><title>" + moveNumber(game, i) + move + markText(p.mark) + "</title><circle cx=\"" +
                     number(xOf(i + 1)) + "\" cy=\"" + number(yOf(p.after)) + "\" r=\"5\" fill=\"" + colour +
                     "\" stroke=\"white\"/></g>\n";
            }
            if (!board) break;
            strong::makeMove(b, game.moves[i]);
            // The walk never goes back, so the key and undo counts can restart from 0 before they
            // reach MAX_KEYS.
            if (b.undoCount > strong::MAX_KEYS - 16) b.keyCount = b.undoCount = 0;
        }
    }
    s += "</svg>\n";
    return s;
}

}  // namespace korvel::review
