// The main loop's rows in the development profile's performance file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "loop_harness.h"
#include "maintenance/perf_csv.h"

namespace nivora {
namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

TEST(PerfRows, EveryWorkFrameOfTheMainLoopWritesOneRow) {
    testing::LoopHarness t;
    const auto path = t.dir.path() / "perf.csv";
    // The file is the process's own, set up once; this is the only test that sets it.
    configure_perf_csv(path);
    t.desk.monitors = {SimDesktop::make_monitor({0, 0, 1280, 720})};
    t.start();
    t.run_until(seconds(2));

    std::stringstream in(read_file_bytes(path).value_or(""));
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line + "\n", kPerfHeader);
    int rows = 0;
    double last_t = -1.0;
    while (std::getline(in, line)) {
        const auto f = fields(line);
        ASSERT_EQ(f.size(), 7u) << line;
        EXPECT_EQ(f[1], "main");
        const double t_ms = std::stod(f[0]);
        EXPECT_GE(t_ms, last_t);
        last_t = t_ms;
        // The effect shares are parts of the frame's work.
        const double work = std::stod(f[3]);
        for (int k = 4; k < 7; ++k) EXPECT_LE(std::stod(f[k]), work + 0.005) << line;
        EXPECT_EQ(f[5], "0.00") << "no show runs";
        ++rows;
    }
    // About 60 work frames a second once the snow shows.
    EXPECT_GT(rows, 60);
    EXPECT_LT(rows, 125);
}

}  // namespace
}  // namespace nivora
