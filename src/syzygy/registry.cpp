// The tables in use: found by name in the folders given, one material per
// name (KRPvKR: the side named first is White in the file), looked up by
// the count of each kind of man. A file is mapped read-only and its header
// checked on first use, under a lock; the state is then published to every
// thread without one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "position/position.h"
#include "syzygy/internal.h"
#include "syzygy/syzygy.h"

namespace korvel::syzygy {

using namespace strong;

namespace {

// Start-up scans folders for file names and records one Material per balance of men, without
// opening any table. A lookup turns a board into a count code and finds the Material through
// byCode; ensureLoaded then maps the wanted file and moves its state from UNTRIED to READY or
// UNUSABLE. The vector owns the Materials and the map holds bare pointers into them, so both are
// rebuilt together by syzygyInit. Lookups read both without a lock, which is why no probe may run
// meanwhile.
std::vector<std::unique_ptr<Material>> materials;
std::unordered_map<uint64_t, Material*> byCode;
int maxMen = 0;

std::mutex loadLock;
std::mutex problemLock;
std::vector<std::string> problems;
// Keeps its texts after syzygyTakeProblems has emptied the list, so a repeated problem is not
// queued again until clearAll.
std::set<std::string> reported;

const char PIECE_LETTERS[] = " PNBRQK";

// Reads "KRPvKR" into counts per side; false for anything else.
bool parseName(const std::string& name, int count[2][7]) {
    int side = 0;
    for (size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        if (c == 'v') {
            if (side == 1 || i == 0) return false;
            side = 1;
            continue;
        }
        int piece = 0;
        for (int p = 1; p <= 6; p++)
            if (PIECE_LETTERS[p] == c) piece = p;
        if (!piece) return false;
        count[side][piece]++;
    }
    // The side test comes first and fails for an empty name, so back() is not reached on one.
    return side == 1 && count[0][KING] == 1 && count[1][KING] == 1 && name.back() != 'v';
}

void unmapFile(TableFile& t) {
    if (t.data) munmap(const_cast<uint8_t*>(t.data), t.size);
    t.data = nullptr;
    t.size = 0;
}

void clearAll() {
    // Mappings are released while the Materials that hold their addresses still exist.
    for (auto& m : materials) {
        unmapFile(m->wdl);
        unmapFile(m->dtz);
    }
    materials.clear();
    byCode.clear();
    maxMen = 0;
    std::lock_guard<std::mutex> guard(problemLock);
    problems.clear();
    reported.clear();
}

void addFile(const std::string& folder, const std::string& file) {
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return;
    const std::string stem = file.substr(0, dot), ext = file.substr(dot + 1);
    if (ext != "rtbw" && ext != "rtbz") return;
    int count[2][7] = {};
    if (!parseName(stem, count)) return;
    int men = 0;
    for (int s = 0; s < 2; s++)
        for (int p = 1; p <= 6; p++) men += count[s][p];
    // Bare kings (KvK, two men) have no table.
    if (men < 3 || men > MAX_MEN) return;

    const uint64_t code = materialCode(count[0], count[1]);
    Material* m;
    auto found = byCode.find(code);
    if (found != byCode.end()) {
        m = found->second;
    } else {
        materials.push_back(std::make_unique<Material>());
        m = materials.back().get();
        m->name = stem;
        m->men = men;
        m->hasPawns = count[0][PAWN] + count[1][PAWN] > 0;
        m->uniquePieces = false;
        for (int s = 0; s < 2; s++)
            for (int p = 1; p <= 6; p++) {
                m->count[s][p] = count[s][p];
                if (p != KING && count[s][p] == 1) m->uniquePieces = true;
            }
        m->count[0][0] = m->count[1][0] = 0;
        m->key = code;
        m->key2 = materialCode(count[1], count[0]);
        // True when both sides have the same men, as in KRvKR; the two keys then coincide.
        m->symmetric = m->key == m->key2;
        // The leading pawns: the side with fewer pawns, the first side when even.
        const int first = count[0][PAWN], other = count[1][PAWN];
        // A side without pawns leads only when neither side has any. KPPvKP gives first 2, other
        // 1, so colour 1 leads and pawnCount becomes {1, 2}; KPvKR has other 0, so colour 0 leads.
        m->leadColour = !other || (first && other >= first) ? 0 : 1;
        m->pawnCount[0] = count[m->leadColour][PAWN];
        m->pawnCount[1] = count[m->leadColour ^ 1][PAWN];
        byCode[m->key] = m;
        // A board with the colours the other way round from the file's name finds the same
        // Material.
        byCode[m->key2] = m;
    }
    TableFile& t = ext == "rtbw" ? m->wdl : m->dtz;
    if (t.path.empty()) t.path = folder + "/" + file;  // the first folder named wins
}

}  // namespace

uint64_t materialCode(const int white[7], const int black[7]) {
    uint64_t code = 0;
    // Four bits per kind: White's in bits 4 to 23, Black's in 28 to 47. KRPvKR gives 1<<4 for the
    // pawn, 1<<16 for White's rook and 1<<40 for Black's. Kings are left out, as each side has
    // exactly one.
    for (int p = 1; p <= 5; p++) code |= (uint64_t)(white[p] & 15) << (4 * p) | (uint64_t)(black[p] & 15) << (4 * p + 24);
    return code;
}

uint64_t boardCode(const Board& b) {
    int white[7] = {}, black[7] = {};
    for (int p = 1; p <= 5; p++) {
        white[p] = popCount(b.pieces[WHITE][p]);
        black[p] = popCount(b.pieces[BLACK][p]);
    }
    return materialCode(white, black);
}

Material* findMaterial(uint64_t code) {
    auto found = byCode.find(code);
    return found == byCode.end() ? nullptr : found->second;
}

void reportProblem(const std::string& text) {
    std::lock_guard<std::mutex> guard(problemLock);
    if (reported.insert(text).second) problems.push_back(text);
}

bool ensureLoaded(Material& m, bool dtz) {
    TableFile& t = dtz ? m.dtz : m.wdl;
    // Acquire pairs with the release stores below: a thread that sees READY also sees the mapping
    // and the layout written before it.
    const FileState state = t.state.load(std::memory_order_acquire);
    if (state != FileState::UNTRIED) return state == FileState::READY;
    std::lock_guard<std::mutex> guard(loadLock);
    // Another thread may have finished this table while we waited. Relaxed is enough here, because
    // the mutex already orders its writes before ours.
    if (t.state.load(std::memory_order_relaxed) != FileState::UNTRIED)
        return t.state.load(std::memory_order_relaxed) == FileState::READY;
    std::string why;
    // Happens when only the other kind of table was found for this material.
    if (t.path.empty()) {
        why = std::string("missing: ") + m.name + (dtz ? ".rtbz" : ".rtbw");
    } else {
        const int fd = open(t.path.c_str(), O_RDONLY);
        struct stat st;
        // The order matters: fstat needs a good descriptor, and st is filled only once it
        // succeeds. A directory can be opened read-only too, hence the type check.
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            why = t.path + ": cannot be read";
        } else if (st.st_size < 5) {
            why = t.path + ": too short";
        } else {
            void* map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) {
                why = t.path + ": cannot be mapped";
            } else {
                t.data = static_cast<const uint8_t*>(map);
                t.size = (size_t)st.st_size;
                // Probes jump about the file, so read-ahead would mostly load pages nobody needs.
                madvise(map, t.size, MADV_RANDOM);
                std::string reason;
                if (!readLayout(m, t, dtz, reason)) {
                    why = t.path + ": " + reason;
                    unmapFile(t);
                }
            }
        }
        // The mapping outlives the descriptor.
        if (fd >= 0) close(fd);
    }
    if (!why.empty()) {
        reportProblem("tablebase " + why + ", not used");
        // A failure is final: later calls return false at once, without retrying the file, until
        // syzygyInit builds new Materials.
        t.state.store(FileState::UNUSABLE, std::memory_order_release);
        return false;
    }
    t.state.store(FileState::READY, std::memory_order_release);
    return true;
}

