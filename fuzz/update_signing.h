#pragma once
// What the update fuzz targets share: signing with the development key, as the release
// side would with its own, and the rule for where an installer may be downloaded from.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/crypto.h"
#include "support.h"

namespace nivora::fuzz {

// The private half of the development key (the tests' fixture).
inline const std::array<std::uint8_t, 32>& signing_seed() {
    static const auto seed = [] {
        auto s = read_ed25519_private_pem(
            read_source_file("tests/maintenance/fixtures/dev-update-private.pem"));
        if (!s) fail("the development private key does not read");
        return *s;
    }();
    return seed;
}

// Whether `url` lies on one of the origins: the origin itself, then a '/'.
inline bool on_a_site(std::string_view url, const std::vector<std::string>& origins) {
    for (const auto& origin : origins)
        if (!origin.empty() && url.size() > origin.size() && url.starts_with(origin) &&
            url[origin.size()] == '/')
            return true;
    return false;
}

}  // namespace nivora::fuzz
