// Training data from the strong engine's games against itself.
//
//   korvel_datagen play DIR [--games N] [--nodes N] [--threads T] [--seed S]
//                         [--book FILE] [--hash MB] [--eval hand|built-in|FILE]
//       Plays games 0 .. N-1 of seed S, one game at a time on each of T
//       worker processes (worker k plays games k, k+T, ...), and writes
//       each worker's positions to DIR/seed-S-worker-K-of-T.kvd (format
//       in packed.h). Each worker notes its progress after every game in
//       the .progress file beside, so that the same command run again
//       goes on where it stopped. Prints games, positions and positions
//       per core-second as it goes. --eval picks the evaluation that
//       plays and scores: the hand-set one, the built-in net (the default)
//       or a net file.
//   korvel_datagen dump FILE [COUNT]
//       Prints the records as "FEN | score | result".
//   korvel_datagen stats FILE...
//       Counts positions and results.
//   korvel_datagen fitlines LAMBDA FILE...
//       Prints "FEN;TARGET" lines for korvel_tune fit: TARGET, from White's
//       side, is LAMBDA times the search's score as a winning chance
//       (1 / (1 + 10^(-score / 400))) plus 1 - LAMBDA times the result.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bitboard/bitboard.h"
#include "eval/tables.h"
#include "game.h"
#include "packed.h"
#include "position/position.h"
#include "strong/nnue/nnue.h"
#include "strong/strong.h"
#include "strong/tt.h"

using namespace korvel;
using namespace korvel::datagen;

namespace {

struct Progress {
    long long games = 0;      // the next game of this worker is games * T + k
    long long bytes = 0;      // of the data file, all from whole games
    long long positions = 0;
    long long nodes = 0;
    double seconds = 0;       // the worker's own time, over every run
};

bool readProgress(const std::string& path, Progress& p) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    const bool ok = fscanf(f, "%lld %lld %lld %lld %lf", &p.games, &p.bytes, &p.positions, &p.nodes, &p.seconds) == 5;
    fclose(f);
    return ok;
}

void writeProgress(const std::string& path, const Progress& p) {
    const std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return;
    fprintf(f, "%lld %lld %lld %lld %.3f\n", p.games, p.bytes, p.positions, p.nodes, p.seconds);
    fclose(f);
    rename(temp.c_str(), path.c_str());
}

struct Job {
    std::string dir, book = "book/openings.pgn";
    long long games = 1000000;
    int threads = 1;
    uint64_t seed = 1;
    int hashMb = 16;
    GameSettings settings;
};

std::string workerPath(const Job& job, int k, const char* ext) {
    return job.dir + "/seed-" + std::to_string(job.seed) + "-worker-" + std::to_string(k) + "-of-" +
           std::to_string(job.threads) + ext;
}

int runWorker(const Job& job, int k, const std::vector<OpeningLine>& openings) {
    const std::string dataPath = workerPath(job, k, ".kvd"), progressPath = workerPath(job, k, ".progress");
    Progress p;
    readProgress(progressPath, p);
    // Whatever a stopped run wrote after its last whole game goes.
    FILE* probe = fopen(dataPath.c_str(), "ab");
    if (!probe) {
        fprintf(stderr, "cannot write %s\n", dataPath.c_str());
        return 1;
    }
    fclose(probe);
    if (truncate(dataPath.c_str(), p.bytes) != 0) return 1;
    FILE* out = fopen(dataPath.c_str(), "ab");
    strong::resizeTable(job.hashMb);
    std::vector<Record> records;
    for (long long g = p.games * job.threads + k; g < job.games; g += job.threads) {
        const auto start = std::chrono::steady_clock::now();
        records.clear();
        const GameStats s = playGame(job.seed, (uint64_t)g, job.settings, openings, records);
        if (!records.empty() && fwrite(records.data(), RECORD_BYTES, records.size(), out) != records.size()) {
            fprintf(stderr, "cannot write %s\n", dataPath.c_str());
            return 1;
        }
        fflush(out);
        p.games++;
        p.bytes += (long long)records.size() * RECORD_BYTES;
        p.positions += (long long)records.size();
        p.nodes += s.nodes;
        p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        writeProgress(progressPath, p);
    }
    fclose(out);
    return 0;
}

void report(const Job& job, double wall) {
    Progress sum;
    for (int k = 0; k < job.threads; k++) {
        Progress p;
        if (!readProgress(workerPath(job, k, ".progress"), p)) continue;
        sum.games += p.games;
        sum.positions += p.positions;
        sum.nodes += p.nodes;
        sum.seconds += p.seconds;
    }
    fprintf(stderr, "%.0f s: %lld games, %lld positions, %.0f positions per core-second, %.0f nodes per core-second\n",
            wall, sum.games, sum.positions, sum.seconds > 0 ? sum.positions / sum.seconds : 0.0,
            sum.seconds > 0 ? sum.nodes / sum.seconds : 0.0);
}

