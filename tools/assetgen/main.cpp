// nivora-assetgen <family|all> <folder>: writes generated assets into the folder.
#include <cstdio>
#include <string_view>

#include "family.h"

namespace nivora::assetgen {

namespace {
// The list lives in a function-local static, so it is built on first call. Each family registers
// from a static object in its own file, and such objects can run before a namespace-scope vector
// in this file has been constructed.
std::vector<Family>& registry() {
    static std::vector<Family> all;
    return all;
}
}  // namespace

const std::vector<Family>& families() {
    return registry();
}

// Walks past every name that sorts lower and inserts there, so the list stays in name order
// whatever order the registrations run in. A repeated name is placed before the earlier entry, and
// both are kept.
FamilyRegistration::FamilyRegistration(Family family) {
    auto& all = registry();
    auto at = all.begin();
    while (at != all.end() && at->name < family.name) ++at;
    all.insert(at, family);
}

}  // namespace nivora::assetgen

namespace {
int usage() {
    std::fprintf(stderr, "usage: nivora-assetgen <family|all> <folder>\nfamilies:\n");
    for (const auto& f : nivora::assetgen::families())
        std::fprintf(stderr, "  %-12.*s %.*s\n", static_cast<int>(f.name.size()), f.name.data(),
                     static_cast<int>(f.summary.size()), f.summary.data());
    return 2;
}
}  // namespace

// Exits with 2 and the usage text when the argument count is wrong or no family matches. "all"
// runs every family in name order and stops at the first nonzero code. A failing family leaves the
// files of the families before it in place.
int main(int argc, char** argv) {
    if (argc != 3) return usage();
    const std::string_view which = argv[1];
    const std::filesystem::path folder = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    bool found = false;
    for (const auto& family : nivora::assetgen::families()) {
        if (which != "all" && which != family.name) continue;
        found = true;
        if (const int rc = family.generate(folder); rc != 0) return rc;
    }
    return found ? 0 : usage();
}
