// The PGN game log and reader.
#include "book/pgn.h"

#include "book_fixture.h"
#include "notation/fen.h"

using namespace korvel;
using namespace booktest;

namespace {

using Strings = std::vector<std::string>;

// The last half-move takes on f7 and mates, so the logged text must carry both the x and the #
// (Qxf7#).
const std::initializer_list<const char*> SCHOLARS_MATE = {"e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"};

// 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6
// 8. c3 O-O 9. h3 Nb8 10. d4 Nbd7: the texts reach 45 characters at Nb8.
const std::initializer_list<const char*> RUY_LOPEZ = {
    "e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7",
    "f1e1", "b7b5", "a4b3", "d7d6", "c2c3", "e8g8", "h2h3", "c6b8", "d2d4", "b8d7"};
// Only the move texts count towards the wrap, not numbers or spaces: they add up to 44 characters
// after h3 and to 47 with Nb8, so the line breaks right after Nb8. The space that follows each
// move stays in front of the newline.
const char* const RUY_LOPEZ_TEXT =
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O 9. h3 Nb8 \n"
    "10. d4 Nbd7 ";

// Drives the log writer and the reader through the engine's global state: gameRecord supplies the
// tags, startFen the starting position, gameLogFile the path. logGame writes one entry, and
// readAll turns a file back into coordinate moves, so most tests here compare a game with its own
// round trip.
class Pgn : public FileTest {
protected:
    // Fixed values make the tag text predictable: month 7, day 27, year 99 print as 07.27.99, and
    // hour 9, minute 5 as 9:05, with the minute padded but not the hour.
    void SetUp() override {
        FileTest::SetUp();
        gameRecord.month = 7;
        gameRecord.day = 27;
        gameRecord.year = 99;
        gameRecord.hour = 9;
        gameRecord.minute = 5;
    }

    // Plays the moves from the initial position (or startFen) and logs them.
    void logGame(std::initializer_list<const char*> moves, const char* result) {
        // An empty startFen stands for the initial position. A test that sets it gets the SetUp
        // and FEN tags in its entry as well, so it has to be emptied again before anything that
        // relies on the normal start.
        if (startFen[0])
            loadFen(startFen);
        else
            newGamePosition();
        // Must come before play, so that the history holds this game's positions and none from a
        // game logged earlier in the same test.
        clearChecksumHistory();
        MoveList game;
        play(game, moves);
        // The copy is unchecked, so a result passed in has to fit the field of gameRecord.
        strcpy(gameRecord.result, result);
        writeGameLog(game);
        clearMoveList(game);
    }

    // Reads every game of a file: the moves of each, and the result of the
    // call that found no game left.
    std::vector<Strings> readAll(const std::string& file) {
        // The limit of 20 games ends the loop even if the reader kept reporting a game without
        // moving on in the file. EXPECT is used because ASSERT cannot return from a function with
        // a value, hence the separate tests of f below.
        FILE* f = fopen(file.c_str(), "rt");
        EXPECT_NE(f, nullptr);
        std::vector<Strings> games;
        MoveList game;
        while (f && games.size() < 20 && readPgnGame(f, game)) games.push_back(coordinates(game));
        clearMoveList(game);
        if (f) fclose(f);
        return games;
    }

    std::vector<Strings> readText(const std::string& text) {
        writeFile(path("in.pgn"), text);
        return readAll(path("in.pgn"));
    }
};

// Begins with the blank line that opens each entry and stops before the Result tag, which the
// tests add themselves because it varies.
const char* const TAGS =
    "\n"
    "[Event \"Computer Chess Game\"]\n"
    "[Site \"P166MMX 48M Linux PC\"]\n"
    "[Date \"07.27.99\"]\n"
    "[Time \"9:05\"]\n"
    "[Round \"1\"]\n"
    "[White \"Unknown\"]\n"
    "[Black \"Korvel v1.7\"]\n"
    "[TimeControl \"0 0\"]\n";

}  // namespace

TEST_F(Pgn, LogEntryByteForByte) {
    logGame(SCHOLARS_MATE, "1-0 {White Mates}");
    // The Result tag holds the whole text, while the movetext ends with only the part before the
    // brace: "1-0 {White Mates}" becomes "1-0 " there, with its trailing space.
    EXPECT_EQ(readFile(gameLogFile), std::string(TAGS) +
                                         "[Result \"1-0 {White Mates}\"]\n"
                                         "\n"
                                         "1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7#  1-0 \n");
}

TEST_F(Pgn, EmptyGameWithTheDefaultResult) {
    logGame({}, "?-? {Unknown}");
    // With no moves there is no move number either, but the space before the result is still
    // written.
    EXPECT_EQ(readFile(gameLogFile), std::string(TAGS) + "[Result \"?-? {Unknown}\"]\n\n ?-? \n");
}

