// The review's PGN reader: tolerant of what other programs write (comments
// of both kinds, nested variations, NAGs, clock comments, move marks,
// unusual tags, set-up starts, text between games). A move it cannot read
// ends the game's moves there; the reader goes on to the next game.
#include <cctype>
#include <string>

#include "position/position.h"
#include "review/review.h"
#include "strong/fen.h"

namespace korvel::review {

namespace {

struct Cursor {
    const std::string& text;
    size_t at;
    bool atEnd() const { return at >= text.size(); }
    char peek() const { return at < text.size() ? text[at] : 0; }
    // True at the first character of a line (blanks before it allowed).
    bool lineStart() const {
        for (size_t i = at; i > 0; i--) {
            const char c = text[i - 1];
            if (c == '\n' || c == '\r') return true;
            if (c != ' ' && c != '\t') return false;
        }
        return true;
    }
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void skipLine(Cursor& c) {
    while (!c.atEnd() && c.peek() != '\n') c.at++;
}

// Blanks, "%" escape lines and ";" comments.
void skipBlanks(Cursor& c) {
    while (!c.atEnd()) {
        const char ch = c.peek();
        if (blank(ch)) {
            c.at++;
        } else if (ch == '%' && c.lineStart()) {
            skipLine(c);
        } else if (ch == ';') {
            skipLine(c);
        } else {
            return;
        }
    }
}

// A tag pair from "[" on; a malformed one is skipped to its "]" or the
// line's end. False when nothing usable was read.
bool readTag(Cursor& c, Tag& tag) {
    c.at++;  // '['
    tag = Tag{};
    while (!c.atEnd() && (c.peek() == ' ' || c.peek() == '\t')) c.at++;
    while (!c.atEnd() && !blank(c.peek()) && c.peek() != '"' && c.peek() != ']') tag.name += c.text[c.at++];
    while (!c.atEnd() && (c.peek() == ' ' || c.peek() == '\t')) c.at++;
    bool quoted = false;
    if (c.peek() == '"') {
        c.at++;
        while (!c.atEnd() && c.peek() != '"' && c.peek() != '\n') {
            if (c.peek() == '\\' && c.at + 1 < c.text.size() && c.text[c.at + 1] != '\n') c.at++;
            tag.value += c.text[c.at++];
        }
        quoted = c.peek() == '"';
        if (quoted) c.at++;
    }
    while (!c.atEnd() && c.peek() != ']' && c.peek() != '\n') c.at++;
    if (c.peek() == ']') c.at++;
    return quoted && !tag.name.empty();
}

// A brace comment, or a variation with all it holds; c on its first
// character.
void skipComment(Cursor& c) {
    while (!c.atEnd() && c.peek() != '}') c.at++;
    if (!c.atEnd()) c.at++;
}

// The comment's text with runs of blanks made one, c on its "{".
std::string readComment(Cursor& c) {
    const size_t start = ++c.at;
    skipComment(c);
    const size_t end = c.at > start && c.text[c.at - 1] == '}' ? c.at - 1 : c.at;
    std::string s;
    for (size_t i = start; i < end; i++) {
        const char ch = c.text[i];
        if (blank(ch)) {
            if (!s.empty() && s.back() != ' ') s += ' ';
        } else {
            s += ch;
        }
    }
    if (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void skipVariation(Cursor& c) {
    int depth = 0;
    while (!c.atEnd()) {
        const char ch = c.peek();
        if (ch == '{') {
            skipComment(c);
            continue;
        }
        if (ch == ';') {
            skipLine(c);
            continue;
        }
        c.at++;
        if (ch == '(') depth++;
        if (ch == ')' && --depth == 0) return;
    }
}

// A word of movetext: up to a blank or a character that starts something
// else.
std::string readWord(Cursor& c) {
    std::string w;
    while (!c.atEnd()) {
        const char ch = c.peek();
        if (blank(ch) || ch == '{' || ch == '}' || ch == '(' || ch == ')' || ch == ';' || ch == '[' || ch == ']' ||
            ch == '$')
            break;
        w += ch;
        c.at++;
    }
    return w;
}

bool isResult(const std::string& w) { return w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*"; }

// "12." "12..." "12…": the number and its dots are dropped, a move written
// straight after them ("12.e4") is kept.
std::string dropMoveNumber(const std::string& w) {
    size_t i = 0;
    while (i < w.size() && isdigit((unsigned char)w[i])) i++;
    if (i == 0 || i == w.size()) return i == w.size() && i > 0 ? std::string() : w;
    size_t j = i;
    while (j < w.size() && (w[j] == '.' || (unsigned char)w[j] >= 0x80)) j++;
    if (j == i) return w;  // "0-0" and the like
    return w.substr(j);
}

// Whether a word could open a game's movetext without tags (so from the
// initial position): "1." or "1.e4", or a legal first move. Other words
// before a game are text between games ("version 3.5").
bool opensMovetext(const std::string& w) {
    if (w.empty()) return false;
    static strong::Board start;
    strong::loadLeanFen(start, strong::START_FEN);
    if (isdigit((unsigned char)w[0])) {
        if (w.size() < 2 || w[0] != '1' || w[1] != '.') return false;
        const std::string move = dropMoveNumber(w);
        return move.empty() || readSan(start, move) != strong::NO_MOVE;
    }
    return readSan(start, w) != strong::NO_MOVE;
}

bool hasTag(const Game& game, const std::string& name) {
    for (const Tag& t : game.tags)
        if (t.name == name) return true;
    return false;
}

void applyTags(Game& game) {
    for (const Tag& t : game.tags)
        if (t.name == "FEN") game.startFen = t.value;
    const std::string result = tagValue(game, "Result");
    if (isResult(result)) game.result = result;
}

}  // namespace

std::string tagValue(const Game& game, const char* name) {
    for (const Tag& t : game.tags)
        if (t.name == name) return t.value;
    return std::string();
}

bool readGame(const std::string& text, size_t& at, Game& game) {
    game = Game{};
    Cursor c{text, at};
    // Before the game: its tags, or anything that is neither a tag nor the
    // start of movetext (skipped as text between games).
    bool started = false;
    for (;;) {
        skipBlanks(c);
        if (c.atEnd()) break;
        const char ch = c.peek();
        if (ch == '[') {
            // A tag the game has already: the next game, which has no
            // movetext before it.
            const size_t tagStart = c.at;
            Tag tag;
            if (readTag(c, tag)) {
                if (hasTag(game, tag.name)) {
                    c.at = tagStart;
                    break;
                }
                game.tags.push_back(tag);
            }
            started = true;
            continue;
        }
        if (started) break;
        if (ch == '{') {
            skipComment(c);
            continue;
        }
        if (ch == '(' || ch == ')' || ch == ']' || ch == '}' || ch == '$') {
            c.at++;
            continue;
        }
        const size_t wordStart = c.at;
        const std::string w = readWord(c);
        if (opensMovetext(w)) {
            c.at = wordStart;
            started = true;
            break;
        }
        if (w.empty()) c.at++;
    }
    if (!started) {
        at = c.at;
        return false;
    }
    applyTags(game);

    static strong::Board board;
    if (!setUpStart(board, game)) {
        game.badStart = true;
    } else {
        game.firstPly = 2 * (board.fullmove - 1) + (board.side == BLACK ? 1 : 0);
    }
    bool reading = !game.badStart;
    game.comments.assign(1, std::string());
    for (;;) {
        skipBlanks(c);
        if (c.atEnd()) break;
        const char ch = c.peek();
        if (ch == '[' && c.lineStart()) break;  // the next game's tags
        if (ch == '{') {
            const std::string comment = readComment(c);
            std::string& slot = game.comments[game.moves.size()];
            if (reading && !comment.empty() && comment.rfind(SUMMARY_LEAD, 0) != 0)
                slot += (slot.empty() ? "" : " ") + comment;
            continue;
        }
        if (ch == '(') {
            skipVariation(c);
            continue;
        }
        if (ch == '$') {
            c.at++;
            while (isdigit((unsigned char)c.peek())) c.at++;
            continue;
        }
        if (ch == ')' || ch == '}' || ch == '[' || ch == ']') {
            c.at++;
            continue;
        }
        const std::string w = readWord(c);
        if (w.empty()) {
            c.at++;
            continue;
        }
        if (isResult(w)) {
            game.result = w;
            break;
        }
        const std::string move = dropMoveNumber(w);
        if (move.empty() || !reading) continue;
        if (move.find_first_not_of(".") == std::string::npos || (unsigned char)move[0] >= 0x80) continue;
        // Marks standing alone after a move: "!", "?!", "+".
        if (move.find_first_not_of("!?+#") == std::string::npos) continue;
        const strong::SMove m = readSan(board, move);
        if (m == strong::NO_MOVE) {
            game.badText = move;
            reading = false;
            continue;
        }
        game.moves.push_back(m);
        game.comments.emplace_back();
        strong::makeMove(board, m);
        if (board.halfmove == 0) board.keyCount = board.undoCount = 0;
        // An endless game: only the newest positions matter for reading.
        if (board.undoCount > strong::MAX_KEYS - 16) board.keyCount = board.undoCount = 0;
    }
    at = c.at;
    return true;
}

}  // namespace korvel::review
