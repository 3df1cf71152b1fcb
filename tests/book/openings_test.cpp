// The opening book Korvel ships: every line of book/openings.pgn plays to its
// end, the book built from it answers as the lines say, and a game from the
// start stays in the book while its line lasts and then searches.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/clock.h"
#include "book/book.h"
#include "book/pgn.h"
#include "book_fixture.h"
#include "movegen/attack.h"
#include "search/search.h"

using namespace korvel;
using namespace booktest;

namespace {

const std::string OPENINGS_PGN = std::string(KORVEL_SOURCE_DIR) + "/book/openings.pgn";
const std::string BUILD_BOOK = std::string(KORVEL_SOURCE_DIR) + "/book/build_book.sh";
constexpr int BOOK_PLIES = 16;

// One game of the file as it is written: its name and its move words.
struct Line {
    std::string name;
    std::vector<std::string> words;
    std::string result;
};

bool isMoveNumber(const std::string& w) {
    size_t i = 0;
    while (i < w.size() && isdigit((unsigned char)w[i])) i++;
    if (i == 0 || i == w.size()) return false;
    while (i < w.size() && w[i] == '.') i++;
    return i == w.size();
}

bool isResultWord(const std::string& w) { return w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*"; }

// Splits the file into games without Korvel's reader: tags name the game,
// brace comments and move numbers are left out, a result ends the game.
std::vector<Line> linesOfFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<Line> lines;
    Line current;
    bool inComment = false;
    std::string text;
    while (std::getline(in, text)) {
        std::string kept;
        for (char c : text) {
            if (inComment) {
                if (c == '}') inComment = false;
                continue;
            }
            if (c == '{') {
                inComment = true;
                continue;
            }
            kept += c;
        }
        size_t first = kept.find_first_not_of(" \t\r");
        if (first != std::string::npos && kept[first] == '[') {
            if (kept.compare(first, 8, "[Event \"") == 0) {
                size_t start = first + 8;
                current.name = kept.substr(start, kept.find('"', start) - start);
            }
            continue;
        }
        std::istringstream words(kept);
        std::string w;
        while (words >> w) {
            if (isMoveNumber(w)) continue;
            if (isResultWord(w)) {
                current.result = w;
                lines.push_back(current);
                current = Line();
                continue;
            }
            current.words.push_back(w);
        }
    }
    if (!current.words.empty()) lines.push_back(current);
    return lines;
}

std::string coordinate(const Move& m) {
    char buf[8];
    moveToCoordinate(m, buf);
    return buf;
}

std::vector<std::string> replies(const MoveList& game, int* found = nullptr) {
    BookList list;
    int r = probeBook(list, game);
    if (found) *found = r;
    std::vector<std::string> v;
    for (BookEntry* e = list.count > 0 ? list.head : nullptr; e; e = e->next) {
        const int* f = e->record.field;
        v.push_back(coordinate(Move{f[0], f[1], f[2], f[3], 0, f[5]}));
    }
    clearBookList(list);
    return v;
}

// The captured-piece field a move gets from the board.
int capturedOnBoard(const Move& m) {
    const Square& to = pos.board[m.toRow][m.toCol];
    if (pos.board[m.fromRow][m.fromCol].piece == PAWN && m.fromCol != m.toCol && to.piece == EMPTY) return EP_CAPTURE;
    return to.piece;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// The line's moves read against the position, from the initial one;
// fromRow -1 for a word that names no single legal move.
std::vector<Move> movesOf(const Line& line) {
    newGamePosition();
    std::vector<Move> moves;
    for (const std::string& w : line.words) {
        Move m = parseAlgebraicMove(w.c_str());
        if (m.fromRow < 0) {
            moves.push_back(Move{-1, 0, 0, 0, 0, 0});
            break;
        }
        m.piece = capturedOnBoard(m);
        if (!isLegalMove(m)) {
            moves.push_back(Move{-1, 0, 0, 0, 0, 0});
            break;
        }
        makeMove(m);
        refreshGameState();
        moves.push_back(m);
    }
    newGamePosition();
    return moves;
}

TEST(OpeningLines, EveryLineIsReadToItsEndByKorvelsReader) {
    const std::vector<Line> lines = linesOfFile(OPENINGS_PGN);
    ASSERT_GE(lines.size(), 200u) << OPENINGS_PGN;

    FILE* f = fopen(OPENINGS_PGN.c_str(), "rt");
    ASSERT_NE(f, nullptr);
    MoveList game;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        EXPECT_FALSE(line.name.empty()) << "a game without an Event tag, after " << lines.front().name;
        EXPECT_EQ(line.result, "1/2-1/2") << "only 1-0, 0-1 and 1/2-1/2 end a game for every reader";
        EXPECT_GE(line.words.size(), 8u);
        EXPECT_LE(line.words.size(), (size_t)BOOK_PLIES);

        ASSERT_EQ(readPgnGame(f, game), 1);
        // A word the reader cannot play is skipped, so a short count means
        // an illegal, ambiguous or misspelt move.
        EXPECT_EQ(game.count, (int)line.words.size()) << "the reader did not play the line to its end";
        std::vector<std::string> read = coordinates(game);
        std::vector<Move> own = movesOf(line);
        for (size_t i = 0; i < own.size() && i < read.size(); i++) {
            ASSERT_GE(own[i].fromRow, 0) << "ply " << i + 1 << ": " << line.words[i];
            EXPECT_EQ(read[i], coordinate(own[i])) << "ply " << i + 1 << ": " << line.words[i];
        }
    }
    clearMoveList(game);
    EXPECT_EQ(readPgnGame(f, game), 0) << "the file holds more games than lines";
    fclose(f);
}

// A check mark on a move that gives no check, or a check without its mark,
// means the line is not the one its author had in mind.
TEST(OpeningLines, CheckMarksAgreeWithTheBoard) {
    for (const Line& line : linesOfFile(OPENINGS_PGN)) {
        SCOPED_TRACE(line.name);
        newGamePosition();
        for (const std::string& w : line.words) {
            Move m = parseAlgebraicMove(w.c_str());
            ASSERT_GE(m.fromRow, 0) << w;
            m.piece = capturedOnBoard(m);
            makeMove(m);
            refreshGameState();
            EXPECT_EQ(w.find('+') != std::string::npos, inCheck(pos.sideToMove) == 1) << w;
        }
    }
    newGamePosition();
}

TEST(OpeningLines, NamesAreUniqueAndNoLineRepeatsAnother) {
    const std::vector<Line> lines = linesOfFile(OPENINGS_PGN);
    for (size_t i = 0; i < lines.size(); i++)
        for (size_t j = 0; j < lines.size(); j++) {
            if (i == j) continue;
            EXPECT_NE(lines[i].name, lines[j].name);
            const auto& a = lines[i].words;
            const auto& b = lines[j].words;
            EXPECT_FALSE(a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin()))
                << lines[i].name << " is the start of " << lines[j].name;
        }
}

