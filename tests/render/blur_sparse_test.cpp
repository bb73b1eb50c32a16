// A blur leaves out the empty stretches of a sparse layer (sparks on black) instead of
// summing zeros. A blur is linear, so the blur of the sparks equals the blur of the
// sparks under a faint veil over every pixel, less the blur of the veil alone; with the
// veil nothing is empty and nothing is left out. A block skipped that should have been
// summed, or sums left over from an earlier row, break that equality.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

// Not a multiple of the 16-pixel blocks, so rows end in a partial one; over 64 blocks
// wide, so a row's blocks take more than one word of bits.
constexpr std::uint32_t kWidth = 2083, kHeight = 97;

// Premultiplied BGRA bytes: a few specks on block edges and image borders, a streak and
// a small patch, far apart, plus `veil` added to every channel of every pixel.
std::vector<std::uint8_t> sparks(std::uint8_t veil) {
    std::vector<std::uint8_t> px(kWidth * kHeight * 4, veil);
    auto put = [&](std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                   std::uint8_t a) {
        std::uint8_t* p = &px[(y * kWidth + x) * 4];
        p[0] = static_cast<std::uint8_t>(b + veil);
        p[1] = static_cast<std::uint8_t>(g + veil);
        p[2] = static_cast<std::uint8_t>(r + veil);
        p[3] = static_cast<std::uint8_t>(a + veil);
    };
    put(0, 0, 200, 100, 50, 220);
    put(15, 40, 30, 90, 180, 200);
    put(16, 41, 250, 250, 250, 250);
    put(64, 5, 10, 20, 30, 40);
    put(kWidth - 1, kHeight - 1, 90, 0, 180, 180);
    put(kWidth - 2, 50, 0, 120, 0, 130);
    put(130, 0, 60, 60, 60, 60);
    for (std::uint32_t x = 70; x < 100; ++x) put(x, 70, 40, 200, 240, 240);
    // Past the first word of blocks: a short streak that ends, and later rows that
    // reach back over where it was.
    for (std::uint32_t y = 10; y < 14; ++y) put(1030, y, 100, 150, 200, 220);
    for (std::uint32_t y = 30; y < 33; ++y) put(1045, y, 200, 90, 10, 230);
    put(2050, 60, 70, 70, 70, 90);
    for (std::uint32_t y = 20; y < 26; ++y)
        for (std::uint32_t x = 150; x < 157; ++x) put(x, y, 180, 120, 60, 200);
    return px;
}

// The blur of the bytes, from a source of `format`, drawn onto a transparent float target.
Surface blurred(const std::vector<std::uint8_t>& bytes, PixelFormat format, float sigma,
                BlurOptimization optimization) {
    return testing::blurred_bytes(bytes, {kWidth, kHeight}, format, sigma, optimization);
}

TEST(SparseBlur, LeavingOutEmptyStretchesChangesNothing) {
    const std::vector<std::uint8_t> bare = sparks(0), veiled = sparks(3),
                                    veil(kWidth * kHeight * 4, 3);
    struct Case {
        float sigma;
        BlurOptimization optimization;
    } cases[] = {
        {0.9f, BlurOptimization::Balanced},   // full grid, few taps
        {3.0f, BlurOptimization::Balanced},   // full grid
        {8.0f, BlurOptimization::Balanced},   // a coarse grid of 2
        {20.0f, BlurOptimization::Balanced},  // of 4
        {4.0f, BlurOptimization::Speed},      // of 2: a bloom's narrow level
        {16.0f, BlurOptimization::Speed},     // of 8: its wide level
    };
    for (PixelFormat format : {PixelFormat::Bgra8, PixelFormat::Float}) {
        for (const Case& c : cases) {
            const Surface plain = blurred(bare, format, c.sigma, c.optimization);
            const Surface full = blurred(veiled, format, c.sigma, c.optimization);
            const Surface base = blurred(veil, format, c.sigma, c.optimization);
            float peak = 0.0f;
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const auto a = plain.at(x, y), b = full.at(x, y), v = base.at(x, y);
                    for (int k = 0; k < 4; ++k)
                        ASSERT_NEAR(a[k], b[k] - v[k], 1e-5f)
                            << "sigma " << c.sigma << " format " << static_cast<int>(format)
                            << " at " << x << "," << y << " channel " << k;
                    peak = std::max(peak, a[3]);
                }
            ASSERT_GT(peak, 0.005f) << c.sigma;
        }
    }
}

}  // namespace
}  // namespace nivora
