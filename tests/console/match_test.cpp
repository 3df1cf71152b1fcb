// Two whole games against another engine through a front end's protocol,
// refereed by tools/match.py: no illegal move, crash, hang, time forfeit or
// protocol error of Korvel's. Skipped where the opponent is not installed
// (make test installs it when run as root).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const OPPONENT = "/usr/games/fairymax";

std::string besideThisProgram(const char* name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

TEST(Match, TwoFastGamesAgainstAnotherEngine) {
    if (access(OPPONENT, X_OK) != 0 || std::system("python3 -c '' 2>/dev/null") != 0)
        GTEST_SKIP() << "no opponent engine (" << OPPONENT << ") or no python3: install fairymax (make deps as root)";
    const std::string korvel = besideThisProgram("korvel");
    ASSERT_EQ(access(korvel.c_str(), X_OK), 0) << korvel;

    char dir[] = "/tmp/korvel_match_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pgn = std::string(dir) + "/games.pgn";
    const std::string log = std::string(dir) + "/traffic.log";
    const std::string command = std::string("python3 ") + KORVEL_SOURCE_DIR + "/tools/match.py --engine '" + korvel +
                                "' --opponent " + OPPONENT + " --games 2 --tc 10+0.1 --pgn '" + pgn + "' --log '" +
                                log + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) report += buf;
    const int status = pclose(p);
    std::printf("%s", report.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    EXPECT_NE(report.find("Korvel v1.7 faults: 0 illegal moves, 0 crashes, 0 hangs, 0 time forfeits, 0 protocol errors"),
              std::string::npos)
        << report;
    if (!HasFailure()) {
        remove(pgn.c_str());
        remove(log.c_str());
        rmdir(dir);
    } else {
        std::printf("games and protocol traffic kept in %s\n", dir);
    }
}

}  // namespace
