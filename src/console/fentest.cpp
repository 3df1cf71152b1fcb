#include "console/fentest.h"

#include <cstdio>
#include <cstring>

#include "base/output.h"
#include "base/settings.h"
#include "console/board.h"
#include "eval/tables.h"
#include "movegen/attack.h"
#include "notation/fen.h"
#include "notation/notation.h"
#include "position/movelist.h"
#include "search/search.h"

namespace korvel {

namespace {

constexpr int LINE_CAPACITY = 200;  // a line keeps at most 199 characters

// Reads one whole line, however long, keeping its first 199 characters
// without line-end characters. False at the end of the file.
bool readLine(FILE* f, char* buf) {
    int c = fgetc(f);
    if (c == EOF) return false;
    int n = 0;
    while (c != EOF && c != '\n') {
        if (c != '\r' && n < LINE_CAPACITY - 1) buf[n++] = (char)c;
        c = fgetc(f);
    }
    buf[n] = 0;
    return true;
}

// Line number `line` (from 1) of the test file, read afresh.
bool testFileLine(const char* fileName, int line, char* buf) {
    FILE* f = fopen(fileName, "rt");
    if (!f) return false;
    bool found = true;
    for (int i = 1; i <= line && found; i++) found = readLine(f, buf);
    fclose(f);
    return found;
}

// The first blank-separated word of a line; empty when it has none.
void firstWord(const char* line, char* word) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    int n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && n < LINE_CAPACITY - 1) {
        word[n] = p[n];
        n++;
    }
    word[n] = 0;
}

}  // namespace

int fenTestPercentage(int correct, int total) {
    return total > 0 ? (int)((double)correct / (double)total * 100.0) : 0;
}

Move (*fenTestSearch)(const MoveList& gameMoves) = rootSearch;

void runFenTest(const char* fileName) {
    FILE* reportFile = fopen("testout.txt", "wt");
    if (!reportFile) out("ERROR OPENING TEST OUTPUT FILE\n");
    // Without a report the test runs on the console alone.
    reportStream = reportFile;
    report("FEN Test Results Summary for input file [%s].\n", fileName);
    report("Positional Chess Analysis by %s.\n\n", VERSION_STRING);

    const int savedAnalysisMode = analysisMode;
    analysisMode = 1;

    int position = 1;
    int line = 1;
    int correct = 0;
    int wrong = 0;
    char fen[LINE_CAPACITY];
    char solutionLine[LINE_CAPACITY];
    char solution[LINE_CAPACITY];
    for (;;) {
        if (!testFileLine(fileName, line, fen) || strlen(fen) < 5) break;
        report("Position #%d: %s\n", position, fen);
        loadFen(fen);
        float edge = posEdge();
        if (edge >= 0)
            report("PosEdge: +%.2f P [White]\n", edge);
        else
            report("PosEdge: %.2f P [White]\n", edge);

        // A missing solution line, or a word that is no legal move here,
        // leaves nothing to match: the position counts as wrong.
        Move expected{-1, 0, 0, 0, 0, 0};
        if (testFileLine(fileName, line + 1, solutionLine))
            firstWord(solutionLine, solution);
        else
            solution[0] = 0;
        if (solution[0] != 0) {
            Move m = parseAlgebraicMove(solution);
            // The algebraic reader returns castling words unchecked.
            if (m.fromRow >= 0 && isLegalMove(m)) {
                expected = m;
                moveToAlgebraic(m, solution);
            }
        } else {
            strcpy(solution, "(none)");
        }
        report("Solution:  %s\n", solution);

        drawboard();
        out("Position #%d: %s\n", position, fen);
        out("Solution:  %s\n", solution);

        MoveList noMoves;
        Move found = fenTestSearch(noMoves);
        if (expected.fromRow >= 0 && movesEqual(found, expected)) {
            both("Correct!\n");
            correct++;
        } else {
            both("Wrong!\n");
            wrong++;
        }
        both("\n");
        position++;
        line += 2;
    }

    both("\n\n");
    const int total = correct + wrong;
    const int percentage = fenTestPercentage(correct, total);
    both("Score: %d/%d = %d%%\n", correct, total, percentage);
    both("Time/Pos: %ldms\n", (long)searchTime);

    analysisMode = savedAnalysisMode;
    reportStream = nullptr;
    if (reportFile) fclose(reportFile);
}

}  // namespace korvel
