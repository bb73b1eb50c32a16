// Another program's desktop window keeps the live wallpaper away; our own, unmapped ones
// and windows of other types do not.
#include "linux/desktop_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivora {
namespace {

// The process id passed as our own; a window carrying it is skipped, while one that names no
// process (nameless) still counts as another program's.
constexpr std::uint32_t kOurs = 4242;

TEST(OtherDesktopWindow, OnlyAMappedDesktopWindowOfAnotherProgramCounts) {
    // Each candidate differs from this one in a single field: ours in its process, nameless in
    // having none, unmapped in the third flag and plain in the second.
    const DesktopCandidate file_manager{0x600001, true, true, 777};
    const DesktopCandidate ours{0x800001, true, true, kOurs};
    const DesktopCandidate nameless{0x700001, true, true, std::nullopt};
    const DesktopCandidate unmapped{0x600002, true, false, 777};
    const DesktopCandidate plain{0x500001, false, true, 777};
    struct Case {
        const char* what;
        std::vector<DesktopCandidate> windows;
        // The window id expected back, or none when no candidate qualifies.
        std::optional<std::uint32_t> found;
    } cases[] = {
        {"an empty desktop", {}, std::nullopt},
        {"only ordinary windows", {plain}, std::nullopt},
        {"only our own wallpaper windows", {ours, ours}, std::nullopt},
        {"a file manager's desktop", {plain, file_manager}, 0x600001},
        {"a file manager's desktop next to ours", {ours, file_manager}, 0x600001},
        {"a desktop window that names no process", {nameless}, 0x700001},
        {"a desktop window that is not mapped", {unmapped, plain}, std::nullopt},
        {"the first of two foreign ones", {nameless, file_manager}, 0x700001},
    };
    for (const Case& c : cases) {
        // When two candidates qualify, the one earlier in c.windows is returned, so the order of
        // each case's list matters.
        EXPECT_EQ(other_desktop_window(c.windows, kOurs), c.found) << c.what;
    }
}

}  // namespace
}  // namespace nivora
