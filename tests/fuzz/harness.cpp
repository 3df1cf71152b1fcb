/*
 * Runs one input at a time against a freshly reset engine in a scratch folder, then checks what
 * the input left behind. runInput resets the engine's globals, calls the target, and afterwards
 * counts open files and outstanding move nodes. A target feeds its text through inStream, wraps a
 * loop that may exit in untilExit, and calls the position checks itself. The engine's state is
 * global, so nothing here is reentrant, and the reset has to come before the target. Broken
 * promises go to fail, whose handler may return, so the code after a failed check must be able to
 * go on.
 */
#include "harness.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/position_state.h"

#include "base/clock.h"
#include "base/fatal.h"
#include "base/input.h"
#include "base/output.h"
#include "base/settings.h"
#include "bitboard/bbgen.h"
#include "bitboard/bitboard.h"
#include "book/book.h"
#include "book/format.h"
#include "book/pgn.h"
#include "console/commands.h"
#include "console/startup.h"
#include "eval/evaluate.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "console/fentest.h"
#include "notation/notation.h"
#include "position/makemove.h"
#include "position/movelist.h"
#include "position/position.h"
#include "search/search.h"
#include "strong/board.h"
#include "strong/movegen.h"
#include "strong/strong.h"
#include "strong/nnue/nnue.h"
#include "strong/tt.h"

#ifdef KORVEL_FUZZ_MAIN
// A table size asked of a front end or an option (up to 64 GiB) must not
// take the machine's memory: larger allocations fail, as they would on a
// small machine, and the engine's refusal of the size is what gets tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=32"; }
#endif

