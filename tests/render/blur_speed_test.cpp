// A blur asked for speed may work on a coarser grid; it must still be the same
// Gaussian to within about a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

constexpr std::uint32_t kWidth = 200, kHeight = 160;

// Sparks and streaks on black as BGRA8: premultiplied, several colours, varied alpha.
std::vector<std::uint8_t> sparks() {
    std::vector<std::uint8_t> px(kWidth * kHeight * 4, 0);
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 90; ++i) {
        const std::uint32_t x0 = next() % kWidth, y0 = next() % kHeight, len = 1 + next() % 12;
        const std::uint8_t a = static_cast<std::uint8_t>(60 + next() % 196);
        const std::uint8_t r = static_cast<std::uint8_t>(next() % (a + 1u));
        const std::uint8_t g = static_cast<std::uint8_t>(next() % (a + 1u));
        const std::uint8_t b = static_cast<std::uint8_t>(next() % (a + 1u));
        for (std::uint32_t k = 0; k < len && x0 + k < kWidth; ++k) {
            std::uint8_t* p = &px[(y0 * kWidth + x0 + k) * 4];
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    }
    // And a few bright blotches, as a burst leaves them.
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t x0 = next() % (kWidth - 20), y0 = next() % (kHeight - 20),
                            side = 6 + next() % 14;
        for (std::uint32_t y = y0; y < y0 + side; ++y)
            for (std::uint32_t x = x0; x < x0 + side; ++x) {
                std::uint8_t* p = &px[(y * kWidth + x) * 4];
                p[0] = 200, p[1] = 90, p[2] = 240, p[3] = 255;
            }
    }
    return px;
}

Surface blurred(float sigma, BlurOptimization optimization, PixelFormat source_format) {
    return testing::blurred_bytes(sparks(), {kWidth, kHeight}, source_format, sigma, optimization);
}

TEST(BlurForSpeed, StaysWithinAFractionOfAByteOfTheExactBlur) {
    for (PixelFormat format : {PixelFormat::Bgra8, PixelFormat::Float}) {
        for (float sigma : {4.0f, 5.0f, 9.0f, 16.0f, 24.0f}) {
            const Surface exact = blurred(sigma, BlurOptimization::Balanced, format);
            const Surface fast = blurred(sigma, BlurOptimization::Speed, format);
            double worst = 0.0, peak = 0.0, total_exact = 0.0, total_fast = 0.0;
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const auto a = exact.at(x, y), b = fast.at(x, y);
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, double(std::fabs(a[c] - b[c])));
                    peak = std::max(peak, double(a[3]));
                    total_exact += a[3];
                    total_fast += b[3];
                }
            ASSERT_GT(peak, 0.09) << sigma;
            // Within a byte and a half, and a small share of the brightest glow.
            EXPECT_LT(worst, 1.5 / 255.0) << "sigma " << sigma;
            EXPECT_LT(worst, 0.03 * peak) << "sigma " << sigma;
            // Nothing is lost or gained (the borders are far enough out for both).
            EXPECT_NEAR(total_fast, total_exact, 0.002 * total_exact) << "sigma " << sigma;
        }
    }
}

// A plain scale of a fast blur (a bloom level: half the straight colour, half the
// alpha) is folded into the blur's coarse grid; the result stays that of the scale
// applied to the exact blur, both for straight and for premultiplied scales.
TEST(BlurForSpeed, AScaleOfTheBlurIsTheScaledBlur) {
    const ColorMatrixEffect scales[] = {
        ColorMatrixEffect::scale(0.5f, 0.5f, 0.5f, 0.5f),
        ColorMatrixEffect::scale(0.2f, 0.9f, 0.6f, 0.8f),
        ColorMatrixEffect::premultiplied_scale(0.3f, 0.4f, 0.5f, 0.6f)};
    const std::vector<std::uint8_t> bytes = sparks();
    for (const ColorMatrixEffect& m : scales) {
        for (float sigma : {4.0f, 16.0f}) {
            Surface out[2] = {Surface({kWidth, kHeight}, PixelFormat::Bgra8),
                              Surface({kWidth, kHeight}, PixelFormat::Bgra8)};
            for (int i = 0; i < 2; ++i) {
                Surface& s = out[i];
                auto src = *s.canvas->create_bitmap({kWidth, kHeight}, PixelFormat::Bgra8, {},
                                                    bytes.data(), kWidth * 4);
                const auto optimization =
                    i == 0 ? BlurOptimization::Balanced : BlurOptimization::Speed;
                auto blur = *s.canvas->create_effect(GaussianBlurEffect{sigma, optimization});
                auto scale = *s.canvas->create_effect(m);
                blur->set_input(0, src.get());
                scale->set_input(0, blur.get());
                s.canvas->begin_draw();
                s.canvas->draw_image(*scale, {0, 0}, Interpolation::Linear,
                                     CompositeMode::SourceOver);
                ASSERT_TRUE(s.canvas->end_draw().has_value());
            }
            float worst = 0.0f, peak = 0.0f;
            for (std::uint32_t y = 0; y < kHeight; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const auto a = out[0].at(x, y), b = out[1].at(x, y);
                    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(a[c] - b[c]));
                    peak = std::max(peak, a[3]);
                }
            ASSERT_GT(peak, 0.05f);
            EXPECT_LE(worst, 2.0f / 255.0f) << "sigma " << sigma << " scale " << m.m[0][0];
        }
    }
}

// A deviation too small to coarsen is blurred exactly as without the hint.
TEST(BlurForSpeed, SmallDeviationsAreExact) {
    for (float sigma : {0.9f, 1.6f, 3.0f}) {
        const Surface exact = blurred(sigma, BlurOptimization::Balanced, PixelFormat::Bgra8);
        const Surface fast = blurred(sigma, BlurOptimization::Speed, PixelFormat::Bgra8);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(exact.at(x, y), fast.at(x, y)) << sigma;
    }
}

}  // namespace
}  // namespace nivora
