// Polyglot books: the published keys, a book made by another program read
// back as that program dumps it, the recognition of files, the choice by
// weight.
//
// tests/book/polyglot/fixture.bin was made from fixture.pgn by Debian's
// polyglot 2.0.4:
//     polyglot make-book -pgn fixture.pgn -bin fixture.bin -min-game 1
//     polyglot dump-book -bin fixture.bin -color white -out dump-white.txt
//     polyglot dump-book -bin fixture.bin -color black -out dump-black.txt
#include "book/polyglot.h"

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <sstream>

#include "base/clock.h"
#include "book/book.h"
#include "book/format.h"
#include "movegen/attack.h"
#include "book_fixture.h"
#include "notation/fen.h"

using namespace korvel;
using namespace booktest;

namespace {

const std::string FIXTURES = std::string(KORVEL_SOURCE_DIR) + "/tests/book/polyglot/";

std::string keyText(uint64_t key) {
    char buf[20];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)key);
    return buf;
}

// The replies of the fixture book here as "e2e4:7" (weights), heaviest first.
std::vector<std::string> repliesHere(const std::string& book) {
    std::vector<polyglot::Reply> replies;
    EXPECT_TRUE(polyglotRepliesHere(book.c_str(), replies));
    std::vector<std::string> v;
    for (const polyglot::Reply& r : replies) {
        char text[8];
        moveToCoordinate(r.move, text);
        v.push_back(std::string(text) + ":" + std::to_string(r.weight));
    }
    return v;
}

using Strings = std::vector<std::string>;

class Polyglot : public FileTest {};

}  // namespace

// The format's own test positions: the key after each line of moves from
// the initial position, and the same from each position's FEN.
TEST_F(Polyglot, KeysOfThePublishedTestPositions) {
    struct Case {
        std::vector<const char*> moves;
        const char* fen;
        const char* key;
    };
    const Case cases[] = {
        {{}, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "463b96181691fc9c"},
        {{"e2e4"}, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "823c9b50fd114196"},
        {{"e2e4", "d7d5"}, "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "0756b94461c50fb0"},
        {{"e2e4", "d7d5", "e4e5"}, "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", "662fafb965db29d4"},
        {{"e2e4", "d7d5", "e4e5", "f7f5"}, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         "22a48b5a8e47ff78"},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2"}, "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3",
         "652a607ca3f242c1"},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"}, "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4",
         "00fdd303c946bdd9"},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4"}, "rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3",
         "3c8123ea7b067637"},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"},
         "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", "5c3f9b829b279560"},
    };
    for (const Case& c : cases) {
        newGamePosition();
        MoveList game;
        for (const char* m : c.moves) play(game, {m});
        EXPECT_EQ(keyText(polyglot::positionKey()), c.key) << "after " << c.moves.size() << " moves";
        clearMoveList(game);
        newGamePosition();
        ASSERT_TRUE(loadFen(c.fen)) << c.fen;
        EXPECT_EQ(keyText(polyglot::positionKey()), c.key) << c.fen;
    }
}

// Castling rights go with king and rook on their squares, the en-passant
// file only with a pawn of the side to move beside the pawn that moved.
TEST_F(Polyglot, KeyCountsRightsAndEnPassantOnlyWhereTheyHold) {
    struct Case {
        const char* fen;
        const char* sameAs;  // a FEN of the same key, or nullptr for a different one
    };
    const Case cases[] = {
        // No pawn beside the one that moved: the en-passant square is no part of the key.
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"},
        // A black pawn beside it: it is, even where the capture would be illegal.
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", nullptr},
        {"8/8/8/8/k2pP2Q/8/8/4K3 b - e3 0 1", nullptr},
        // A pawn of the side not to move beside it counts for nothing.
        {"4k3/8/8/8/4PP2/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4PP2/8/8/4K3 b - - 0 1"},
        // Each right on its own.
        {"r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", nullptr},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", nullptr},
    };
    for (const Case& c : cases) {
        newGamePosition();
        ASSERT_TRUE(loadFen(c.fen)) << c.fen;
        const uint64_t key = polyglot::positionKey();
        uint64_t other;
        if (c.sameAs) {
            ASSERT_TRUE(loadFen(c.sameAs));
            other = polyglot::positionKey();
            EXPECT_EQ(key, other) << c.fen;
        } else {
            std::string without = c.fen;
            // The same position without the en-passant file or rights.
            std::istringstream words(c.fen);
            std::string board, side, rights, ep;
            words >> board >> side >> rights >> ep;
            ASSERT_TRUE(loadFen((board + " " + side + " - - 0 1").c_str()));
            other = polyglot::positionKey();
            uint64_t extra = 0;
            if (ep != "-") extra ^= polyglot::RANDOM[polyglot::EP_OFFSET + (ep[0] - 'a')];
            for (char r : rights) {
                const char* order = "KQkq";
                if (const char* p = strchr(order, r)) extra ^= polyglot::RANDOM[polyglot::CASTLE_OFFSET + (p - order)];
            }
            EXPECT_EQ(key, other ^ extra) << c.fen;
            EXPECT_NE(key, other) << c.fen;
        }
    }
}

