// Which kind of book a file is, told by its content alone (never by its
// name), and the book in use: Korvel's own format (book.h) or a Polyglot
// book (polyglot.h).
#pragma once
#include <string>
#include <vector>

#include "book/polyglot.h"
#include "position/move.h"

namespace korvel {

enum class BookFormat { Unreadable, Refused, Korvel, Polyglot };

struct BookCheck {
    BookFormat format = BookFormat::Unreadable;
    // Why a file that can be read is no book, for "file [NAME] ..." and
    // "BookFile NAME ..." ("is neither a Korvel book nor a Polyglot book
    // (...)"); empty otherwise.
    std::string problem;
};

// The rule, in this order: a file that cannot be opened is unreadable; an
// empty file is Korvel's (a book with nothing in it yet); a file whose
// first 40 bytes are a sound root record of Korvel's format is Korvel's;
// otherwise it is a Polyglot book when its size is a whole number of
// 16-byte entries, their keys never go down and every move field is sound
// (polyglot::moveFieldSound), and refused when not.
BookCheck examineBookFile(const char* name);

// examineBookFile of the book named by bookFile. A Polyglot verdict (which
// reads the whole file) is kept while the file's name, size and times stay
// the same.
BookCheck checkBookInUse();
// Forgets the kept verdicts (the fuzz targets and tests, between inputs).
void forgetBookChecks();

// A reply chosen from the book in use.
struct BookPick {
    Move move;
    int choice = 0;  // from 1, in the order the book lists its replies
    int count = 0;   // the playable replies
    bool polyglot = false;
    int weight = 0;       // Polyglot: the reply's weight
    int totalWeight = 0;  // and that of all the replies
};

// The replies of the Polyglot book `name` in the position on the board,
// legal ones only, heaviest first; false when the file cannot be read.
bool polyglotRepliesHere(const char* name, std::vector<polyglot::Reply>& replies);

}  // namespace korvel
