/*
 * Tells a book's format from the file's size and bytes, and looks up the current position's
 * replies in a Polyglot file. Both public checks run through examine, but only checkBookInUse lets
 * it use and refresh the verdict kept in the file-level variables. polyglotRepliesHere opens the
 * file again by itself and does not consult that verdict, so its caller has to have checked the
 * format first.
 */
#include "book/format.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/settings.h"
#include "book/book.h"

namespace korvel {

namespace {

constexpr const char* NEITHER_FORMAT = "is neither a Korvel book nor a Polyglot book";

// A file as it stands: what a kept verdict must match to hold.
struct FileStamp {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    long long size = -1;
    timespec modified{}, changed{};

    // Device and inode tell apart a file swapped in under the same name; the change time also
    // moves when a rewrite has its modification time set back.
    bool operator==(const FileStamp& o) const {
        return name == o.name && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// Reads the stamp from the open handle, not the name, so it describes the very file examine goes
// on to read even if the name is replaced meanwhile.
bool stampOf(const char* name, FILE* f, FileStamp& s) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    s.name = name;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = (long long)st.st_size;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    return true;
}

// keptStamp and keptCheck mean something only while this is true, so forgetBookChecks need only
// clear it.
bool keptValid = false;
FileStamp keptStamp;
BookCheck keptCheck;

BookCheck refused(const std::string& why) {
    BookCheck c;
    c.format = BookFormat::Refused;
    c.problem = std::string(NEITHER_FORMAT) + " (" + why + ")";
    return c;
}

BookCheck examine(const char* name, bool keep) {
    BookCheck check;
    FILE* f = fopen(name, "rb");
    if (!f) return check;
    FileStamp stamp;
    if (!stampOf(name, f, stamp)) {
        fclose(f);
        check.format = BookFormat::Refused;
        check.problem = "is not a regular file";
        return check;
    }
    if (keep && keptValid && stamp == keptStamp) {
        fclose(f);
        return keptCheck;
    }
    const long long size = stamp.size;
    unsigned char first[KORVEL_RECORD_SIZE];
    // The order of these tests matters: a Korvel file's size may also be a multiple of 16, as 80
    // is, so its signature is tried before the Polyglot scan. A short read of the first record
    // falls through to the later tests.
    if (size == 0) {
        check.format = BookFormat::Korvel;
    } else if (size >= KORVEL_RECORD_SIZE && fread(first, 1, sizeof first, f) == sizeof first &&
               korvelBookSignature(first, size)) {
        check.format = BookFormat::Korvel;
    } else if (size % polyglot::ENTRY_SIZE != 0) {
        check = refused(std::to_string(size) + " bytes: no whole number of 16-byte Polyglot entries, a truncated book?");
    } else {
        long long bad;
        // scanBook rewinds the file itself, so the record read above does not shift it. It counts
        // entries from 0, hence the bad + 1 in the messages.
        const polyglot::Scan scan = polyglot::scanBook(f, size, bad);
        if (scan == polyglot::Scan::Sound)
            check.format = BookFormat::Polyglot;
        else if (scan == polyglot::Scan::Unreadable)
            check.format = BookFormat::Unreadable;
        else if (scan == polyglot::Scan::OutOfOrder)
            check = refused("its 16-byte entries are out of key order at entry " + std::to_string(bad + 1));
        else
            check = refused("entry " + std::to_string(bad + 1) + " holds no move");
    }
    fclose(f);
    // Other verdicts are worked out afresh on each call; a kept one stays tied to its own stamp.
    if (keep && check.format == BookFormat::Polyglot) {
        keptValid = true;
        keptStamp = stamp;
        keptCheck = check;
    }
    return check;
}

}  // namespace

BookCheck examineBookFile(const char* name) { return examine(name, false); }

BookCheck checkBookInUse() { return examine(bookFile, true); }

void forgetBookChecks() { keptValid = false; }

// True with an empty list means the file was read but offers no legal reply here; false leaves the
// list empty too.
bool polyglotRepliesHere(const char* name, std::vector<polyglot::Reply>& replies) {
    replies.clear();
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    struct stat st;
    std::vector<polyglot::Entry> entries;
    bool ok = fstat(fileno(f), &st) == 0;
    ok = ok && polyglot::entriesOf(f, (long long)st.st_size, polyglot::positionKey(), entries);
    fclose(f);
    if (ok) replies = polyglot::legalReplies(entries);
    return ok;
}

}  // namespace korvel
