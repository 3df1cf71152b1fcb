// The review's progress bar: one line on standard error, redrawn in place.
#include <unistd.h>

#include "base/clock.h"
#include "base/output.h"
#include "review/review.h"

namespace korvel::review {

namespace {

// Keeps one status line current by starting each drawing with \r. progressStart fills the Progress
// record and decides whether anything is drawn; progressShow and progressClear do nothing while
// shown is false, which is how progressEnd stops the drawing.
constexpr int BAR_WIDTH = 30;

}  // namespace

void progressStart(Progress& p, int games, int plies, bool force) {
    p = Progress{};
    p.games = games;
    p.plies = plies;
    p.startMs = clockMs();
    p.shown = force || isatty(fileno(errStream));
}

void progressShow(Progress& p, int game, int pliesDone) {
    if (!p.shown) return;
    p.pliesDone = pliesDone;
    const int total = p.plies > 0 ? p.plies : 1;
    const int filled = (int)((long long)BAR_WIDTH * pliesDone / total);
    char bar[BAR_WIDTH + 1];
    for (int i = 0; i < BAR_WIDTH; i++) bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = 0;
    const int elapsed = clockMs() - p.startMs;
    err("\r[%s] game %d/%d, move %d/%d", bar, game, p.games, (pliesDone + 1) / 2, (p.plies + 1) / 2);
    if (pliesDone > 0) {
        // The plies left are priced at the average so far: 20 of 80 done in 30000 ms gives 30000 *
        // 60 / 20 / 1000 = 90, printed as 1:30.
        const long long left = (long long)elapsed * (p.plies - pliesDone) / pliesDone / 1000;
        err(", %lld:%02lld left ", left / 60, left % 60);
    } else {
        err("               ");
    }
}

void progressClear(const Progress& p) {
    if (p.shown) err("\r%80s\r", "");
}

void progressEnd(Progress& p) {
    progressClear(p);
    p.shown = false;
}

}  // namespace korvel::review
