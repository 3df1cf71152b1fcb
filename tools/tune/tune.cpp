// Fitting the strong engine's evaluation weights to game results.
//
//   korvel_tune selfplay GAMES NODES SEED > positions.txt
//       Fast games of the strong engine against itself (NODES a move), each
//       from a few random plies; writes "FEN;RESULT" for the quiet positions
//       of every game (RESULT 1, 0.5 or 0 from White's side).
//   korvel_tune versus A.txt B.txt PAIRS NODES SEED
//       (A or B may also be net:FILE, a net file, or net:built-in; elo:N a
//       playing level with the hand-set evaluation, elo:N:net:FILE or
//       elo:N:net:built-in one with a net, as the levels play by default.)
//       Two weight sets (as fit prints them) play PAIRS pairs of games at
//       NODES a move, each opening with colours swapped; prints the first
//       set's score and Elo with its error bar after each pair.
//   korvel_tune weights
//       Prints the weights in use, in the form fit prints them.
//   korvel_tune fit positions.txt [EPOCHS [keep-tables]]
//       Fits the weights by gradient descent on the mean squared error
//       between the game result and the sigmoid of the evaluation (the
//       scale K fitted first), and prints the weights as C++; keep-tables
//       leaves material and the piece-square tables as they are.
//
// The evaluation is linear in its weights, so each position is traced once
// (its feature counts and phase) and the fit runs on the traces alone.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitboard/bitboard.h"
#include "position/position.h"
#include "strong/eval.h"
#include "strong/fen.h"
#include "strong/movegen.h"
#include "strong/level.h"
#include "strong/nnue/nnue.h"
#include "strong/strong.h"
#include "strong/tt.h"

using namespace korvel;
using namespace korvel::strong;

namespace {

std::string toFen(const Board& b) {
    std::string s;
    for (int r = 7; r >= 0; r--) {
        int empty = 0;
        for (int f = 0; f < 8; f++) {
            const int sq = 8 * r + f;
            if (!b.piece[sq]) {
                empty++;
                continue;
            }
            if (empty) s += char('0' + empty), empty = 0;
            const char c = " pnbrqk"[b.piece[sq]];
            s += b.colour[sq] == WHITE ? char(c - 32) : c;
        }
        if (empty) s += char('0' + empty);
        if (r) s += '/';
    }
    s += b.side == WHITE ? " w " : " b ";
    std::string castle;
    if (b.castle & WHITE_SHORT) castle += 'K';
    if (b.castle & WHITE_LONG) castle += 'Q';
    if (b.castle & BLACK_SHORT) castle += 'k';
    if (b.castle & BLACK_LONG) castle += 'q';
    s += castle.empty() ? "-" : castle;
    s += " - " + std::to_string(b.halfmove) + " 1";
    return s;
}

bool isThreefold(const Board& b) {
    int seen = 0;
    for (int k = 2; k <= b.halfmove && k <= b.keyCount; k += 2)
        if (b.keys[b.keyCount - k] == b.key && ++seen >= 2) return true;
    return false;
}

int selfplay(int games, long long nodes, unsigned seed) {
    std::mt19937 rng(seed);
    static Board b;
    for (int g = 0; g < games; g++) {
        loadLeanFen(b, START_FEN);
        clearSearchMemory();
        // A few random plies for variety.
        const int randomPlies = 6 + (int)(rng() % 5);
        bool dead = false;
        for (int i = 0; i < randomPlies; i++) {
            MoveArray list;
            generateAll(b, list);
            std::vector<SMove> legal;
            for (int k = 0; k < list.count; k++)
                if (makeMove(b, list.moves[k])) {
                    unmakeMove(b);
                    legal.push_back(list.moves[k]);
                }
            if (legal.empty()) {
                dead = true;
                break;
            }
            makeMove(b, legal[rng() % legal.size()]);
        }
        if (dead) continue;
        std::vector<std::string> fens;
        double result = 0.5;
        int decisive = 0;
        for (int ply = 0; ply < 400; ply++) {
            if (!hasLegalMove(b)) {
                result = inCheck(b) ? (b.side == WHITE ? 0.0 : 1.0) : 0.5;
                break;
            }
            if (b.halfmove >= 100 || insufficientMaterial(b) || isThreefold(b)) break;
            SearchLimits limits;
            limits.nodes = nodes;
            const SearchResult r = searchPosition(b, limits);
            const int whiteScore = b.side == WHITE ? r.score : -r.score;
            // Adjudicate once the score stays decisive.
            decisive = std::abs(r.score) >= 1200 ? decisive + 1 : 0;
            if (decisive >= 6) {
                result = whiteScore > 0 ? 1.0 : 0.0;
                break;
            }
            if (!inCheck(b) && !isCapture(b, r.best) && !promoPiece(r.best) && std::abs(r.score) < MATE_BOUND)
                fens.push_back(toFen(b));
            if (b.keyCount >= MAX_KEYS - 8) break;
            makeMove(b, r.best);
            if (ply == 399) result = 0.5;
        }
        for (const std::string& f : fens) printf("%s;%.1f\n", f.c_str(), result);
        fflush(stdout);
        fprintf(stderr, "game %d: %.1f, %zu positions\n", g + 1, result, fens.size());
    }
    return 0;
}

bool readWeights(const char* path, Weight* weights) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[256];
    int n = 0;
    while (fgets(line, sizeof line, f) && n < F_COUNT) {
        int mg, eg;
        if (sscanf(line, " {%d, %d}", &mg, &eg) == 2) weights[n++] = {mg, eg};
    }
    fclose(f);
    return n == F_COUNT;
}

