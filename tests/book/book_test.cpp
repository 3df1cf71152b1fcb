// The opening book: file bytes, lookup, growth, damaged files, listing.
#include "book/book.h"

#include "book/pgn.h"
#include "book_fixture.h"

using namespace korvel;
using namespace booktest;

namespace {

// A record is ten 4-byte ints, 40 bytes in all: from row and column, to row and column, captured
// piece, promotion, the record's own offset in the file, the offset of its next sibling, the
// offset of its first reply, and a score. A link of -1 ends a chain, so this e2e4 has neither
// sibling nor reply.
const std::vector<int> E4_ROOT = {1, 4, 3, 4, 0, 0, 0, -1, -1, 0};

// Turns a list into coordinate text in list order, which lets the tests check order as well as
// content. The head is read only when the count is above zero. The captured piece is passed as 0,
// so a wrong one has to be checked on the record itself.
std::vector<std::string> listed(const BookList& list) {
    std::vector<std::string> v;
    for (BookEntry* e = list.count > 0 ? list.head : nullptr; e; e = e->next) {
        const int* f = e->record.field;
        char buf[8];
        moveToCoordinate(Move{f[0], f[1], f[2], f[3], 0, f[5]}, buf);
        v.push_back(buf);
    }
    return v;
}

// Probes the book after the given coordinate moves from the initial position.
std::vector<std::string> probeAfter(std::initializer_list<const char*> moves, int* result = nullptr) {
    // The moves are parsed against the global position, so it must be back at the start before
    // they are played.
    newGamePosition();
    MoveList game;
    play(game, moves);
    BookList list;
    int r = probeBook(list, game);
    if (result) *result = r;
    std::vector<std::string> v = listed(list);
    // Holds for each probe made through this helper: the result is 1 exactly when the list has
    // replies.
    EXPECT_EQ(r == 1, list.count > 0);
    clearBookList(list);
    clearMoveList(game);
    return v;
}

// Replays the moves from the initial position and returns how many records the update appended.
// The global position is left after the last move, so a caller that goes on to use it must reset
// it first.
int updateWith(std::initializer_list<const char*> moves) {
    newGamePosition();
    MoveList game;
    play(game, moves);
    int added = updateBook(game);
    clearMoveList(game);
    return added;
}

using Strings = std::vector<std::string>;

class Book : public FileTest {};

}  // namespace

TEST_F(Book, CreatedBookHoldsTheSingleRecordE4) {
    ASSERT_TRUE(createBook());
    EXPECT_EQ(readFile(bookFile), records({E4_ROOT}));

    // Starts at -1 so that the later 0 or 1 can only have come from the probe.
    int r = -1;
    EXPECT_EQ(probeAfter({}, &r), Strings({"e2e4"}));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(probeAfter({"e2e4"}, &r), Strings());  // the record has no reply
    EXPECT_EQ(r, 0);
    EXPECT_EQ(probeAfter({"d2d4"}, &r), Strings());  // not in the first chain
    EXPECT_EQ(r, 0);
}

TEST_F(Book, CreateBookFailsQuietlyWhenTheFileCannotBeMade) {
    // None of these folders exists under the fresh test folder, so the file cannot be created.
    strcpy(bookFile, path("no/such/folder/book.kvb").c_str());
    Capture c;
    c.start();
    EXPECT_FALSE(createBook());
    EXPECT_EQ(c.text(), "");
}

TEST_F(Book, UpdateAddsASiblingAndAChildInPlace) {
    ASSERT_TRUE(createBook());
    EXPECT_EQ(updateWith({"d2d4", "g8f6"}), 2);
    // d2d4 is not in the first chain, so it is appended at offset 40 and e2e4's sibling link
    // changes from -1 to 40. g8f6 then goes to offset 80 and becomes d2d4's first reply. The e2e4
    // record stays at offset 0; only its link is rewritten.
    EXPECT_EQ(readFile(bookFile), records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0},
                                           {1, 3, 3, 3, 0, 0, 40, -1, 80, 0},
                                           {7, 6, 5, 5, 0, 0, 80, -1, -1, 0}}));
    // Siblings come newest first.
    EXPECT_EQ(probeAfter({}), Strings({"d2d4", "e2e4"}));
    EXPECT_EQ(probeAfter({"d2d4"}), Strings({"g8f6"}));
    EXPECT_EQ(probeAfter({"d2d4", "g8f6"}), Strings());
}