int syzygyInit(const std::string& paths, SyzygyFolders* folders) {
    initIndexTables();
    clearAll();
    size_t start = 0;
    // The bound includes size() so that the last piece is handled; start then becomes size() + 1
    // and ends the loop. "/a::/b" yields "/a", an empty piece that is skipped, and "/b".
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        const std::string folder = paths.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            if (folders)
                folders->unread.push_back(folder);
            else
                reportProblem("tablebase folder " + folder + " cannot be read");
            continue;
        }
        if (folders) folders->read++;
        std::vector<std::string> names;
        while (dirent* e = readdir(dir)) names.push_back(e->d_name);
        closedir(dir);
        // readdir promises no order; sorting makes the result the same on every run.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) addFile(folder, name);
    }
    int found = 0;
    for (auto& m : materials)
        if (!m->wdl.path.empty()) {
            found++;
            if (m->men > maxMen) maxMen = m->men;
        }
    return found;
}

int syzygyMaxPieces() { return maxMen; }

// Without tables maxMen is 0, so a board with kings fails. True does not promise a table for these
// very men: findMaterial may still return null.
bool syzygyProbeable(const Board& b) { return b.castle == 0 && popCount(b.all) <= maxMen; }

std::vector<std::string> syzygyTakeProblems() {
    std::lock_guard<std::mutex> guard(problemLock);
    std::vector<std::string> out;
    out.swap(problems);
    return out;
}

}  // namespace korvel::syzygy