// The book built from the file, as the build makes it: makebook, then
// buildpgn with 16 plies a game.
class ShippedBook : public FileTest {
protected:
    int added = 0;
    std::string buildOutput;
    void SetUp() override {
        FileTest::SetUp();
        ASSERT_TRUE(createBook());
        Capture cap;
        cap.start();
        added = buildBookFromPgn(OPENINGS_PGN.c_str(), BOOK_PLIES);
        buildOutput = cap.text();
        newGamePosition();
    }
    std::vector<std::string> repliesAfter(std::initializer_list<const char*> moves, int* found = nullptr) {
        newGamePosition();
        MoveList game;
        play(game, moves);
        std::vector<std::string> v = replies(game, found);
        clearMoveList(game);
        return v;
    }
};

TEST_F(ShippedBook, HoldsOneRecordPerMoveAddedBesidesTheRoot) {
    EXPECT_NE(buildOutput.find("A total of " + std::to_string(added) + " moves were added to the book.\n"),
              std::string::npos);
    EXPECT_GT(added, 1000);
    EXPECT_EQ(readFile(bookFile).size(), (size_t)40 * (1 + added));
}

TEST_F(ShippedBook, AnswersTheMainMoves) {
    struct Case {
        std::initializer_list<const char*> moves;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"e2e4", "d2d4", "c2c4", "g1f3"}},
        {{"e2e4"}, {"e7e5", "c7c5", "e7e6", "c7c6", "d7d6", "d7d5", "g8f6"}},
        {{"e2e4", "c7c5"}, {"g1f3", "b1c3", "c2c3"}},
        {{"e2e4", "e7e5", "g1f3", "b8c6"}, {"f1b5", "f1c4", "d2d4"}},
        {{"d2d4"}, {"d7d5", "g8f6", "f7f5"}},
        {{"d2d4", "g8f6", "c2c4"}, {"e7e6", "g7g6", "c7c5"}},
        {{"c2c4"}, {"e7e5", "c7c5", "g8f6", "e7e6"}},
        {{"g1f3"}, {"d7d5", "g8f6"}},
    };
    for (const Case& c : cases) {
        int found = 0;
        std::vector<std::string> got = repliesAfter(c.moves, &found);
        EXPECT_EQ(found, 1);
        for (const std::string& m : c.expected)
            EXPECT_TRUE(contains(got, m)) << m << " after " << c.moves.size() << " plies";
    }
}

