// The published perft counts of tests/movegen/perft.txt (FEN;depth;count),
// read by every generator's test.
#pragma once
#include <fstream>
#include <string>
#include <vector>

namespace korvel::testing {

struct PerftCase {
    std::string fen;
    int depth;
    unsigned long long count;
};

inline std::vector<PerftCase> publishedPerftCounts() {
    std::vector<PerftCase> cases;
    // A file that cannot be opened raises no error here: the first getline fails and the list
    // comes back empty.
    std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/tests/movegen/perft.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find(';'), b = line.find(';', a + 1);
        // For "F;3;8902", a is 1 and b is 3, giving "F", 3 and 8902; a depth or count that does
        // not start with a number makes stoi or stoull throw.
        cases.push_back({line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), std::stoull(line.substr(b + 1))});
    }
    return cases;
}

}  // namespace korvel::testing