TEST_F(Book, UpdateAppendsOnlyThePliesThatLeaveTheBook) {
    ASSERT_TRUE(createBook());
    ASSERT_EQ(updateWith({"d2d4", "g8f6"}), 2);

    // All in the book already: nothing added, the file untouched.
    std::string before = readFile(bookFile);
    EXPECT_EQ(updateWith({"d2d4"}), 0);
    EXPECT_EQ(updateWith({"d2d4", "g8f6"}), 0);
    // A game without moves has no ply to add, so it counts as being in the book already.
    EXPECT_EQ(updateWith({}), 0);
    EXPECT_EQ(readFile(bookFile), before);

    struct Case {
        std::initializer_list<const char*> game;
        int added;  // n - k: plies after the k that are in the book
    } cases[] = {
        {{"d2d4", "g8f6", "c2c4", "e7e6"}, 2},          // leaves after 2 of 4, below a leaf
        {{"d2d4", "d7d5", "c2c4"}, 2},                  // leaves after 1 of 3, a new sibling
        {{"g1f3", "d7d5", "g2g3", "g8f6", "f1g2"}, 5},  // leaves at once
        {{"d2d4", "d7d5", "c2c4", "d5c4"}, 1},          // leaves after 3 of 4
    };
    // The cases share one growing file, so their order matters: the last adds a single ply only
    // because the second has already stored d2d4 d7d5 c2c4. From 120 bytes the file grows to 200,
    // 280, 480 and 520.
    for (const Case& c : cases) {
        long sizeBefore = (long)readFile(bookFile).size();
        EXPECT_EQ(updateWith(c.game), c.added);
        EXPECT_EQ((long)readFile(bookFile).size(), sizeBefore + 40L * c.added);
    }
    EXPECT_EQ(probeAfter({}), Strings({"g1f3", "d2d4", "e2e4"}));
    // d7d5 was added after g8f6, so it is listed before it.
    EXPECT_EQ(probeAfter({"d2d4"}), Strings({"d7d5", "g8f6"}));
    EXPECT_EQ(probeAfter({"d2d4", "d7d5", "c2c4"}), Strings({"d5c4"}));
    EXPECT_EQ(probeAfter({"g1f3", "d7d5", "g2g3", "g8f6"}), Strings({"f1g2"}));
}

TEST_F(Book, AnEmptyFileGetsItsFirstRecordAtOffsetZero) {
    writeFile(bookFile, "");
    int r = -1;
    EXPECT_EQ(probeAfter({}, &r), Strings());
    EXPECT_EQ(r, 0);
    // No e2e4 root is needed: the game's first move becomes the record at offset 0, and its reply
    // lands at 40 with the child link pointing there.
    EXPECT_EQ(updateWith({"c2c4", "e7e5"}), 2);
    EXPECT_EQ(readFile(bookFile),
              records({{1, 2, 3, 2, 0, 0, 0, -1, 40, 0}, {6, 4, 4, 4, 0, 0, 40, -1, -1, 0}}));
    EXPECT_EQ(probeAfter({}), Strings({"c2c4"}));
    EXPECT_EQ(probeAfter({"c2c4"}), Strings({"e7e5"}));
}