// A match of two weight sets at a fixed number of nodes a move: each
// opening (random plies) played twice, colours swapped. Prints the score
// of the first set and its Elo with a 95% error bar.
// A side of a versus match: a net (net:FILE or net:built-in) or weights.
struct Player {
    bool net = false;
    int elo = 0;  // a playing level (elo:N), else full strength
    std::unique_ptr<nnue::Net> weightsOfNet;
};

bool readPlayer(const char* path, Weight* weights, Player& p) {
    if (!strncmp(path, "elo:", 4)) {
        // A level of the hand-set evaluation, or of the net with elo:N:net.
        p.elo = atoi(path + 4);
        const char* rest = strchr(path + 4, ':');
        if (rest && !readPlayer(rest + 1, weights, p)) return false;
        if (!rest) {
            setDefaultWeights();
            std::copy(evalWeights, evalWeights + F_COUNT, weights);
        }
        return p.elo > 0;
    }
    if (strncmp(path, "net:", 4)) return readWeights(path, weights);
    p.net = true;
    std::string error;
    const bool ok = !strcmp(path + 4, "built-in") ? (nnue::useBuiltInNet(), true) : nnue::loadNetFile(path + 4, error);
    if (!ok) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    p.weightsOfNet = std::make_unique<nnue::Net>(*nnue::currentNet);
    setDefaultWeights();
    std::copy(evalWeights, evalWeights + F_COUNT, weights);
    return true;
}

