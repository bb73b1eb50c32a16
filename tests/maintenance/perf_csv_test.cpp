/*
 * Checks the CSV performance log: format_perf_row prints elapsed milliseconds to one decimal and
 * each figure to two, and PerfCsv touches its file only at the first row, where it truncates old
 * contents, writes kPerfHeader and starts timing rows from that row's instant. With no path, a
 * path naming a folder or a path inside a missing folder, rows are dropped and enabled() stays
 * false.
 */
#include "maintenance/perf_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file.h"

namespace nivora {
namespace {

namespace fs = std::filesystem;

// Gives a path in a shared scratch folder with anything already there removed, so every test
// starts with no file at that name.
fs::path scratch(const char* name) {
    const fs::path dir = fs::temp_directory_path() / "nivora-perf-csv-test";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    fs::remove_all(p);
    return p;
}

TEST(PerfCsvTest, RowsHaveOneDecimalForTimeAndTwoForTheFigures) {
    struct Case {
        double t_ms;
        PerfRow row;
        const char* expected;
    };
    // Rounding traced: 16.666666 prints as 16.67, 1.004 as 1.00, 7.126 as 7.13, and 1234.56 ms as
    // 1234.6.
    const Case cases[] = {
        {0.0, {"main", 16.666666, 2.5, 0.25, 0.0, 1.004}, "0.0,main,16.67,2.50,0.25,0.00,1.00\n"},
        {1234.56,
         {"wallpaper", 33.3, 7.126, 0, 0, 0},
         "1234.6,wallpaper,33.30,7.13,0.00,0.00,0.00\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_perf_row(c.t_ms, c.row), c.expected);
}

TEST(PerfCsvTest, OpensAtTheFirstRowTruncatingAndTimesRowsFromThere) {
    const fs::path path = scratch("perf.csv");
    { std::ofstream(path) << "old contents that must go\n"; }
    // t0 is 100 s past the zero instant, yet its row reads 0.0 because times count from the first
    // row.
    const Instant t0 = Instant{} + seconds(100);
    {
        PerfCsv csv(path);
        EXPECT_FALSE(csv.enabled());  // nothing happens before the first row
        csv.row(t0, {"main", 16.7, 3.0, 1.0, 0.5, 1.5});
        // 17 ms plus 260 µs is 17.26 ms, printed 17.3; the figures left out of the braces print as
        // 0.00.
        csv.row(t0 + millis(17) + std::chrono::microseconds(260), {"wallpaper", 33.33, 4.0});
        EXPECT_TRUE(csv.enabled());
        // Every row is flushed: a crash loses nothing already measured.
        EXPECT_EQ(read_file_bytes(path).value_or(""),
                  std::string(kPerfHeader) + "0.0,main,16.70,3.00,1.00,0.50,1.50\n" +
                      "17.3,wallpaper,33.33,4.00,0.00,0.00,0.00\n");
    }
}

TEST(PerfCsvTest, WithoutAPathOrWithAnUnwritableOneNothingIsWritten) {
    PerfCsv none(std::nullopt);
    none.row(Instant{}, {"main", 1, 1});
    EXPECT_FALSE(none.enabled());

    const fs::path folder = scratch("a-folder");
    fs::create_directories(folder);
    PerfCsv blocked(folder);  // a folder where the file should be
    blocked.row(Instant{}, {"main", 1, 1});
    blocked.row(Instant{}, {"main", 1, 1});
    EXPECT_FALSE(blocked.enabled());
    // The folder in the way is left as it is, not replaced by a file.
    EXPECT_TRUE(fs::is_directory(folder));

    const fs::path missing = scratch("no-such-folder") / "perf.csv";
    PerfCsv unreachable(missing);
    unreachable.row(Instant{}, {"main", 1, 1});
    EXPECT_FALSE(unreachable.enabled());
    // The missing parent folder is not created.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace nivora