TEST_F(Book, ADamagedFileIsAGameOutOfTheBookAndIsNeverWritten) {
    using Moves = std::initializer_list<const char*>;
    // The probed game ends just before the chain that holds the damage, since a probe reads the
    // replies to the last move. The updated game has to read that same chain while looking for its
    // own next move.
    struct Case {
        const char* name;
        std::string bytes;
        Moves probed;   // a game whose probe walks into the damage
        Moves updated;  // a game whose update walks into it
    } cases[] = {
        {"child beyond the end", records({{1, 4, 3, 4, 0, 0, 0, -1, 4000, 0}}), {"e2e4"}, {"e2e4", "e7e5"}},
        {"sibling beyond the end", records({{1, 4, 3, 4, 0, 0, 0, 4000, -1, 0}}), {}, {"d2d4"}},
        {"sibling off a record boundary",
         records({{1, 4, 3, 4, 0, 0, 0, 20, -1, 0}, {1, 3, 3, 3, 0, 0, 40, -1, -1, 0}}), {}, {"d2d4"}},
        {"siblings in a loop", records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 0, 0, 40, 0, -1, 0}}),
         {}, {"g1f3"}},
        {"a record its own sibling", records({{1, 4, 3, 4, 0, 0, 0, 0, -1, 0}}), {}, {"d2d4"}},
        {"a child pointing back at the root", records({{1, 4, 3, 4, 0, 0, 0, -1, 0, 0}}), {"e2e4"},
         {"e2e4", "e7e5"}},
        {"a negative link", records({{1, 4, 3, 4, 0, 0, 0, -7, -1, 0}}), {}, {"d2d4"}},
        {"a truncated record", records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}}) + std::string(20, '\0'), {}, {"e2e4"}},
        {"a record with another offset",
         records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 0, 0, 80, -1, -1, 0}}), {"d2d4"},
         {"d2d4", "d7d5"}},
        // The update reads each chain of replies whole, as a lookup does:
        // damage after the game's move in it, or a broken link of another
        // reply, is damage all the same.
        {"a sibling off a record boundary after the game's move", records({{1, 4, 3, 4, 0, 0, 0, 20, -1, 0}}), {},
         {"e2e4", "e7e5"}},
        {"a damaged reply after the game's move",
         records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 0, 0, 40, 4000, -1, 0}}), {}, {"e2e4", "e7e5"}},
        {"another reply's child beyond the end",
         records({{1, 3, 3, 3, 0, 0, 0, 40, 4000, 0}, {1, 4, 3, 4, 0, 0, 40, -1, -1, 0}}), {"d2d4"},
         {"e2e4", "e7e5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(bookFile, c.bytes);
        int r = -1;
        // Sound replies met before the damage are not returned either: with siblings in a loop,
        // e2e4 and d2d4 are both readable, yet the list stays empty.
        EXPECT_EQ(probeAfter(c.probed, &r), Strings());
        EXPECT_EQ(r, 0);
        Capture cap;
        cap.start();
        // A result of 0 also means that the whole game is in the book already, so the message
        // below is what shows the damage was noticed.
        EXPECT_EQ(updateWith(c.updated), 0);
        std::string said = cap.text();
        EXPECT_NE(said.find("is damaged"), std::string::npos) << said;
        EXPECT_EQ(readFile(bookFile), c.bytes);
    }
}

TEST_F(Book, ALoopingChainIsNotListed) {
    // The sibling links run from offset 0 to 40 and back to 0, so a walk that waited for -1 would
    // not end.
    writeFile(bookFile, records({{1, 4, 3, 4, 0, 0, 0, 40, -1, 0}, {1, 3, 3, 3, 0, 0, 40, 0, -1, 0}}));
    int r = -1;
    EXPECT_EQ(probeAfter({}, &r), Strings());
    EXPECT_EQ(r, 0);
    writeFile(bookFile, records({{1, 4, 3, 4, 0, 0, 0, -1, 0, 0}}));
    EXPECT_EQ(probeAfter({"e2e4", "e7e5", "g1f3"}, &r), Strings());  // e4's reply is e4 again
    EXPECT_EQ(r, 0);
}

TEST_F(Book, AMissingFileIsOutOfTheBook) {
    int r = -1;
    EXPECT_EQ(probeAfter({}, &r), Strings());
    EXPECT_EQ(r, 0);
    Capture cap;
    cap.start();
    // The probe reports a missing file as a plain 0, while the update also prints a message. The
    // update does not create the file; that is left to createBook.
    EXPECT_EQ(updateWith({"e2e4"}), 0);
    EXPECT_NE(cap.text().find("cannot be opened"), std::string::npos);
}

TEST_F(Book, ShowBookListsTheLegalRepliesNewestFirst) {
    ASSERT_TRUE(createBook());
    Capture cap;
    cap.start();
    MoveList game;
    showBook(game);
    EXPECT_EQ(cap.text(), "\tThere are 1 moves in the book\n\te4       score=0\n\n");

    // updateWith plays on the global position but keeps its own move list, so the game here is
    // still empty while the board stands after 1. d4 Nf6. The reset that follows brings the two
    // back in step.
    ASSERT_EQ(updateWith({"d2d4", "g8f6"}), 2);
    newGamePosition();
    cap.start();
    showBook(game);
    EXPECT_EQ(cap.text(), "\tThere are 2 moves in the book\n\td4       score=0\n\te4       score=0\n\n");

    // The board and the move list advance together: the list selects the chain of replies, and the
    // board is what they are judged against.
    play(game, {"d2d4"});
    cap.start();
    showBook(game);
    EXPECT_EQ(cap.text(), "\tThere are 1 moves in the book\n\tNf6      score=0\n\n");

    play(game, {"g8f6"});
    cap.start();
    showBook(game);
    EXPECT_EQ(cap.text(), "\tThere are 0 moves in the book\n\n");
    clearMoveList(game);

    // The file is still there and readable, so the message depends on the setting alone.
    bookEnabled = 0;
    cap.start();
    showBook(game);
    EXPECT_EQ(cap.text(), "\t* You must have the book enabled to view it's contents\n\n");
}

