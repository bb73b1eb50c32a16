#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/image_codec.h"

namespace nivora {
namespace {

// Pixels are B, G, R, A.
TEST(PremultiplyUnlessPremultiplied, OnlyStraightPixelsAreMultiplied) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
        bool multiplied;
    };
    const Case cases[] = {
        // A white soft edge as a blend leaves it (255 · 6 / 255 = 6): untouched.
        {"premultiplied edge",
         {6, 6, 6, 6, 239, 235, 233, 239, 0, 0, 0, 0},
         {6, 6, 6, 6, 239, 235, 233, 239, 0, 0, 0, 0},
         false},
        // The same edge straight: 255 > 6 gives it away; 251 · 239 / 255 = 235.25 → 235,
        // 249 · 239 / 255 = 233.37 → 233, 200 · 100 / 255 = 78.4 → 78 (truncated).
        {"straight edge",
         {255, 255, 255, 6, 255, 251, 249, 239, 200, 10, 100, 100},
         {6, 6, 6, 6, 239, 235, 233, 239, 78, 3, 39, 100},
         true},
        // One channel above alpha anywhere is enough, even in a transparent pixel.
        {"colour under zero alpha", {0, 0, 0, 255, 0, 0, 1, 0}, {0, 0, 0, 255, 0, 0, 0, 0}, true},
        // Opaque pixels are the same either way.
        {"opaque", {10, 20, 30, 255}, {10, 20, 30, 255}, false},
        // Equal to alpha is still premultiplied (white at that coverage).
        {"channel equal to alpha", {128, 0, 128, 128}, {128, 0, 128, 128}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> px = c.in;
        EXPECT_EQ(premultiply_unless_premultiplied(px), c.multiplied) << c.what;
        EXPECT_EQ(px, c.out) << c.what;
    }
}

}  // namespace
}  // namespace nivora
