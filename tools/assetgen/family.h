#pragma once
// One family of generated assets (the icons, the sounds, the wallpaper scene). Each
// family's file registers itself with a static `FamilyRegistration`; `nivora-assetgen
// NAME DIR` writes that family's files into DIR (normally assets/), `all DIR` every
// family. The output must be the same bytes on every run: seeded generators only.
#include <filesystem>
#include <string_view>
#include <vector>

namespace nivora::assetgen {

struct Family {
    std::string_view name;
    std::string_view summary;
    // Writes the family's files into the folder; returns 0 on success, 1 on failure
    // (after saying why on standard error).
    int (*generate)(const std::filesystem::path& folder);
};

// Every registered family, in name order.
const std::vector<Family>& families();

struct FamilyRegistration {
    explicit FamilyRegistration(Family family);
};

}  // namespace nivora::assetgen