// Every line is in the book whole: each of its moves is among the replies
// before it, and its last move has none.
TEST_F(ShippedBook, EveryLineIsInTheBookToItsLastMove) {
    for (const Line& line : linesOfFile(OPENINGS_PGN)) {
        SCOPED_TRACE(line.name);
        std::vector<Move> moves = movesOf(line);
        ASSERT_EQ(moves.size(), line.words.size());
        MoveList game;
        for (size_t i = 0; i < moves.size(); i++) {
            ASSERT_GE(moves[i].fromRow, 0);
            int found = 0;
            std::vector<std::string> got = replies(game, &found);
            EXPECT_EQ(found, 1) << "ply " << i + 1;
            EXPECT_TRUE(contains(got, coordinate(moves[i]))) << "ply " << i + 1 << ": " << line.words[i];
            addMove(game, moves[i]);
        }
        int found = -1;
        EXPECT_TRUE(replies(game, &found).empty());
        EXPECT_EQ(found, 0) << "the line's last move has a reply";
        clearMoveList(game);
    }
}

// A game of Korvel against itself from the start: while the book has a
// reply the root search takes one (and says so), the first position
// without one switches the book off, and every later move is searched.
TEST_F(ShippedBook, SelfPlayKeepsToTheBookWhileItLastsThenSearches) {
    searchTime = 100;
    showThinking = 0;
    for (unsigned seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE(seed);
        seedRandom(seed);
        newGamePosition();
        bookInUse = 1;
        MoveList game;
        int bookPlies = 0, searchedPlies = 0;
        while (searchedPlies < 2) {
            ASSERT_LE(game.count, BOOK_PLIES + 2);
            std::vector<std::string> inBook = replies(game);
            Capture cap;
            cap.start();
            Move m = rootSearch(game);
            std::string text = cap.text();
            const bool fromBook = text.find("Book: Choosing") != std::string::npos;
            if (!inBook.empty() && searchedPlies == 0) {
                EXPECT_TRUE(fromBook) << "ply " << game.count + 1;
                EXPECT_TRUE(contains(inBook, coordinate(m))) << coordinate(m);
                EXPECT_EQ(bookInUse, 1);
                bookPlies++;
            } else {
                EXPECT_FALSE(fromBook) << "ply " << game.count + 1 << ": " << text;
                EXPECT_EQ(bookInUse, 0);
                searchedPlies++;
            }
            ASSERT_GE(m.fromRow, 0) << "no move at ply " << game.count + 1;
            m.piece = capturedOnBoard(m);
            ASSERT_TRUE(isLegalMove(m)) << coordinate(m);
            makeMove(m);
            refreshGameState();
            addMove(game, m);
        }
        // Every line is 8 to 16 plies long, so the book carries the game
        // at least 8 plies whichever replies were chosen.
        EXPECT_GE(bookPlies, 8);
        EXPECT_LE(bookPlies, BOOK_PLIES);
        clearMoveList(game);
    }
    newGamePosition();
}