// Every line polyglot dump-book printed, played from the initial position:
// at each position where the book's side moves, the book holds exactly the
// moves the dump shows there, each with its share of the weights as the
// dump prints it ({70%}).
TEST_F(Polyglot, BookMadeByPolyglotReadsBackAsItsDump) {
    const std::string book = FIXTURES + "fixture.bin";
    for (const char* dump : {"dump-white.txt", "dump-black.txt"}) {
        std::istringstream lines(readFile(FIXTURES + dump));
        std::string line;
        // Per position (its key): the moves and shares the dump shows.
        std::map<uint64_t, std::map<std::string, int>> shown;
        int linesRead = 0;
        while (std::getline(lines, line)) {
            if (line.empty() || !isdigit((unsigned char)line[0])) continue;
            linesRead++;
            newGamePosition();
            MoveList game;
            std::istringstream words(line.substr(line.find(':') + 1));
            std::string w;
            while (words >> w) {
                if (isdigit((unsigned char)w[0])) continue;  // the move numbers
                int share = -1;
                const size_t brace = w.find('{');
                if (brace != std::string::npos) {
                    share = atoi(w.c_str() + brace + 1);
                    w = w.substr(0, brace);
                }
                Move m = parseAlgebraicMove(w.c_str());
                ASSERT_GE(m.fromRow, 0) << w << " in " << line;
                m.piece = capturedPieceOnBoard(m);
                char text[8];
                moveToCoordinate(m, text);
                if (share >= 0) shown[polyglot::positionKey()][text] = share;
                makeMove(m);
                refreshGameState();
                addMove(game, m);
            }
            clearMoveList(game);
        }
        EXPECT_GE(linesRead, 4) << dump;
        // The positions again, each from its line, against the book.
        lines.clear();
        lines.seekg(0);
        while (std::getline(lines, line)) {
            if (line.empty() || !isdigit((unsigned char)line[0])) continue;
            newGamePosition();
            MoveList game;
            std::istringstream words(line.substr(line.find(':') + 1));
            std::string w;
            while (words >> w) {
                if (isdigit((unsigned char)w[0])) continue;
                const bool bookSide = w.find('{') != std::string::npos;
                w = w.substr(0, w.find('{'));
                if (bookSide) {
                    std::vector<polyglot::Reply> replies;
                    ASSERT_TRUE(polyglotRepliesHere(book.c_str(), replies));
                    int total = 0;
                    for (const auto& r : replies) total += r.weight;
                    std::map<std::string, int> read;
                    for (const auto& r : replies) {
                        char text[8];
                        moveToCoordinate(r.move, text);
                        read[text] = (int)std::lround(100.0 * r.weight / total);
                    }
                    EXPECT_EQ(read, shown[polyglot::positionKey()]) << "before " << w << " in " << line;
                }
                Move m = parseAlgebraicMove(w.c_str());
                m.piece = capturedPieceOnBoard(m);
                makeMove(m);
                refreshGameState();
                addMove(game, m);
            }
            clearMoveList(game);
        }
    }
}

// The raw weights of a few positions, castling (written e1h1 in the file),
// en passant and an under-promotion among them.
TEST_F(Polyglot, FixtureRepliesWithTheirWeights) {
    const std::string book = FIXTURES + "fixture.bin";
    struct Case {
        std::vector<const char*> moves;
        Strings replies;
    };
    const Case cases[] = {
        {{}, {"e2e4:7", "d2d4:2", "a2a4:1"}},
        {{"e2e4"}, {"c7c5:2", "e7e5:1"}},
        {{"e2e4", "e7e5", "g1f3", "b8c6"}, {"f1c4:4", "f1b5:1"}},
        {{"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5"}, {"e1g1:2"}},
        {{"d2d4", "d7d5", "b1c3", "b8c6", "c1f4", "c8f5", "d1d2", "d8d7"}, {"e1c1:2"}},
        {{"d2d4", "g8f6", "c2c4", "e7e6", "b1c3", "f8b4", "e2e3"}, {"e8g8:2"}},
        {{"e2e4", "g8f6", "e4e5", "d7d5"}, {"e5d6:2"}},
        {{"e2e4", "g8f6", "e4e5", "d7d5", "e5d6", "e7e6", "d6c7", "d8d7"}, {"c7b8n:2"}},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4"}, {"b4c3:1"}},
        // Out of the book.
        {{"h2h3"}, {}},
    };
    for (const Case& c : cases) {
        newGamePosition();
        MoveList game;
        for (const char* m : c.moves) play(game, {m});
        EXPECT_EQ(repliesHere(book), c.replies) << "after " << c.moves.size() << " moves";
        clearMoveList(game);
    }
}