int versus(const char* pathA, const char* pathB, int pairs, long long nodes, unsigned seed) {
    static Weight sets[2][F_COUNT];
    Player players[2];
    if (!readPlayer(pathA, sets[0], players[0]) || !readPlayer(pathB, sets[1], players[1])) {
        fprintf(stderr, "cannot read the weights\n");
        return 1;
    }
    std::mt19937 rng(seed);
    seedLevels(seed);
    static Board opening, b;
    int wins = 0, draws = 0, losses = 0;
    for (int pair = 0; pair < pairs; pair++) {
        loadLeanFen(opening, START_FEN);
        const int randomPlies = 8 + (int)(rng() % 3);
        bool dead = false;
        for (int i = 0; i < randomPlies && !dead; i++) {
            MoveArray list;
            generateAll(opening, list);
            std::vector<SMove> legal;
            for (int k = 0; k < list.count; k++)
                if (makeMove(opening, list.moves[k])) {
                    unmakeMove(opening);
                    legal.push_back(list.moves[k]);
                }
            if (legal.empty()) dead = true;
            else makeMove(opening, legal[rng() % legal.size()]);
        }
        if (dead) continue;
        for (int aIsWhite = 1; aIsWhite >= 0; aIsWhite--) {
            b = opening;
            b.undoCount = 0;
            double result = 0.5;  // from White's side
            for (int ply = 0; ply < 300; ply++) {
                if (!hasLegalMove(b)) {
                    result = inCheck(b) ? (b.side == WHITE ? 0.0 : 1.0) : 0.5;
                    break;
                }
                if (b.halfmove >= 100 || insufficientMaterial(b) || isThreefold(b)) break;
                const int set = (b.side == WHITE) == (aIsWhite == 1) ? 0 : 1;
                std::copy(sets[set], sets[set] + F_COUNT, evalWeights);
                clearPawnTable();
                nnue::netEnabled = players[set].net;
                if (players[set].net) nnue::useNet(*players[set].weightsOfNet);
                // Each side's own table, as two engines would have.
                clearSearchMemory();
                SearchLimits limits;
                limits.nodes = players[set].elo ? 0 : nodes;
                limits.elo = players[set].elo;
                const SearchResult r = searchPosition(b, limits);
                if (b.keyCount >= MAX_KEYS - 8) break;
                makeMove(b, r.best);
            }
            const double forA = aIsWhite ? result : 1.0 - result;
            if (forA == 1.0) wins++;
            else if (forA == 0.0) losses++;
            else draws++;
        }
        const int n = wins + draws + losses;
        const double score = (wins + 0.5 * draws) / n;
        const double variance = (wins * std::pow(1 - score, 2) + draws * std::pow(0.5 - score, 2) +
                                 losses * std::pow(score, 2)) / n;
        const double error = 1.96 * std::sqrt(variance / n);
        auto elo = [](double s) { return s <= 0 ? -999.0 : s >= 1 ? 999.0 : -400.0 * std::log10(1.0 / s - 1.0); };
        fprintf(stderr, "%d games: +%d =%d -%d  score %.3f  Elo %+.1f [%+.1f, %+.1f]\n", n, wins, draws, losses, score,
                elo(score), elo(score - error), elo(score + error));
    }
    return 0;
}

struct Sample {
    std::vector<std::pair<int, int>> features;  // (feature, count)
    int phase;
    double result;
};

double evalOf(const Sample& s, const std::vector<double>& mg, const std::vector<double>& eg) {
    double m = 0, e = 0;
    for (const auto& [f, n] : s.features) {
        m += mg[f] * n;
        e += eg[f] * n;
    }
    return (m * s.phase + e * (24 - s.phase)) / 24.0;
}

double sigmoid(double k, double x) { return 1.0 / (1.0 + std::pow(10.0, -k * x / 400.0)); }

double totalError(const std::vector<Sample>& samples, double k, const std::vector<double>& mg,
                  const std::vector<double>& eg) {
    double sum = 0;
    for (const Sample& s : samples) {
        const double d = s.result - sigmoid(k, evalOf(s, mg, eg));
        sum += d * d;
    }
    return sum / samples.size();
}

void printWeights() {
    printf("const Weight WEIGHTS[F_COUNT] = {\n");
    for (int i = 0; i < F_COUNT; i++) printf("    {%d, %d},\n", evalWeights[i].mg, evalWeights[i].eg);
    printf("};\n");
}

