// korvel_tbcheck FOLDER [--positions N] [--seed S] [--table NAME]: random
// positions of every table in the folder (or of one), each checked against its children (WDL, DTZ,
// the root ranking); a line of counts per table, the disagreements, and
// exit status 1 when there was any.
// With --print: the random positions' FENs instead, one a line (those
// with a legal move), for other programs to be tried on.
// With --judge: lines "FEN;MOVE" (MOVE in coordinates) read from standard
// input, each answered "POSITION MOVE" with the results the tables give
// the position and the move under the fifty-move count (-2 loss, -1 loss
// the rule saves, 0 draw, 1 win the rule spoils, 2 win), or "?"; a line
// "FEN;" without a move is answered with the position's result and the
// plies to the next capture or pawn move under best play.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "bitboard/bitboard.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/strong.h"
#include "syzygy/syzygy.h"
#include "tbcheck.h"

using namespace korvel;

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: korvel_tbcheck FOLDER [--positions N] [--seed S] [--table NAME]\n");
        return 2;
    }
    const std::string folder = argv[1];
    int positions = 2000;
    uint64_t seed = 1;
    std::string only;
    bool print = false, judge = false;
    for (int i = 2; i < argc; i += 2) {
        if (!strcmp(argv[i], "--print")) print = true, i--;
        else if (!strcmp(argv[i], "--judge")) judge = true, i--;
        else if (i + 1 >= argc) {
            fprintf(stderr, "%s wants a value\n", argv[i]);
            return 2;
        } else if (!strcmp(argv[i], "--positions")) positions = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed")) seed = strtoull(argv[i + 1], nullptr, 10);
        else if (!strcmp(argv[i], "--table")) only = argv[i + 1];
        else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    initBitboardTables();
    strong::initStrong();
    const int found = syzygy::syzygyInit(folder);
    if (judge) {
        char line[512];
        static strong::Board b;
        while (fgets(line, sizeof line, stdin)) {
            char* cut = strchr(line, ';');
            int position = 0, move = 0, dtz = 0;
            bool answered = false;
            if (cut) {
                *cut = 0;
                const char* text = cut + 1;
                while (*text == ' ') text++;
                char* end = (char*)text + strlen(text);
                while (end > text && (end[-1] == '\n' || end[-1] == ' ')) *--end = 0;
                if (strong::loadLeanFen(b, line) && !*text) {
                    // No move: the position's result alone.
                    strong::MoveArray list;
                    strong::generateAll(b, list);
                    for (int i = 0; i < list.count && !answered; i++) {
                        if (!strong::makeMove(b, list.moves[i])) continue;
                        strong::unmakeMove(b);
                        answered = tbcheck::judgeMove(b, list.moves[i], position, move, &dtz);
                    }
                    if (answered) printf("%d %d\n", position, dtz);
                    else printf("?\n");
                    fflush(stdout);
                    continue;
                }
                if (strong::loadLeanFen(b, line) && strlen(text) >= 4) {
                    const int from = (text[0] - 'a') + 8 * (text[1] - '1'), to = (text[2] - 'a') + 8 * (text[3] - '1');
                    const char* promos = "nbrq";
                    const char* promo = text[4] ? strchr(promos, text[4]) : nullptr;
                    const strong::SMove m = strong::findMove(b, from, to, promo && *promo ? (int)(promo - promos) + 2 : 0);
                    answered = m != strong::NO_MOVE && tbcheck::judgeMove(b, m, position, move);
                }
            }
            if (answered) printf("%d %d\n", position, move);
            else printf("?\n");
            fflush(stdout);
        }
        return 0;
    }
    if (!print) printf("%d tables, up to %d men\n", found, syzygy::syzygyMaxPieces());

    std::set<std::string> names, dtz;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string f = e->d_name;
            if (f.size() > 5 && f.compare(f.size() - 5, 5, ".rtbw") == 0) names.insert(f.substr(0, f.size() - 5));
            if (f.size() > 5 && f.compare(f.size() - 5, 5, ".rtbz") == 0) dtz.insert(f.substr(0, f.size() - 5));
        }
        closedir(d);
    }
    long failures = 0;
    tbcheck::Counts total;
    for (const std::string& name : names) {
        if (!only.empty() && name != only) continue;
        if (print) {
            uint64_t s = seed;
            static strong::Board b;
            for (int n = 0; n < positions;) {
                if (!tbcheck::randomPosition(name, s, b)) break;
                if (!strong::hasLegalMove(b)) continue;
                printf("%s\n", strong::leanFen(b).c_str());
                n++;
            }
            continue;
        }
        tbcheck::Counts c;
        const bool withDtz = dtz.count(name) > 0;
        tbcheck::checkMaterial(name, positions, seed, withDtz, c);
        printf("%-8s %6ld positions (%ld/%ld/%ld/%ld/%ld by WDL -2..2): WDL %ld exact, %ld at the fifty-move edge; DTZ %ld checked, %ld exact, %ld one ply off; root %ld; %ld disagreements\n",
               name.c_str(), c.positions, c.byWdl[0], c.byWdl[1], c.byWdl[2], c.byWdl[3], c.byWdl[4], c.wdlExact, c.wdlBoundary, c.dtzChecked, c.dtzExact, c.dtzOffByOne, c.rootChecked,
               c.failures);
        for (const std::string& p : c.problems) printf("  %s\n", p.c_str());
        fflush(stdout);
        failures += c.failures;
        total.positions += c.positions, total.wdlExact += c.wdlExact, total.wdlBoundary += c.wdlBoundary;
        total.dtzChecked += c.dtzChecked, total.dtzExact += c.dtzExact, total.dtzOffByOne += c.dtzOffByOne;
        total.rootChecked += c.rootChecked;
        for (int i = 0; i < 5; i++) total.byWdl[i] += c.byWdl[i];
    }
    if (print) return 0;
    printf("all      %6ld positions (%ld/%ld/%ld/%ld/%ld by WDL -2..2): WDL %ld exact, %ld at the fifty-move edge; DTZ %ld checked, %ld exact, %ld one ply off; root %ld; %ld disagreements\n",
           total.positions, total.byWdl[0], total.byWdl[1], total.byWdl[2], total.byWdl[3], total.byWdl[4], total.wdlExact, total.wdlBoundary, total.dtzChecked, total.dtzExact, total.dtzOffByOne,
           total.rootChecked, failures);
    for (const std::string& p : syzygy::syzygyTakeProblems()) printf("problem: %s\n", p.c_str());
    return failures ? 1 : 0;
}
