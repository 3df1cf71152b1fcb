// The Polyglot book reader, on any file. The input's first line is a game
// in coordinate moves (the words that are no legal move are passed over;
// a first word "best" asks for the heaviest reply); the rest is the book
// file. The file is told apart by content, and a file taken for a Polyglot
// book must be one: a whole number of entries, keys in order, every move
// field sound. After each beginning of the game the lookup finds exactly
// the entries of the position's key (as a plain scan of the bytes finds
// them), every reply offered is legal with its entry's weight, the move
// chosen is one of them (the heaviest when asked) and is legal, and the
// listing and the refusal to add games leave the file as it was.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/settings.h"
#include "book/book.h"
#include "book/format.h"
#include "book/polyglot.h"
#include "console/commands.h"
#include "harness.h"
#include "movegen/attack.h"
#include "movegen/movegen.h"
#include "notation/notation.h"
#include "position/makemove.h"

namespace korvel::fuzz {

namespace {

constexpr int MAX_PLIES = 24;

// The entries of a key by a plain walk over the bytes.
std::vector<polyglot::Entry> scanFor(const std::string& book, uint64_t key) {
    std::vector<polyglot::Entry> found;
    for (size_t at = 0; at + polyglot::ENTRY_SIZE <= book.size(); at += polyglot::ENTRY_SIZE) {
        const polyglot::Entry e = polyglot::decodeEntry(reinterpret_cast<const unsigned char*>(book.data() + at));
        if (e.key == key) found.push_back(e);
    }
    return found;
}

bool sameEntries(const std::vector<polyglot::Entry>& a, const std::vector<polyglot::Entry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].key != b[i].key || a[i].move != b[i].move || a[i].weight != b[i].weight || a[i].learn != b[i].learn)
            return false;
    return true;
}

void checkVerdict(const std::string& book, const BookCheck& check) {
    if (check.format != BookFormat::Polyglot) return;
    if (book.size() % polyglot::ENTRY_SIZE != 0) fail("a Polyglot book that is no whole number of entries");
    uint64_t previous = 0;
    for (size_t at = 0; at + polyglot::ENTRY_SIZE <= book.size(); at += polyglot::ENTRY_SIZE) {
        const polyglot::Entry e = polyglot::decodeEntry(reinterpret_cast<const unsigned char*>(book.data() + at));
        if (at > 0 && e.key < previous) fail("a Polyglot book whose keys go down");
        if (!polyglot::moveFieldSound(e.move)) fail("a Polyglot book with an unsound move field");
        previous = e.key;
    }
}

// The lookup in the position on the board, against the plain scan.
void checkLookupHere(const std::string& path, const std::string& book) {
    const uint64_t key = polyglot::positionKey();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) fail("the book file cannot be opened again");
    std::vector<polyglot::Entry> entries;
    const bool read = polyglot::entriesOf(f, (long long)book.size(), key, entries);
    fclose(f);
    if (!read) fail("a whole book file could not be searched");
    if (!sameEntries(entries, scanFor(book, key))) fail("the search finds other entries than a scan of the file");

    std::vector<polyglot::Reply> replies;
    if (!polyglotRepliesHere(path.c_str(), replies)) fail("the replies could not be read");
    for (size_t i = 0; i < replies.size(); i++) {
        const polyglot::Reply& r = replies[i];
        if (!isPlayableMove(r.move)) fail("the book offers a reply that cannot be played");
        if (i > 0 && r.weight > replies[i - 1].weight) fail("the replies are not heaviest first");
        const bool fromEntry = std::any_of(entries.begin(), entries.end(), [&](const polyglot::Entry& e) {
            const Move m = polyglot::boardMove(e.move);
            return e.weight == r.weight && movesEqual(m, r.move);
        });
        if (!fromEntry) fail("a reply comes from no entry of the position");
    }
}

}  // namespace

void polyglotInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    const std::string gameText = nl == std::string::npos ? input : input.substr(0, nl);
    const std::string book = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    const std::string path = writeFile("book.bin", book);
    strcpy(bookFile, path.c_str());

    const BookCheck check = examineBookFile(path.c_str());
    checkVerdict(book, check);
    if (checkBookInUse().format != check.format) fail("the book in use is told apart otherwise than the file");
    const bool polyglot = check.format == BookFormat::Polyglot;

    std::istringstream words(gameText);
    std::string word;
    bool first = true;
    while ((int)gameHistory.count < MAX_PLIES && words >> word) {
        if (first && word == "best") bestBookMove = 1;
        first = false;
        if (polyglot) checkLookupHere(path, book);
        Move m = parseCoordinateMove(word.c_str());
        if (m.fromRow < 0) continue;
        m.piece = capturedPieceOnBoard(m);
        if (!isLegalMove(m)) continue;
        makeMove(m);
        addMove(gameHistory, m);
        refreshGameState();
    }
    if (polyglot) checkLookupHere(path, book);

    showBook(gameHistory);
    BookPick pick;
    bookInUse = 1;
    if (pickBookReply(gameHistory, pick)) {
        if (!isPlayableMove(pick.move)) fail("the book chose a move that cannot be played");
        if (pick.choice < 1 || pick.choice > pick.count) fail("the book's choice is not one of its replies");
        if (pick.polyglot != polyglot) fail("a move from a book of the other kind");
        if (polyglot) {
            if (pick.weight <= 0 || pick.weight > pick.totalWeight) fail("a Polyglot reply chosen without weight");
            if (bestBookMove) {
                std::vector<polyglot::Reply> replies;
                polyglotRepliesHere(path.c_str(), replies);
                for (const polyglot::Reply& r : replies)
                    if (r.weight > pick.weight) fail("the heaviest reply was asked for, a lighter one chosen");
            }
        }
    }
    if (polyglot) {
        updateBook(gameHistory);
        if (readFile(path) != book) fail("updatebook changed a Polyglot book");
    }
}

}  // namespace korvel::fuzz

KORVEL_FUZZ_TARGET(polyglotInput)