int fit(const char* path, int epochs, bool freezeTables) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::vector<Sample> samples;
    char line[512];
    static Board b;
    EvalTrace trace;
    while (fgets(line, sizeof line, f)) {
        char* semi = strchr(line, ';');
        if (!semi) continue;
        *semi = 0;
        if (!loadLeanFen(b, line)) continue;
        Sample s;
        s.result = atof(semi + 1);
        evaluateTrace(b, trace);
        s.phase = trace.phase;
        for (int i = 0; i < F_COUNT; i++)
            if (trace.count[i]) s.features.push_back({i, trace.count[i]});
        samples.push_back(std::move(s));
    }
    fclose(f);
    fprintf(stderr, "%zu positions\n", samples.size());
    if (samples.empty()) return 1;

    std::vector<double> mg(F_COUNT), eg(F_COUNT);
    for (int i = 0; i < F_COUNT; i++) {
        mg[i] = evalWeights[i].mg;
        eg[i] = evalWeights[i].eg;
    }
    // The scale that best fits the starting weights.
    double k = 1.0, best = totalError(samples, k, mg, eg);
    for (double step = 0.5; step > 0.001; step /= 2)
        for (int dir : {-1, 1})
            for (;;) {
                const double e = totalError(samples, k + dir * step, mg, eg);
                if (e >= best) break;
                best = e;
                k += dir * step;
            }
    fprintf(stderr, "K = %.4f, error %.6f\n", k, best);

    // Adam on the mean squared error; the king's material stays at zero.
    std::vector<double> m1(2 * F_COUNT), m2(2 * F_COUNT), grad(2 * F_COUNT);
    const double rate = 1.0, beta1 = 0.9, beta2 = 0.999;
    for (int epoch = 1; epoch <= epochs; epoch++) {
        std::fill(grad.begin(), grad.end(), 0.0);
        for (const Sample& s : samples) {
            const double p = sigmoid(k, evalOf(s, mg, eg));
            const double d = (p - s.result) * p * (1 - p);
            for (const auto& [fi, n] : s.features) {
                grad[2 * fi] += d * n * s.phase / 24.0;
                grad[2 * fi + 1] += d * n * (24 - s.phase) / 24.0;
            }
        }
        for (int i = 0; i < 2 * F_COUNT; i++) {
            if (i / 2 == F_MATERIAL + 5) continue;
            // The published tables may be kept as they are: only the terms
            // added on top of them are fitted then.
            if (freezeTables && i / 2 < F_MOB_KNIGHT) continue;
            const double g = grad[i] / samples.size();
            m1[i] = beta1 * m1[i] + (1 - beta1) * g;
            m2[i] = beta2 * m2[i] + (1 - beta2) * g * g;
            const double mh = m1[i] / (1 - std::pow(beta1, epoch)), vh = m2[i] / (1 - std::pow(beta2, epoch));
            (i % 2 ? eg[i / 2] : mg[i / 2]) -= rate * mh / (std::sqrt(vh) + 1e-8);
        }
        if (epoch % 50 == 0 || epoch == epochs)
            fprintf(stderr, "epoch %d error %.6f\n", epoch, totalError(samples, k, mg, eg));
    }
    for (int i = 0; i < F_COUNT; i++) evalWeights[i] = {(int)std::lround(mg[i]), (int)std::lround(eg[i])};
    printWeights();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    initBitboardTables();
    initStrong();
    resizeTable(16);
    if (argc >= 5 && !strcmp(argv[1], "selfplay")) return selfplay(atoi(argv[2]), atoll(argv[3]), (unsigned)atoi(argv[4]));
    if (argc >= 7 && !strcmp(argv[1], "versus"))
        return versus(argv[2], argv[3], atoi(argv[4]), atoll(argv[5]), (unsigned)atoi(argv[6]));
    if (argc >= 2 && !strcmp(argv[1], "weights")) {
        printWeights();
        return 0;
    }
    if (argc >= 3 && !strcmp(argv[1], "fit"))
        return fit(argv[2], argc >= 4 ? atoi(argv[3]) : 500, argc >= 5 && !strcmp(argv[4], "keep-tables"));
    fprintf(stderr, "usage: korvel_tune selfplay GAMES NODES SEED | versus A B PAIRS NODES SEED | weights | fit FILE [EPOCHS [keep-tables]]\n");
    return 2;
}