TEST_F(Book, RepliesThatAreNoLegalMoveAreDropped) {
    // A foreign file: e2e5 (no such pawn move), a knight "capturing" on an
    // empty square, a move of Black's, a sound Nf3 whose score the listing
    // shows, squares off the board, and a knight that would promote.
    writeFile(bookFile, records({{1, 4, 4, 4, 0, 0, 0, 40, -1, 0},
                                 {0, 1, 2, 2, 5, 0, 40, 80, -1, 0},
                                 {6, 4, 4, 4, 0, 0, 80, 120, -1, 0},
                                 {0, 6, 2, 5, 0, 0, 120, 160, -1, 37},
                                 {9, 9, 9, 9, 0, 0, 160, 200, -1, 0},
                                 {0, 6, 2, 7, 0, 5, 200, -1, -1, 0}}));
    MoveList game;
    BookList list;
    EXPECT_EQ(probeBook(list, game), 1);
    // The probe checks links and offsets, not chess: all six records are properly chained, so all
    // six come back. Legality is left to filterBookReplies, which needs the board.
    EXPECT_EQ(list.count, 6);
    EXPECT_EQ(filterBookReplies(list), 2);
    // In the file b1c3 stands at offset 40 and g1f3 at 120. The list runs from the newest record
    // to the oldest, and filtering keeps that order, so b1c3 ends up at the tail.
    EXPECT_EQ(listed(list), Strings({"g1f3", "b1c3"}));
    // The knight move's captured piece comes from the empty board square.
    EXPECT_EQ(list.tail->record.field[4], 0);
    clearBookList(list);

    Capture cap;
    cap.start();
    showBook(game);
    EXPECT_EQ(cap.text(), "\tThere are 2 moves in the book\n\tNf3      score=37\n\tNc3      score=0\n\n");
}

TEST_F(Book, ACapturingReplyTakesItsCapturedPieceFromTheBoard) {
    // 1. e4 d5 in the book with the reply exd5 stored without its capture.
    writeFile(bookFile, records({{1, 4, 3, 4, 0, 0, 0, -1, 40, 0},
                                 {6, 3, 4, 3, 0, 0, 40, -1, 80, 0},
                                 {3, 4, 4, 3, 0, 0, 80, -1, -1, 0}}));
    newGamePosition();
    MoveList game;
    play(game, {"e2e4", "d7d5"});
    BookList list;
    ASSERT_EQ(probeBook(list, game), 1);
    // The filter reads the target square from the global position, so the board must still stand
    // after 1. e4 d5. There it finds Black's pawn and replaces the stored 0.
    ASSERT_EQ(filterBookReplies(list), 1);
    EXPECT_EQ(list.head->record.field[4], PAWN);
    clearBookList(list);
    clearMoveList(game);
}

TEST_F(Book, BuildFromPgnTakesAtMostTheGivenPlies) {
    ASSERT_TRUE(createBook());
    writeFile(path("games.pgn"),
              "[Event \"one\"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 Nbd7 1-0\n\n"
              "[Event \"two\"]\n\n1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 0-1\n\n"
              "[Event \"three\"]\n\n1. d4 d5 2. c4 c6 1/2-1/2\n");
    Capture cap;
    cap.start();
    // Game one has 12 plies, is cut to 10, and all are new beside the lone e2e4. Game two has 10,
    // of which e2e4 is known, leaving 9. Game three shares d4 d5 c4 with game one and adds only
    // c6.
    EXPECT_EQ(buildBookFromPgn(path("games.pgn").c_str(), 10), 10 + 9 + 1);
    EXPECT_EQ(cap.text(),
              "Please Wait... *.*\n\n"
              "Game #1/3 contains 12 moves. Added 10 moves.\n"
              "Game #2/3 contains 10 moves. Added 9 moves.\n"
              "Game #3/3 contains 4 moves. Added 1 moves.\n"
              "\n\nA total of 20 moves were added to the book.\n");
    // The root record and the 20 added ones make 21 records, or 840 bytes.
    EXPECT_EQ(readFile(bookFile).size(), 40u * 21);
    EXPECT_EQ(probeAfter({"d2d4", "d7d5", "c2c4"}), Strings({"c7c6", "e7e6"}));
    // The tenth ply of game one ends its line.
    EXPECT_EQ(probeAfter({"d2d4", "d7d5", "c2c4", "e7e6", "b1c3", "g8f6", "c1g5", "f8e7", "e2e3", "e8g8"}),
              Strings());

    cap.start();
    // A limit of zero still reads and reports each game but adds nothing.
    EXPECT_EQ(buildBookFromPgn(path("games.pgn").c_str(), 0), 0);
    EXPECT_NE(cap.text().find("Game #3/3 contains 4 moves. Added 0 moves.\n"), std::string::npos);
}