TEST_F(Pgn, MovetextWrapsOnceTheTextsReach45Characters) {
    logGame(RUY_LOPEZ, "1/2-1/2");
    std::string log = readFile(gameLogFile);
    EXPECT_EQ(log.substr(log.find("\n\n1. ") + 2), std::string(RUY_LOPEZ_TEXT) + " 1/2-1/2\n");
}

// Times are in milliseconds and divided down to whole units: 300000 gives 5 minutes and 12000
// gives 12 seconds, while the raw defaults 2 and 12 both come out as 0. With movesPerControl set,
// the tag reads minutes/moves instead. A rating of 0 leaves its tag out.
TEST_F(Pgn, RatingAndTimeControlTags) {
    struct Case {
        int whiteElo, blackElo, baseTime, increment, movesPerControl;
        const char* expected;
    } cases[] = {
        {0, 0, 2, 12, 0, "[Black \"Korvel v1.7\"]\n[TimeControl \"0 0\"]\n"},                    // the raw defaults
        {0, 0, 300000, 0, 40, "[Black \"Korvel v1.7\"]\n[TimeControl \"5/40\"]\n"},                // level 40 5 0
        {0, 0, 120000, 12000, 0, "[Black \"Korvel v1.7\"]\n[TimeControl \"2 12\"]\n"},             // level 0 2 12
        {2100, 0, 2, 12, 0, "[WhiteELO \"2100\"]\n[Black \"Korvel v1.7\"]\n[TimeControl \"0 0\"]\n"},
        {0, 1850, 2, 12, 0, "[Black \"Korvel v1.7\"]\n[BlackELO \"1850\"]\n[TimeControl \"0 0\"]\n"},
    };
    for (const Case& c : cases) {
        // The writer appends, so without this the search below could match an entry from an
        // earlier case.
        remove(gameLogFile);
        gameRecord.whiteElo = c.whiteElo;
        gameRecord.blackElo = c.blackElo;
        gameRecord.baseTime = c.baseTime;
        gameRecord.increment = c.increment;
        gameRecord.movesPerControl = c.movesPerControl;
        logGame({}, "*");
        std::string log = readFile(gameLogFile);
        // The searched text runs unbroken from the White tag to the Result tag, so an unwanted
        // rating tag makes it fail just as a missing one does.
        EXPECT_NE(log.find(std::string("[White \"Unknown\"]\n") + c.expected + "[Result \"*\"]\n"), std::string::npos)
            << log;
    }
}

TEST_F(Pgn, WritingLeavesThePositionAndItsHistoryAsTheyWere) {
    newGamePosition();
    MoveList game;
    play(game, RUY_LOPEZ);
    Position before = pos;
    int historyBefore = checksumHistoryCount;
    std::vector<Checksum> entries;
    // The entries are copied out before the write; comparing the live history with itself would
    // prove nothing.
    for (int k = 0; k < historyBefore; k++) entries.push_back(checksumHistoryEntry(k));
    Bitboard whitePieces = colourBoard[WHITE];

    writeGameLog(game);
    EXPECT_EQ(memcmp(&before, &pos, sizeof pos), 0);
    EXPECT_EQ(colourBoard[WHITE], whitePieces);
    // An ASSERT, because the loop below reads historyBefore entries and needs them to exist.
    ASSERT_EQ(checksumHistoryCount, historyBefore);
    for (int k = 0; k < historyBefore; k++)
        EXPECT_EQ(memcmp(entries[k].bytes, checksumHistoryEntry(k).bytes, 32), 0) << k;
    // The current position counts itself, so 1 means no repetition; an entry added twice by the
    // writer could raise it.
    EXPECT_EQ(countRepetitions(), 1);
    clearMoveList(game);
}

TEST_F(Pgn, WriterCannotOpenTheLog) {
    strcpy(gameLogFile, path("no/such/folder/games.pgn").c_str());
    MoveList game;
    Capture cap;
    cap.start();
    writeGameLog(game);
    EXPECT_EQ(cap.text(), "Error opening PGN file.\n");
}

TEST_F(Pgn, EveryResultFormReadsBack) {
    const char* results[] = {"1-0 {White Mates}", "0-1 {Black Mates}", "1/2-1/2 {Draw}", "*", "?-? {Unknown}"};
    Strings ruy;
    newGamePosition();
    {
        MoveList game;
        play(game, RUY_LOPEZ);
        ruy = coordinates(game);
        clearMoveList(game);
    }
    for (const char* result : results) {
        SCOPED_TRACE(result);
        // Leaves a single game in the file, so the expected list has exactly one element for each
        // result form.
        remove(gameLogFile);
        logGame(RUY_LOPEZ, result);
        EXPECT_EQ(readAll(gameLogFile), std::vector<Strings>({ruy}));
    }
}