namespace korvel::fuzz {

namespace {

void abortOnFailure(const std::string& what) {
    fprintf(stderr, "\n*** Korvel fuzz check failed: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

// Never null: setFailureHandler puts the default in place of null, so fail calls it without a
// test.
FailureHandler failureHandler = abortOnFailure;

// Both names stay empty until first needed, and the emptiness itself is the sign that they are
// still to be set: workFolder by folder(), startFolder by the first runInput.
std::string workFolder;
std::string startFolder;
FILE* nullOut = nullptr;

// Registered with atexit once the folder exists. abort runs no atexit handlers, so a failure under
// the default handler leaves the folder and its files behind.
void removeFolder() {
    if (workFolder.empty()) return;
    std::string cmd = "rm -rf '" + workFolder + "'";
    (void)!system(cmd.c_str());
}

// Calling folder() also creates the folder on first use, so workFolder is set by the time the loop
// builds paths from it. remove takes files and empty folders; a subfolder with something in it
// stays.
void emptyFolder() {
    DIR* d = opendir(folder().c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        remove((workFolder + "/" + e->d_name).c_str());
    }
    closedir(d);
}

// The files the process has open (those of the run itself included).
int openFiles() {
    // The descriptor opendir itself uses is in the count as well; it is there every time, so
    // differences between two counts are right. Without /proc the result is -1, and runInput then
    // leaves the check out.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// The way back from an exit. The jump leaves only frames of the command
// loop and the start-up, which hold no object with a destructor (plain
// arrays and move lists); the exit itself has already flushed the output
// and closed the console log.
jmp_buf exitJump;
// True only while untilExit runs its body. A longjmp into a setjmp whose function has already
// returned is undefined, so jumpBack looks here first and otherwise just returns.
bool exitCaught = false;

void jumpBack(int) {
    if (exitCaught) longjmp(exitJump, 1);
}

// A fresh engine, as start-up leaves it before the options: default
// settings, a new game from the initial position, nothing remembered.
void resetEngine() {
    static bool tablesReady = false;
    if (!tablesReady) {
        initBitboardTables();
        // A small table for the strong engine: the inputs search little.
        strong::resizeTable(1);
        strong::initStrong();
        tablesReady = true;
    }
    closeConsoleLog();
    reportStream = nullptr;
    resetSettings();
    forgetBookChecks();
    startFen[0] = 0;
    memset(&batch, 0, sizeof batch);
    allocationsBeforeFailure = -1;
    engineColour = BLACK;
    strcpy(opponentName, "Unknown");
    engineClock = opponentClock = 1000;
    protocolVersion = 0;
    usermovePrefix = 1;
    frontEndSentGo = 0;
    strongSide = WHITE;
    endgameKingTables = 0;
    fenTestSearch = rootSearch;
    stopOnInput = 0;
    abortSearch = 0;
    pgnGameFromFen = 0;
    moveFailCondition = 0;
    releaseSearchLists();
    hashMegabytes = 1;
    // The table comes from mmap, beyond the allocator's limit above: a size
    // asked for (up to 64 GiB) is refused past 32 MiB in the same way.
    strong::tableLimitBytes = (size_t)32 << 20;
    // The resize is spared when the size is 1 already; clearSearchMemory follows in both cases, so
    // one input's search results do not reach the next.
    if (strong::tableMegabytes() != 1) strong::resizeTable(1);
    strong::clearSearchMemory();
    strong::stopRequested = false;
    strong::pondering = false;
    // The built-in net, used as at start-up (an input may load another).
    if (strong::nnue::netName() != "built-in") strong::nnue::useBuiltInNet();
    strong::nnue::netEnabled = strong::nnue::NET_BY_DEFAULT;
    // The console's own new game: position, tables, both histories, and a
    // game end no longer announced.
    drawMode = 0;
    runWord("new");
    drawMode = 1;
    // Seeded after the new game, so that any numbers drawn on the way cannot shift the sequence
    // the input gets.
    seedRandom(1);
}

}  // namespace

// Null brings back the aborting default, as the replay test does when it is done.
void setFailureHandler(FailureHandler handler) { failureHandler = handler ? handler : abortOnFailure; }

void fail(const std::string& what) { failureHandler(what); }

const std::string& folder() {
    if (workFolder.empty()) {
        const char* tmp = getenv("TMPDIR");
        // A TMPDIR that is set but empty counts as unset; otherwise the path would start at the
        // root folder.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvel-fuzz-XXXXXX";
        std::string buf = tmpl;
        // mkdtemp writes the chosen name over the six X's in place, so it needs the writable copy
        // in buf.
        if (!mkdtemp(buf.data())) {
            perror("korvel fuzz: mkdtemp");
            abort();
        }
        workFolder = buf;
        atexit(removeFolder);
    }
    return workFolder;
}

// An existing file of that name is cut to nothing first. A file that cannot be opened ends the
// process directly instead of going through fail, which is kept for promises of the engine.
std::string writeFile(const char* name, const std::string& bytes) {
    std::string path = folder() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

// A file that cannot be opened reads as an empty string, so a caller cannot tell it from an empty
// file.
std::string readFile(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

void feedInput(const std::string& text) {
    const std::string path = writeFile("input", text);
    // Closing the stream of the previous call keeps the number of open files level however often
    // input is fed. The process's real stdin is left open.
    if (inStream && inStream != stdin) fclose(inStream);
    // A file, as under `korvel < file`: a search that stops when input
    // waits sees it waiting at once.
    inStream = fopen(path.c_str(), "rb");
}

// setjmp returns 0 at first and the body runs; an exit inside it reaches jumpBack through
// exitHook, and setjmp returns a second time with 1, which leads to the lines below the block.
// Calls must not nest: an inner one would overwrite exitJump and leave exitCaught false for the
// rest of the outer body.
bool untilExit(void (*body)()) {
    exitHook = jumpBack;
    exitCaught = true;
    if (setjmp(exitJump) == 0) {
        body();
        exitCaught = false;
        return false;
    }
    exitCaught = false;
    return true;
}

// Built at the first call and kept. Building plays the lines through the engine's own game
// position and history, so runInput makes that first call ahead of the reset that prepares the
// input.
const std::string& referenceBook() {
    static std::string bytes;
    if (!bytes.empty()) return bytes;
    static const char* const LINES[] = {
        "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
        "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6",
        "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6",
        "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7",
        "c2c4 e7e5 b1c3 g8f6",
        "g1f3 d7d5 g2g3",
    };
    // updateBook works on the file bookFile names, so the name is turned to a scratch file for the
    // build and put back at the end.
    char saved[NAME_CAPACITY];
    strcpy(saved, bookFile);
    const std::string path = writeFile("reference.kvb", "");
    strcpy(bookFile, path.c_str());
    for (const char* line : LINES) {
        // Every line starts over from the initial position with an empty history; otherwise it
        // would go on from where the last one ended.
        setInitialPosition();
        setInitialBitboards();
        computeMaterialSums();
        rebuildChecksum();
        clearChecksumHistory();
        refreshGameState();
        MoveList game;
        char text[256];
        // strtok writes zeros into the string it splits, which a literal does not allow.
        strcpy(text, line);
        for (char* w = strtok(text, " "); w; w = strtok(nullptr, " ")) {
            Move m = parseCoordinateMove(w);
            // The captured piece has to be read before makeMove, while it still stands on the
            // target square: for c5d4 in the second line that is White's pawn, and after the move
            // it would be Black's.
            m.piece = capturedPieceOnBoard(m);
            makeMove(m);
            refreshGameState();
            addMove(game, m);
        }
        updateBook(game);
        clearMoveList(game);
    }
    bytes = readFile(path);
    remove(path.c_str());
    strcpy(bookFile, saved);
    return bytes;
}

void runInput(Target target, const uint8_t* data, size_t size) {
    // Noted before the first chdir, since the end of every run returns there. With
    // KORVEL_FUZZ_ECHO set, the engine's output is shown instead of dropped.
    if (startFolder.empty()) {
        char buf[4096];
        startFolder = getcwd(buf, sizeof buf) ? buf : ".";
        nullOut = getenv("KORVEL_FUZZ_ECHO") ? stdout : fopen("/dev/null", "w");
    }
    emptyFolder();
    outStream = nullOut;
    static bool bookReady = false;
    // Making the book needs a working engine, hence a reset of its own; the reset below then wipes
    // out the moves played for it.
    if (!bookReady) {
        resetEngine();
        referenceBook();
        bookReady = true;
    }
    if (chdir(folder().c_str()) != 0) {
        perror(folder().c_str());
        abort();
    }
    outStream = nullOut;
    resetEngine();
    // A target that feeds nothing finds the end of input here rather than waiting on the real
    // stdin.
    feedInput("");
    workCeiling.depth = CEILING_DEPTH;
    workCeiling.strongNodes = CEILING_STRONG_NODES;
    workCeiling.perftDepth = CEILING_PERFT_DEPTH;
    workCeiling.generatorRuns = CEILING_GENERATOR_RUNS;
    workCeiling.threads = CEILING_THREADS;

    // Counted with the empty input file already open, so a target that calls feedInput swaps one
    // stream for another and the figure stays the same.
    const int filesBefore = openFiles();
    target(data, size);
    // The input's own stream may have been replaced, never added to: a
    // file left open by a reader runs a long session out of files.
    if (filesBefore >= 0 && openFiles() > filesBefore)
        fail(std::to_string(openFiles() - filesBefore) + " files were left open");

    // Every list the game and the searches hold, emptied: no move node may
    // stay handed out, or a long session would grow without end.
    clearMoveList(gameHistory);
    releaseSearchLists();
    if (liveMoveNodes() != 0) fail(std::to_string(liveMoveNodes()) + " move list nodes were never given back");

    // Flushed while outStream is still nullOut, before stdout takes its place below.
    flushOut();
    workCeiling = WorkCeiling{};
    exitHook = nullptr;
    closeConsoleLog();
    reportStream = nullptr;
    if (inStream && inStream != stdin) fclose(inStream);
    // Without this the closed stream would stay in inStream, and the next feedInput would close it
    // again.
    inStream = stdin;
    outStream = stdout;
    if (chdir(startFolder.c_str()) != 0) perror(startFolder.c_str());
}

// Holds the values kept beside the board against the board itself. With a handler that returns,
// the later checks still run, so one position can give several messages.
void checkPositionSound(const char* where) {
    const std::string at = std::string(" (") + where + ")";
    if (!compareBoards()) fail("the bitboards disagree with the board" + at);
    for (int c : {BLACK, WHITE})
        if (pieceUnion(c) != colourBoard[c]) fail("a colour's bitboard disagrees with its pieces" + at);
    // Worked out afresh from the position, to catch a slip in the checksum that moves carry along.
    const Checksum sum = computeChecksum();
    if (memcmp(sum.bytes, pos.checksum.bytes, sizeof sum.bytes)) fail("the checksum is not the board's" + at);
    int kings[2] = {0, 0};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const Square& s = pos.board[r][c];
            if (s.piece < EMPTY || s.piece > KING) fail("a square holds no piece code" + at);
            if (s.piece == EMPTY) continue;
            if (s.colour != WHITE && s.colour != BLACK) fail("a piece has no colour" + at);
            if (s.piece == PAWN && (r == 0 || r == 7)) fail("a pawn stands on the first or last rank" + at);
            if (s.piece == KING) {
                kings[s.colour]++;
                const int kr = s.colour == WHITE ? pos.whiteKingRow : pos.blackKingRow;
                const int kc = s.colour == WHITE ? pos.whiteKingCol : pos.blackKingCol;
                if (kr != r || kc != c) fail("a king is not where the position says" + at);
            }
        }
    if (kings[WHITE] != 1 || kings[BLACK] != 1) fail("a side has no king or several" + at);
    if (pos.sideToMove != WHITE && pos.sideToMove != BLACK) fail("no side is to move" + at);
    // Asked only with one king on each side, because the question means nothing without a single
    // king to look at. 1 - sideToMove is the side that has just moved.
    if (kings[WHITE] == 1 && kings[BLACK] == 1 && inCheck(1 - pos.sideToMove))
        fail("the side that has just moved is in check" + at);
}

namespace {

// Packs a move into one int, so that lists can be sorted and compared as numbers; promote must lie
// in 0 to 7. e2e4 goes from square 1*8+4 = 12 to 3*8+4 = 28, which gives (12*64 + 28)*8 + 0 =
// 6368. The captured piece is left out, so a difference there goes unnoticed.
int moveCode(int fromRow, int fromCol, int toRow, int toCol, int promote) {
    return (((fromRow * 8 + fromCol) * 64) + toRow * 8 + toCol) * 8 + promote;
}

// Undoes moveCode: 6368 gives promote 0, to 796 % 64 = 28 and from 6368 / 512 = 12, hence "e2e4".
// The zero in place of a promotion letter ends the text early.
std::string codeText(int code) {
    const int promote = code % 8, to = code / 8 % 64, from = code / 512;
    char text[8] = {(char)('a' + from % 8), (char)('1' + from / 8), (char)('a' + to % 8), (char)('1' + to / 8),
                    promote ? " pnbrqk"[promote] : (char)0, 0};
    return text;
}

// Names the moves of a that b lacks; b must be sorted for the binary search. If two lists differ
// only in how often a move occurs, both directions say "(none)", which points to a duplicate.
std::string difference(const std::vector<int>& a, const std::vector<int>& b) {
    std::string s;
    for (int c : a)
        if (!std::binary_search(b.begin(), b.end(), c)) s += " " + codeText(c);
    return s.empty() ? " (none)" : s;
}

}  // namespace

void checkGeneratorsAgree(const char* where) {
    std::vector<int> matrix, bitboard, lean;
    MoveList list;
    generateMatrixMoves(list, 0);
    for (MoveNode* n = list.count ? list.head : nullptr; n; n = n->next) {
        const Move& m = n->move;
        matrix.push_back(moveCode(m.fromRow, m.fromCol, m.toRow, m.toCol, m.promote));
    }
    clearMoveList(list);
    generateBitboardMoves(list, 0);
    // Kept from before the loop, because makeMove hands the turn to the other side.
    const int mover = pos.sideToMove;
    for (MoveNode* n = list.count ? list.head : nullptr; n; n = n->next) {
        const Move m = n->move;
        makeMove(m);
        if (!inCheck(mover)) bitboard.push_back(moveCode(m.fromRow, m.fromCol, m.toRow, m.toCol, m.promote));
        unmakeMove(m);
    }
    clearMoveList(list);
    static strong::Board board;
    strong::fillFromGamePosition(board);
    strong::MoveArray moves;
    strong::generateAll(board, moves);
    for (int i = 0; i < moves.count; i++) {
        // A refused move is passed over without unmakeMove; only one that was made is taken back.
        if (!strong::makeMove(board, moves.moves[i])) continue;
        strong::unmakeMove(board);
        const strong::GameMoveView v = strong::toGameView(moves.moves[i]);
        lean.push_back(moveCode(v.fromRow, v.fromCol, v.toRow, v.toCol, v.promote));
    }
    // The generators list moves in different orders, so only the sorted lists can be compared.
    // Repeats are kept and count as a difference.
    for (auto* v : {&matrix, &bitboard, &lean}) std::sort(v->begin(), v->end());
    const std::string at = std::string(" (") + where + ")";
    if (matrix != bitboard)
        fail("the bitboard generator disagrees with the matrix: only the matrix has" + difference(matrix, bitboard) +
             "; only the bitboards have" + difference(bitboard, matrix) + at);
    if (matrix != lean)
        fail("the strong engine's generator disagrees with the matrix: only the matrix has" +
             difference(matrix, lean) + "; only the strong board has" + difference(lean, matrix) + at);
}

void checkMovesTakenBack(const char* where) {
    MoveList list;
    generateMatrixMoves(list, 0);
    // Taken after the moves are generated, so only making and taking back can account for a
    // difference.
    const PositionState before = capturePositionState();
    for (MoveNode* n = list.count ? list.head : nullptr; n; n = n->next) {
        const Move m = n->move;
        makeMove(m);
        checkPositionSound(where);
        unmakeMove(m);
        if (!(capturePositionState() == before)) {
            char text[8];
            moveToCoordinate(m, text);
            fail(std::string("making and taking back ") + text + " changed the position (" + where + ")");
            // The position is already changed at this point, and every further move would report
            // the same damage again.
            break;
        }
    }
    clearMoveList(list);
}

// The result is a copy, so it outlives the list it was found in. Row -1 lies off the board and
// cannot be mistaken for a move.
Move legalMoveLike(const Move& m) {
    Move found{-1, 0, 0, 0, 0, 0};
    MoveList list;
    generateMatrixMoves(list, 0);
    for (MoveNode* n = list.count ? list.head : nullptr; n; n = n->next) {
        const Move& l = n->move;
        if (l.fromRow == m.fromRow && l.fromCol == m.fromCol && l.toRow == m.toRow && l.toCol == m.toCol &&
            l.promote == m.promote)
            found = l;
    }
    clearMoveList(list);
    return found;
}

// The input need not end in a zero byte, since size bounds the scan; an empty input gives an empty
// text.
std::string textOf(const uint8_t* data, size_t size) {
    size_t n = 0;
    while (n < size && data[n] != 0) n++;
    return std::string(reinterpret_cast<const char*>(data), n);
}

// "a\nb\nc" gives "a" and leaves "b\nc" in rest; without a newline the whole text is the line and
// rest is emptied. rest must be a different string from text, because it is written before text is
// read for the last time.
std::string firstLine(const std::string& text, std::string& rest) {
    const size_t nl = text.find('\n');
    if (nl == std::string::npos) {
        rest.clear();
        return text;
    }
    rest = text.substr(nl + 1);
    return text.substr(0, nl);
}

}  // namespace korvel::fuzz