TEST_F(Book, BuildFromPgnMessages) {
    Capture cap;
    cap.start();
    EXPECT_EQ(buildBookFromPgn(path("missing.pgn").c_str(), 10), 0);
    EXPECT_EQ(cap.text(), "PGN File Does not exist\nPGN File Does not exist\n");

    // The same missing file now gives only the book-mode message, so the setting is checked before
    // the file is looked for.
    bookEnabled = 0;
    cap.start();
    EXPECT_EQ(buildBookFromPgn(path("missing.pgn").c_str(), 10), 0);
    EXPECT_EQ(cap.text(), "*** You must be in book mode to update it's contents\n");
}

// The first chain in the file holds replies to the initial position, so moves from another start
// would be filed under the wrong position. Both the PGN import and a direct update have to refuse
// them.
TEST_F(Book, GamesFromASetUpPositionStayOutOfTheBook) {
    ASSERT_TRUE(createBook());
    std::string before = readFile(bookFile);
    writeFile(path("games.pgn"),
              "[Event \"set up\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n\n1. e4 Kd7 *\n");
    Capture cap;
    cap.start();
    EXPECT_EQ(buildBookFromPgn(path("games.pgn").c_str(), 10), 0);
    EXPECT_NE(cap.text().find("Game #1/1 contains 2 moves. Skipped"), std::string::npos);
    EXPECT_EQ(readFile(bookFile), before);

    strcpy(startFen, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    MoveList game;
    // e2e4 is already the root record, so an update would return 0 here in any case; the message
    // is what proves the refusal came from the start position.
    addMove(game, Move{1, 4, 3, 4, 0, 0});
    cap.start();
    EXPECT_EQ(updateBook(game), 0);
    EXPECT_NE(cap.text().find("did not start from the initial position"), std::string::npos);
    EXPECT_EQ(readFile(bookFile), before);
    clearMoveList(game);
}

TEST_F(Book, RandomFilesNeverHangOrCrash) {
    // The fixed seed makes each run produce the same 200 files, so a failing round can be
    // repeated.
    unsigned seed = 777;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) & 0x7FFF);
    };
    for (int round = 0; round < 200; round++) {
        // Records whose fields are small numbers, so that links often land
        // on real records, with now and then a ragged end.
        std::string bytes;
        int count = next() % 6;
        for (int i = 0; i < count * 10; i++) {
            // About one field in eight becomes -40, 0, 40, 80 or 120, values that can serve as
            // record offsets; the others are 0 to 7.
            int v = next() % 8 == 0 ? (next() % 5) * 40 - 40 : next() % 8;
            // Field 6 gets the record's true offset, for example 40 when i is 16, so that records
            // are not all rejected for a wrong offset before their links are followed.
            if (i % 10 == 6) v = (i / 10) * 40;
            for (int k = 0; k < 4; k++) bytes.push_back((char)(((unsigned)v >> (8 * k)) & 0xFF));
        }
        // Adds 1 to 39 bytes, never a whole record, so the file length is then no multiple of 40.
        if (next() % 4 == 0) bytes.append(next() % 39 + 1, '\x01');
        writeFile(bookFile, bytes);
        Capture cap;
        cap.start();
        probeAfter({});
        probeAfter({"e2e4", "e7e5"});
        updateWith({"e2e4", "e7e5", "g1f3"});
        // Probes the same game again, because the update may have appended records and changed
        // links in between.
        probeAfter({"e2e4", "e7e5"});
        cap.text();
        // An update may append whole records or nothing, so the remainder stays the same: 87 bytes
        // leave 7, and so do 207 after three more records.
        EXPECT_EQ(readFile(bookFile).size() % 40, bytes.size() % 40);
    }
}