// A move field is read in the position it belongs to: e1h1 is castling
// only for the king on e1; a rook there goes to h1 as written. A move that
// is not legal here is never offered.
TEST_F(Polyglot, MovesAreReadOnTheBoardAndCheckedLegal) {
    auto code = [](const char* m, int promotion = 0) {
        return (uint16_t)(promotion << 12 | (m[1] - '1') << 9 | (m[0] - 'a') << 6 | (m[3] - '1') << 3 | (m[2] - 'a'));
    };
    newGamePosition();
    ASSERT_TRUE(loadFen("3k4/8/8/8/8/8/8/4R1K1 w - - 0 1"));
    Move m = polyglot::boardMove(code("e1h1"));
    EXPECT_EQ(m.toCol, 7);
    ASSERT_TRUE(loadFen("4k3/8/8/8/8/8/8/4K2R w K - 0 1"));
    m = polyglot::boardMove(code("e1h1"));
    EXPECT_EQ(m.toCol, 6);
    EXPECT_EQ(polyglot::boardMove(code("e1a1", 5)).fromRow, -1);  // no such promotion

    const uint64_t key = polyglot::positionKey();
    std::vector<polyglot::Entry> entries = {
        {key, code("e1h1"), 3, 0},     // castling
        {key, code("e1e3"), 9, 0},     // no king move
        {key, code("h1h8"), 0, 0},     // legal, weight 0
        {key, code("a2a4"), 5, 0},     // no piece there
        {key, code("h1h2", 4), 5, 0},  // a rook does not promote
        {key, 0, 5, 0},                // the null field
    };
    const std::vector<polyglot::Reply> replies = polyglot::legalReplies(entries);
    Strings read;
    for (const auto& r : replies) {
        char text[8];
        moveToCoordinate(r.move, text);
        read.push_back(std::string(text) + ":" + std::to_string(r.weight));
    }
    EXPECT_EQ(read, Strings({"e1g1:3", "h1h8:0"}));
}

