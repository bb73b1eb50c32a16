#include "linux/desktop_entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_support/temp_dir.h"

namespace nivora {
namespace {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DesktopEntry, ExecValueQuoting) {
    using O = std::optional<std::string>;
    struct Case {
        const char* path;
        O exec;  // as it stands in the file, after "Exec="
    };
    const Case cases[] = {
        {"/usr/bin/nivora", O{"/usr/bin/nivora"}},
        // Not reserved: plain characters, dots, dashes, pluses, commas, colons, Cyrillic.
        {"/opt/nivora-1.2+x,y:z/nivora", O{"/opt/nivora-1.2+x,y:z/nivora"}},
        {"/home/анна/bin/nivora", O{"/home/анна/bin/nivora"}},
        // A space: quoted as a whole.
        {"/home/ann/My Programs/nivora", O{"\"/home/ann/My Programs/nivora\""}},
        // '%' doubles whether quoted or not.
        {"/opt/100%/nivora", O{"/opt/100%%/nivora"}},
        {"/opt/100% sure/nivora", O{"\"/opt/100%% sure/nivora\""}},
        // Inside quotes ", `, $ and \ take a backslash; the value's own escape then
        // doubles every backslash: a literal \ becomes four, a literal $ becomes \\$.
        {"/opt/say \"hi\"/nivora", O{"\"/opt/say \\\\\"hi\\\\\"/nivora\""}},
        {"/opt/a$b/nivora", O{"\"/opt/a\\\\$b/nivora\""}},
        {"/opt/a`b`/nivora", O{"\"/opt/a\\\\`b\\\\`/nivora\""}},
        {"/opt/a\\b/nivora", O{"\"/opt/a\\\\\\\\b/nivora\""}},
        // Reserved but not escaped inside quotes.
        {"/opt/it's/nivora", O{"\"/opt/it's/nivora\""}},
        {"/opt/~a|b&c;d*e?f#g(h)<i>/nivora", O{"\"/opt/~a|b&c;d*e?f#g(h)<i>/nivora\""}},
        // What no desktop entry can hold.
        {"", O{}},
        {"/opt/a=b/nivora", O{}},
        {"/opt/tab\there/nivora", O{}},
        {"/opt/line\nbreak/nivora", O{}},
        {"/opt/del\x7f/nivora", O{}},
        {"/opt/latin1-\xe9/nivora", O{}},        // a lone Latin-1 byte
        {"/opt/cut-\xd0", O{}},                  // a sequence cut short at the end
        {"/opt/overlong-\xc0\xaf/nivora", O{}},  // '/' in two bytes
        {"/opt/surrogate-\xed\xa0\x80/nivora", O{}},
    };
    for (const Case& c : cases) EXPECT_EQ(exec_value(c.path), c.exec) << c.path;
}

TEST(DesktopEntry, WholeEntry) {
    EXPECT_EQ(autostart_entry("/home/ann/My Programs/nivora"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Nivora\n"
              "Exec=\"/home/ann/My Programs/nivora\"\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(autostart_entry("/opt/a=b"), std::nullopt);
}

TEST(DesktopEntry, WrittenAndRemovedInTheAutostartFolder) {
    TempDir dir;
    // The folder does not exist yet: it is made.
    const auto file = dir.path() / "config" / "autostart" / "nivora.desktop";
    ASSERT_TRUE(write_autostart_entry(file, true, std::string("/usr/bin/nivora")));
    EXPECT_EQ(read(file), *autostart_entry("/usr/bin/nivora"));
    // Written again for a moved program: replaced whole, and no temporary file is left.
    ASSERT_TRUE(write_autostart_entry(file, true, std::string("/opt/new place/nivora")));
    EXPECT_EQ(read(file), *autostart_entry("/opt/new place/nivora"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);

    // A path no entry can hold, or none at all: an error, and the entry stays as it was.
    EXPECT_FALSE(write_autostart_entry(file, true, std::string("/opt/a=b/nivora")));
    EXPECT_FALSE(write_autostart_entry(file, true, std::nullopt));
    EXPECT_EQ(read(file), *autostart_entry("/opt/new place/nivora"));

    // Off: removed; off again with nothing there is fine.
    ASSERT_TRUE(write_autostart_entry(file, false, std::string("/usr/bin/nivora")));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(write_autostart_entry(file, false, std::nullopt));
}

TEST(DesktopEntry, UnwritableFolderFailsWithoutAFile) {
    TempDir dir;
    // A plain file where the autostart folder should be.
    std::ofstream(dir.path() / "autostart") << "x";
    const auto file = dir.path() / "autostart" / "nivora.desktop";
    const Result<> r = write_autostart_entry(file, true, std::string("/usr/bin/nivora"));
    EXPECT_FALSE(r);
    EXPECT_EQ(read(dir.path() / "autostart"), "x");
    // The entry's name taken by a folder: the rename fails and the temporary file goes.
    const auto blocked = dir.path() / "blocked" / "nivora.desktop";
    std::filesystem::create_directories(blocked / "inside");
    EXPECT_FALSE(write_autostart_entry(blocked, true, std::string("/usr/bin/nivora")));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(blocked.parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
    // Removing a folder that holds something is refused too.
    EXPECT_FALSE(write_autostart_entry(blocked, false, std::nullopt));
}

}  // namespace
}  // namespace nivora