// The korvel binary built next to this test binary, or "" when there is none.
std::string korvelBinary() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string bin = dir + "/korvel";
    return access(bin.c_str(), X_OK) == 0 ? bin : "";
}

// What `make play` does, end to end: the book script builds openings.kvb
// with the binary's own makebook and buildpgn, and Korvel started beside it
// with a search time plays itself through white/black toggles.
TEST_F(ShippedBook, PlayFolderBookAndConsoleSelfPlay) {
    const std::string korvel = korvelBinary();
    if (korvel.empty()) GTEST_SKIP() << "no korvel binary beside the tests";

    const std::string build = "'" + BUILD_BOOK + "' '" + korvel + "' '" + OPENINGS_PGN + "' '" + path("play/openings.kvb") +
                              "' 16 > '" + path("build.log") + "' 2>&1";
    ASSERT_EQ(system(build.c_str()), 0) << readFile(path("build.log"));
    EXPECT_EQ(readFile(path("play/openings.kvb")), readFile(bookFile)) << "the script's book differs from buildBookFromPgn's";
    EXPECT_NE(readFile(path("build.log")).find(std::to_string(added + 1) + " records"), std::string::npos)
        << readFile(path("build.log"));

    const int plies = BOOK_PLIES + 2;
    std::string input;
    for (int i = 0; i < plies; i++) input += i % 2 == 0 ? "white\n" : "black\n";
    input += "quit\n";
    writeFile(path("input.txt"), input);
    const std::string run = "cd '" + path("play") + "' && '" + korvel + "' searchtime 100 < ../input.txt > ../output.txt 2>&1";
    EXPECT_EQ(WEXITSTATUS(system(run.c_str())), 1);
    const std::string output = readFile(path("output.txt"));

    // The book line, if any, comes right before the move it chose.
    const std::regex moveLine(R"(^(\d+)\. (\.\.\. )?(\S+)$)");
    std::istringstream lines(output);
    std::string raw;
    bool bookSaid = false;
    std::vector<bool> fromBook;
    while (std::getline(lines, raw)) {
        // The search's progress text is erased with backspaces before the
        // move: keep what a terminal would show.
        std::string text;
        for (char c : raw)
            if (c != '\b')
                text += c;
            else if (!text.empty())
                text.pop_back();
        if (text.rfind("Book: Choosing ", 0) == 0) {
            bookSaid = true;
            continue;
        }
        std::smatch mm;
        if (std::regex_match(text, mm, moveLine)) {
            EXPECT_EQ(std::stoi(mm[1]), (int)fromBook.size() / 2 + 1) << text;
            EXPECT_EQ(mm[2].matched, fromBook.size() % 2 == 1) << text;
            fromBook.push_back(bookSaid);
            bookSaid = false;
        }
    }
    ASSERT_EQ((int)fromBook.size(), plies) << output;
    int bookPlies = 0;
    while (bookPlies < plies && fromBook[bookPlies]) bookPlies++;
    EXPECT_GE(bookPlies, 8);
    EXPECT_LE(bookPlies, BOOK_PLIES);
    for (int i = bookPlies; i < plies; i++) EXPECT_FALSE(fromBook[i]) << "ply " << i + 1 << " back in the book";
    EXPECT_EQ(output.find("Book mode disabled"), std::string::npos);
}

}  // namespace