// The choice: the heaviest, or in proportion to the weights; a reply of
// weight 0 never; nothing when no reply weighs anything.
TEST_F(Polyglot, ChoiceFollowsTheWeights) {
    auto reply = [](uint16_t weight) { return polyglot::Reply{Move{1, 4, 3, 4, 0, 0}, weight, 0}; };
    const std::vector<polyglot::Reply> three = {reply(6), reply(3), reply(0), reply(1)};
    constexpr uint32_t TOP = (1u << 30) - 1;
    struct Case {
        bool best;
        uint32_t random;
        int chosen;
    };
    const Case cases[] = {
        {true, 0, 0}, {true, TOP, 0},
        {false, 0, 0},                   // the first 6 tenths
        {false, (uint32_t)(0.59 * TOP), 0},
        {false, (uint32_t)(0.61 * TOP), 1},
        {false, (uint32_t)(0.89 * TOP), 1},
        {false, (uint32_t)(0.91 * TOP), 3},  // never the one of weight 0
        {false, TOP, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(polyglot::chooseReply(three, c.best, c.random), c.chosen) << c.random;
    EXPECT_EQ(polyglot::chooseReply({reply(0), reply(0)}, true, 0), -1);
    EXPECT_EQ(polyglot::chooseReply({reply(0), reply(0)}, false, 12345), -1);
    EXPECT_EQ(polyglot::chooseReply({}, false, 0), -1);

    // Over many draws the shares come near the weights.
    int counts[4] = {0, 0, 0, 0};
    seedRandom(7);
    for (int i = 0; i < 10000; i++) {
        const uint32_t r = (uint32_t)nextRandom() << 15 | (uint32_t)nextRandom();
        counts[polyglot::chooseReply(three, false, r)]++;
    }
    EXPECT_NEAR(counts[0], 6000, 300);
    EXPECT_NEAR(counts[1], 3000, 300);
    EXPECT_EQ(counts[2], 0);
    EXPECT_NEAR(counts[3], 1000, 200);
}

// Which kind of book a file is, by its content alone.
TEST_F(Polyglot, FilesAreToldByTheirContent) {
    const std::string fixture = readFile(FIXTURES + "fixture.bin");
    ASSERT_EQ(fixture.size(), 704u);
    std::string swapped = fixture;
    swapped.replace(0, 16, fixture.substr(16, 16));
    swapped.replace(16, 16, fixture.substr(0, 16));
    std::string noMove = fixture;
    noMove[16 * 5 + 8] = (char)0x80;  // entry 6's move with its highest bit set
    std::string kvb80 = records({{1, 4, 3, 4, 0, 0, 0, -1, 40, 0}, {6, 4, 4, 4, 0, 0, 40, -1, -1, 0}});
    struct Case {
        const char* name;
        std::string bytes;  // "<none>": no such file
        BookFormat format;
        const char* problem;
    };
    const Case cases[] = {
        {"missing.bin", "<none>", BookFormat::Unreadable, ""},
        {"empty.kvb", "", BookFormat::Korvel, ""},
        {"two-records.kvb", kvb80, BookFormat::Korvel, ""},  // 80 bytes: five entries' worth, still Korvel's
        {"book.bin", fixture, BookFormat::Polyglot, ""},
        {"openings.kvb", fixture, BookFormat::Polyglot, ""},  // the name says nothing
        {"truncated.bin", fixture.substr(0, 703), BookFormat::Refused,
         "is neither a Korvel book nor a Polyglot book (703 bytes: no whole number of 16-byte Polyglot entries, a "
         "truncated book?)"},
        {"half-entry.bin", fixture.substr(0, 24), BookFormat::Refused, "(24 bytes: no whole number"},
        {"unsorted.bin", swapped, BookFormat::Refused,
         "is neither a Korvel book nor a Polyglot book (its 16-byte entries are out of key order at entry 2)"},
        {"no-move.bin", noMove, BookFormat::Refused,
         "is neither a Korvel book nor a Polyglot book (entry 6 holds no move)"},
        {"text.txt", "just some words in a file that is no book at all, none at all.\n", BookFormat::Refused,
         "(63 bytes"},
        {"text64.txt", "just some words in a file that is no book at all, none at all!!\n", BookFormat::Refused,
         "is neither a Korvel book nor a Polyglot book (entry 1 holds no move)"},
        {"damaged-root.kvb", records({{1, 4, 3, 4, 0, 0, 40, -1, -1, 0}}), BookFormat::Refused, "(40 bytes"},
    };
    for (const Case& c : cases) {
        const std::string p = path(c.name);
        if (c.bytes != "<none>") writeFile(p, c.bytes);
        const BookCheck check = examineBookFile(p.c_str());
        EXPECT_EQ((int)check.format, (int)c.format) << c.name;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.name << ": " << check.problem;
    }
    ASSERT_EQ(mkdir(path("folder.bin").c_str(), 0755), 0);
    EXPECT_EQ(examineBookFile(path("folder.bin").c_str()).problem, "is not a regular file");
}

// A Polyglot book is never written into: updatebook and buildpgn refuse it
// and leave it as it was.
TEST_F(Polyglot, GamesAreNotAddedToAPolyglotBook) {
    const std::string fixture = readFile(FIXTURES + "fixture.bin");
    writeFile(bookFile, fixture);
    MoveList game;
    play(game, {"e2e4", "e7e5"});
    Capture capture;
    capture.start();
    EXPECT_EQ(updateBook(game), 0);
    writeFile(path("game.pgn"), "[Event \"x\"]\n\n1. d4 d5 1-0\n");
    EXPECT_EQ(buildBookFromPgn(path("game.pgn").c_str(), 10), 0);
    const std::string said = capture.text();
    const std::string refusal = std::string("*** Book file [") + bookFile +
                                "] is a Polyglot book: games are added only to Korvel's own books; nothing was added\n";
    EXPECT_EQ(said, refusal + refusal);
    EXPECT_EQ(readFile(bookFile), fixture);
    clearMoveList(game);
}

// The book in use, either kind, gives a legal move for the game so far,
// the heaviest with bestBookMove; the game leaves a Polyglot book where it
// has no reply.
TEST_F(Polyglot, BookMovesComeFromEitherKindOfBook) {
    writeFile(bookFile, readFile(FIXTURES + "fixture.bin"));
    forgetBookChecks();
    bestBookMove = 1;
    MoveList game;
    BookPick pick;
    bookInUse = 1;
    ASSERT_TRUE(pickBookReply(game, pick));
    char text[8];
    moveToCoordinate(pick.move, text);
    EXPECT_EQ(std::string(text), "e2e4");
    EXPECT_TRUE(pick.polyglot);
    EXPECT_EQ(pick.choice, 1);
    EXPECT_EQ(pick.count, 3);
    EXPECT_EQ(pick.weight, 7);
    EXPECT_EQ(pick.totalWeight, 10);

    play(game, {"h2h3"});
    EXPECT_FALSE(pickBookReply(game, pick));
    EXPECT_EQ(bookInUse, 0);
    clearMoveList(game);

    // The same name now holding Korvel's own book.
    newGamePosition();
    ASSERT_TRUE(createBook());
    bookInUse = 1;
    ASSERT_TRUE(pickBookReply(game, pick));
    EXPECT_FALSE(pick.polyglot);
    moveToCoordinate(pick.move, text);
    EXPECT_EQ(std::string(text), "e2e4");
}