TEST_F(Pgn, SeveralGamesInOneFileStayApart) {
    logGame(SCHOLARS_MATE, "1-0 {White Mates}");
    logGame({}, "?-? {Unknown}");
    logGame({"d2d4", "d7d5"}, "?-? {Unknown}");
    logGame(RUY_LOPEZ, "*");
    logGame({"g1f3"}, "0-1 {White resigns}");

    std::vector<Strings> games = readAll(gameLogFile);
    ASSERT_EQ(games.size(), 5u);
    EXPECT_EQ(games[0], Strings({"e2e4", "e7e5", "d1h5", "b8c6", "f1c4", "g8f6", "h5f7"}));
    // A game without moves still counts as a game, thanks to its tags and result, and must not
    // swallow the next one.
    EXPECT_EQ(games[1], Strings());
    EXPECT_EQ(games[2], Strings({"d2d4", "d7d5"}));
    EXPECT_EQ(games[3].size(), 20u);
    EXPECT_EQ(games[4], Strings({"g1f3"}));
}

TEST_F(Pgn, EachGameIsReadFromItsOwnStartWithAFreshHistory) {
    logGame({"e2e4", "e7e5"}, "1-0");
    logGame({"d2d4", "d7d5", "c2c4"}, "0-1");
    FILE* f = fopen(gameLogFile, "rt");
    ASSERT_NE(f, nullptr);
    MoveList game;
    // The file stays open between calls: each call stops at the end of its game, and the next one
    // goes on from there.
    ASSERT_EQ(readPgnGame(f, game), 1);
    ASSERT_EQ(readPgnGame(f, game), 1);
    EXPECT_EQ(game.count, 3);
    // Three entries, not five: the second call starts the history afresh instead of adding to the
    // two moves of game one.
    EXPECT_EQ(checksumHistoryCount, 3);
    // The board is indexed row first, from 0, so [3][4] is e4 and [3][2] is c4.
    EXPECT_EQ(pos.board[3][4].piece, EMPTY);  // game one's e4 is gone
    EXPECT_EQ(pos.board[3][2].piece, PAWN);
    // Compares the checksum carried along while the moves were made with one computed anew from
    // the board.
    EXPECT_EQ(memcmp(pos.checksum.bytes, computeChecksum().bytes, 32), 0);
    EXPECT_EQ(pgnGameFromFen, 0);
    EXPECT_EQ(readPgnGame(f, game), 0);
    clearMoveList(game);
    fclose(f);
}

TEST_F(Pgn, AGameFromASetUpPositionCarriesItsFen) {
    // Black to move on move 30.
    strcpy(startFen, "4k3/8/8/8/8/8/4P3/4K2R b K - 0 30");
    // Black moves first at move 30, so the text opens with "30..." and White's reply takes number
    // 31.
    logGame({"e8d7", "e1g1", "d7e6", "e2e4"}, "*");
    std::string log = readFile(gameLogFile);
    EXPECT_NE(log.find("[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/8/8/8/8/4P3/4K2R b K - 0 30\"]\n\n"
                       "30... Kd7 31. O-O Ke6 32. e4  *\n"),
              std::string::npos)
        << log;

    // Read back in a fresh run, where the game from the initial position
    // would make these moves impossible.
    startFen[0] = 0;
    newGamePosition();
    EXPECT_EQ(readAll(gameLogFile), std::vector<Strings>({{"e8d7", "e1g1", "d7e6", "e2e4"}}));
    // Read a second time because readAll returns only the moves, while the checks below need the
    // position and history the reader leaves behind.
    FILE* f = fopen(gameLogFile, "rt");
    MoveList game;
    ASSERT_EQ(readPgnGame(f, game), 1);
    EXPECT_EQ(pgnGameFromFen, 1);
    EXPECT_EQ(pos.board[0][5].piece, ROOK);  // castled in the set-up position
    EXPECT_EQ(checksumHistoryCount, 4);
    clearMoveList(game);
    fclose(f);
}

TEST_F(Pgn, AMoveThatOnlyItsWholeFromSquareNames) {
    // Queens on a1, a5 and e1 can all reach e5: Qae5 and Q1e5 still name two.
    strcpy(startFen, "6k1/8/8/Q7/8/8/8/Q3Q2K w - - 0 1");
    logGame({"a1e5"}, "*");
    std::string log = readFile(gameLogFile);
    // The file letter fails because a5 shares it with a1, and the rank digit because e1 shares it,
    // so both are written.
    EXPECT_NE(log.find("\n1. Qa1e5  *\n"), std::string::npos) << log;
    EXPECT_EQ(readAll(gameLogFile), std::vector<Strings>({{"a1e5"}}));
}

