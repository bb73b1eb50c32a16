// The performance file: its header, row format and time stamps, and staying off when
// the file cannot be made.
#include "maintenance/perf_csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support/temp_dir.h"

namespace nivora {
namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(PerfCsv, HeaderAndRowsFromBothThreads) {
    TempDir dir;
    const auto path = dir.path() / "perf.csv";
    PerfCsv csv;
    const Instant start{std::chrono::seconds(100)};
    ASSERT_TRUE(csv.open(path, start));
    EXPECT_TRUE(csv.enabled());
    csv.row(start + std::chrono::microseconds(16'660), {"main", 16.649, 2.5, 0.25, 0, 1.126});
    csv.row(start + std::chrono::milliseconds(33) + std::chrono::microseconds(340),
            {"wallpaper", 33.3333, 7.891, 0, 0, 0});
    EXPECT_EQ(read_all(path),
              "t_ms,thread,interval_ms,work_ms,frost_ms,salute_ms,snow_ms\n"
              "16.7,main,16.65,2.50,0.25,0.00,1.13\n"
              "33.3,wallpaper,33.33,7.89,0.00,0.00,0.00\n");
}

TEST(PerfCsv, OffWhenTheFileCannotBeMade) {
    TempDir dir;
    PerfCsv csv;
    EXPECT_FALSE(csv.open(dir.path() / "missing" / "perf.csv", Instant{}));
    EXPECT_FALSE(csv.enabled());
    csv.row(Instant{}, {"wallpaper", 1, 1, 0, 0, 0});  // nothing happens
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace nivora