int play(const Job& job) {
    mkdir(job.dir.c_str(), 0755);
    const std::vector<OpeningLine> openings = readOpeningLines(job.book.c_str());
    if (openings.empty()) fprintf(stderr, "no opening lines in %s: starting from random plies alone\n", job.book.c_str());
    std::vector<pid_t> workers;
    for (int k = 0; k < job.threads; k++) {
        const pid_t pid = fork();
        if (pid == 0) _exit(runWorker(job, k, openings));
        if (pid < 0) return 1;
        workers.push_back(pid);
    }
    const auto start = std::chrono::steady_clock::now();
    int running = (int)workers.size(), status = 0;
    while (running > 0) {
        for (int i = 0; i < 300 && running > 0; i++) {
            int st;
            const pid_t done = waitpid(-1, &st, WNOHANG);
            if (done > 0) {
                running--;
                if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        report(job, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return status;
}

int dump(const char* path, long long count) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    Record r;
    for (long long i = 0; (count <= 0 || i < count) && readRecord(f, r); i++) printf("%s\n", recordText(r).c_str());
    fclose(f);
    return 0;
}

// Calls take(record) for every record of the files; false (said on
// standard error) when one cannot be read.
template <typename Take>
bool forEachRecord(int n, char** paths, Take take) {
    for (int i = 0; i < n; i++) {
        FILE* f = fopen(paths[i], "rb");
        if (!f) {
            fprintf(stderr, "cannot read %s\n", paths[i]);
            return false;
        }
        Record r;
        while (readRecord(f, r)) take(r);
        fclose(f);
    }
    return true;
}

int stats(int n, char** paths) {
    long long total = 0, results[3] = {0, 0, 0}, bad = 0;
    const bool read = forEachRecord(n, paths, [&](const Record& r) {
        total++;
        const int result = recordResult(r);
        if (result <= 2) results[result]++;
        else bad++;
    });
    if (!read) return 1;
    printf("%lld positions: %lld won by White, %lld drawn, %lld won by Black", total, results[2], results[1], results[0]);
    if (bad) printf(", %lld with no result", bad);
    printf("\n");
    return 0;
}

int fitLines(double lambda, int n, char** paths) {
    strong::Board b;
    const bool read = forEachRecord(n, paths, [&](const Record& r) {
        if (!unpack(r, b)) return;
        const int white = b.side == WHITE ? recordScore(r) : -recordScore(r);
        const double chance = 1.0 / (1.0 + std::pow(10.0, -white / 400.0));
        const double target = lambda * chance + (1 - lambda) * (int)recordResult(r) / 2.0;
        const std::string text = recordText(r);
        printf("%s;%.4f\n", text.substr(0, text.find(" |")).c_str(), target);
    });
    return read ? 0 : 1;
}

int usage() {
    fprintf(stderr,
            "usage: korvel_datagen play DIR [--games N] [--nodes N] [--threads T] [--seed S] [--book FILE] [--hash MB]\n"
            "                          [--eval hand|built-in|FILE]\n"
            "       korvel_datagen dump FILE [COUNT]\n"
            "       korvel_datagen stats FILE...\n"
            "       korvel_datagen fitlines LAMBDA FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setInitialPosition();
    initBitboardTables();
    initEvalTables();
    strong::initStrong();
    if (argc >= 3 && !strcmp(argv[1], "dump")) return dump(argv[2], argc >= 4 ? atoll(argv[3]) : 0);
    if (argc >= 3 && !strcmp(argv[1], "stats")) return stats(argc - 2, argv + 2);
    if (argc >= 4 && !strcmp(argv[1], "fitlines")) return fitLines(atof(argv[2]), argc - 3, argv + 3);
    if (argc < 3 || strcmp(argv[1], "play")) return usage();
    Job job;
    job.dir = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--games") job.games = atoll(value);
        else if (key == "--nodes") job.settings.nodes = atoll(value);
        else if (key == "--threads") job.threads = atoi(value);
        else if (key == "--seed") job.seed = strtoull(value, nullptr, 10);
        else if (key == "--book") job.book = value;
        else if (key == "--hash") job.hashMb = atoi(value);
        else if (key == "--eval") {
            std::string error;
            if (!strcmp(value, "hand")) {
                strong::nnue::netEnabled = false;
            } else if (strcmp(value, "built-in") && !strong::nnue::loadNetFile(value, error)) {
                fprintf(stderr, "korvel_datagen: %s\n", error.c_str());
                return 2;
            }
        } else return usage();
    }
    if ((argc - 3) % 2 || job.threads < 1 || job.threads > 256 || job.settings.nodes < 1 || job.hashMb < 1) return usage();
    return play(job);
}
