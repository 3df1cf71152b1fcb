// The fuzz targets' seeds and regression inputs replayed through the same
// entry functions, in the ordinary build: every finding of the fuzzers
// stays fixed even where clang is absent, and the targets' own checks
// (harness.h) run on every seed.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/settings.h"
#include "harness.h"
#include "strong/tt.h"

namespace korvel::fuzz {

void PrintTo(const NamedTarget& target, std::ostream* os) { *os << target.name; }

namespace {

std::vector<std::string> failures;

void recordFailure(const std::string& what) { failures.push_back(what); }

std::vector<std::string> filesOf(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytesOf(const std::string& path) {
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

class FuzzReplay : public ::testing::TestWithParam<NamedTarget> {};

TEST_P(FuzzReplay, SeedsAndRegressionsKeepEveryPromise) {
    const NamedTarget target = GetParam();
    const std::string base = std::string(KORVEL_SOURCE_DIR) + "/tests/fuzz/";
    std::vector<std::string> inputs = filesOf(base + "corpus/" + target.name);
    ASSERT_FALSE(inputs.empty()) << "no seeds for " << target.name;
    for (const std::string& f : filesOf(base + "regressions/" + target.name)) inputs.push_back(f);
    setFailureHandler(recordFailure);
    for (const std::string& path : inputs) {
        failures.clear();
        const std::string bytes = bytesOf(path);
        runInput(target.run, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        for (const std::string& what : failures) ADD_FAILURE() << path << ": " << what;
    }
    setFailureHandler(nullptr);
    // The other tests of this program find the defaults again.
    resetSettings();
    strong::tableLimitBytes = SIZE_MAX;
    strong::resizeTable(strong::TT_DEFAULT_MB);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<NamedTarget>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel::fuzz
