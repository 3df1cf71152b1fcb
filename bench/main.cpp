// korvel_bench: a small dispatcher over the micro-benchmarks.
//   korvel_bench makemove [pairs] [runs]
//   korvel_bench perft ...
#include <cstring>

#include "base/output.h"
#include "bench.h"

using korvel::out;

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "makemove") == 0) return benchMakeMove(argc - 1, argv + 1);
    if (argc >= 2 && strcmp(argv[1], "perft") == 0) return benchPerft(argc - 1, argv + 1);
    out("usage: korvel_bench makemove [pairs] [runs]\n"
        "       korvel_bench perft ...\n");
    return 2;
}