TEST_F(Pgn, ReaderToleratesOrdinaryAndOddPgn) {
    std::string longWord(500, 'N');
    // Each oddity hides something that would change the moves if misread: a result inside a
    // comment, nested variations, Nf6 after a semicolon, and moves at the end of an overlong tag
    // line. The four games end in different ways: at a result, at the next tag, at the default
    // result and at the end of the file.
    std::string text =
        "; a file comment\n"
        "[Event \"joined numbers\"]\n"
        "[Annotator \"a tag line far longer than the reader keeps ................................"
        "........................................................................ e4 d4 Nf3\"]\n"
        "\n"
        "1.e4 O-O e5 2.Nf3 {a comment with (parentheses) and 1-0 inside} Nc6 "
        "(2...d6 3.d4 (3.Bc4 Be7) exd4) 3.Bb5! ; the rest of this line: Nf6\n"
        "3...a6?! " + longWord + " \x01\xff\x80 4.Ba4{joined comment}Nf6 $1 5.O-O *\n"
        "[Event \"no result, then the next tags\"]\n"
        "1. d4 d5\n"
        "[Event \"the default result\"]\n"
        "1. c4 ?-? {Unknown}\n"
        "[Event \"12... form and a file that ends\"]\n"
        "1. Nf3 Nf6 2. g3 g6 3. Bg2 Bg7 4. O-O O-O";
    std::vector<Strings> games = readText(text);
    ASSERT_EQ(games.size(), 4u);
    // Black's O-O after 1. e4 is no legal move: skipped, no rook appears.
    EXPECT_EQ(games[0], Strings({"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1"}));
    EXPECT_EQ(games[1], Strings({"d2d4", "d7d5"}));
    EXPECT_EQ(games[2], Strings({"c2c4"}));
    EXPECT_EQ(games[3], Strings({"g1f3", "g8f6", "g2g3", "g7g6", "f1g2", "f8g7", "e1g1", "e8g8"}));
}

TEST_F(Pgn, NumbersJoinedInEitherForm) {
    // The lone "12." has no move after it and must not disturb the result that follows.
    std::vector<Strings> games = readText("1.d4 1...Nf6 2.c4 2...e6 12.  0-1\n");
    EXPECT_EQ(games, std::vector<Strings>({{"d2d4", "g8f6", "c2c4", "e7e6"}}));
}

TEST_F(Pgn, TheFileEndingInsideATag) {
    writeFile(path("in.pgn"), "[Event");
    FILE* f = fopen(path("in.pgn").c_str(), "rt");
    MoveList game;
    Capture cap;
    cap.start();
    EXPECT_EQ(readPgnGame(f, game), 0);
    EXPECT_EQ(cap.text(), "End of File 2\n");
    fclose(f);
    // Tags with neither moves nor a result make no game, unlike a logged game without moves, which
    // has its result.
    EXPECT_EQ(readText("[Event \"x\"]\n[Site \"y\"]\n\n"), std::vector<Strings>());
    EXPECT_EQ(readText(""), std::vector<Strings>());
}

TEST_F(Pgn, AnyBytesAtAllAreReadSafely) {
    // Random bytes, and random mixes of PGN pieces: every read ends, every
    // move played is legal where it was played.
    const char* pieces[] = {"[Event \"x\"]\n", "{", "}", "(", ")", ";", "\n", " ", "1.", "e4", "e5", "Nf3",
                            "O-O", "0-0-0", "*", "1-0", "1/2-1/2", "Qa1e5", "exd5", "=Q", "[FEN \"8/8 w\"]\n"};
    // A fixed seed makes a failing round repeat on the next run. Adding or removing a call to next
    // changes all the texts after it.
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // Takes 15 bits from the upper half, giving 0 to 32767, since the low bits of such a
        // generator repeat in short cycles.
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 60; round++) {
        std::string text;
        int length = 1 + next() % 400;
        for (int i = 0; i < length; i++) {
            if (round % 2 == 0)
                text.push_back((char)(next() & 0xFF));
            else
                text += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        }
        // Keeps the reader's own messages, such as the one for a file ending inside a tag, out of
        // the test output.
        Capture cap;
        cap.start();
        std::vector<Strings> games = readText(text);
        cap.text();
        // 20 is where readAll gives up, so reaching it would suggest a reader that keeps finding
        // games without using up the text.
        EXPECT_LT(games.size(), 20u);
    }
}
