/*
 * Holds the run's settings as plain globals, along with the console log, the game record and the
 * helpers that turn words into numbers and names. The globals have their defaults from load time,
 * but gameRecord is all zero until setGameRecordDefaults fills it. resetSettings restores the
 * option defaults and calls setGameRecordDefaults as its last step.
 */
#include "base/settings.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace korvel {

int searchDepth = 4;
int depthGiven = 0;
int searchTime = 0;
int epsilon = 50;
int qdepth = 0;
char bookFile[NAME_CAPACITY] = "openings.kvb";
int bookEnabled = 1;
int bookInUse = 1;
int bestBookMove = 0;
char gameLogFile[NAME_CAPACITY] = "gamelog.pgn";
int logGames = 0;
int drawMode = 1;
int debugMode = 0;
int statsMode = 0;
int whisperMode = 0;
int showThinking = 0;
int fenTestMode = 0;
int xboardMode = 0;
int analysisMode = 0;
int abAlpha = -10001;
int abBeta = 10001;
int strongEngine = 0;
int hashMegabytes = 64;
int strongDepthLimit = 0;
int searchThreads = 1;
int playingElo = 0;
int uciMode = 0;
const char* installedBookFile = nullptr;
WorkCeiling workCeiling;

FILE* consoleLogFile = nullptr;
GameRecord gameRecord;
char startFen[FEN_LINE_CAPACITY] = "";

void closeConsoleLog() {
    if (consoleLogFile) {
        fclose(consoleLogFile);
        // Clearing the pointer makes a second close harmless and stops logCommandWord from writing
        // to a closed file.
        consoleLogFile = nullptr;
    }
}

void logCommandWord(const char* word) {
    if (consoleLogFile) fprintf(consoleLogFile, "in: %s\n", word);
}

void setGameRecordDefaults() {
    // Zeroes the date and Elo fields, which get no default below, and clears leftovers from longer
    // strings of an earlier game.
    memset(&gameRecord, 0, sizeof gameRecord);
    strcpy(gameRecord.event, "Computer Chess Game");
    strcpy(gameRecord.site, "P166MMX 48M Linux PC");
    gameRecord.roundNumber = 1;
    strcpy(gameRecord.whiteName, "Unknown");
    strcpy(gameRecord.blackName, VERSION_STRING);
    strcpy(gameRecord.result, "?-? {Unknown}");
    gameRecord.baseTime = 2;
    gameRecord.increment = 12;
    gameRecord.movesPerControl = 0;
}

int leadingInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Capping after each digit keeps the next multiplication within long long, however many
        // digits follow. The cap is one above INT_MAX so that "-2147483648" still reads exactly;
        // without the sign the same digits come down to 2147483647 below.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
        p++;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return (int)value;
}

bool copyName(char* dest, int capacity, const char* text) {
    size_t n = strlen(text);
    // The extra 1 is for the terminating zero: with a capacity of 256, a name of 255 characters
    // fits and one of 256 is refused.
    if (n + 1 > (size_t)capacity) return false;
    memcpy(dest, text, n + 1);
    return true;
}

// Repeats the initial values above by hand, so a new setting or a changed default must be entered
// in both places. workCeiling, startFen and the console log are left as they are.
void resetSettings() {
    searchDepth = 4;
    depthGiven = 0;
    searchTime = 0;
    epsilon = 50;
    qdepth = 0;
    strcpy(bookFile, DEFAULT_BOOK_FILE);
    bookEnabled = 1;
    bookInUse = 1;
    bestBookMove = 0;
    strcpy(gameLogFile, "gamelog.pgn");
    logGames = 0;
    drawMode = 1;
    debugMode = 0;
    statsMode = 0;
    whisperMode = 0;
    showThinking = 0;
    fenTestMode = 0;
    xboardMode = 0;
    analysisMode = 0;
    abAlpha = -10001;
    abBeta = 10001;
    strongEngine = 0;
    hashMegabytes = 64;
    strongDepthLimit = 0;
    searchThreads = 1;
    playingElo = 0;
    uciMode = 0;
    installedBookFile = nullptr;
    setGameRecordDefaults();
}

}  // namespace korvel
