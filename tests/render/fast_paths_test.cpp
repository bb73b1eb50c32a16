// The fast paths of the software canvas against the straightforward arithmetic:
// 8-bit targets written four channels at a time (the span painter, solid fills through a
// byte table) give the bytes of the same draw on a float target rounded once, and a blur
// that skips the blocks of a sparse layer still matches the sampled Gaussian everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/rng.h"
#include "render/software/bitmap.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora::software {
namespace {

constexpr std::uint32_t kW = 61, kH = 37;

// Runs `draw` on an 8-bit and on a float target holding the same backdrop and expects
// every byte of the first to be the second's value rounded as the canvas rounds.
void expect_bytes_of_float_draw(const std::function<void(Canvas&)>& draw, std::uint64_t seed) {
    const std::vector<std::uint8_t> bytes = testing::random_premultiplied(kW, kH, seed);
    std::vector<float> floats(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        floats[i + 0] = bytes[i + 2] * (1.0f / 255.0f);
        floats[i + 1] = bytes[i + 1] * (1.0f / 255.0f);
        floats[i + 2] = bytes[i + 0] * (1.0f / 255.0f);
        floats[i + 3] = bytes[i + 3] * (1.0f / 255.0f);
    }
    auto canvas = create_software_canvas({1, 1});
    auto b8 = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {.target = true}, bytes.data(),
                                     kW * 4);
    auto bf = *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {.target = true}, floats.data(),
                                     kW * 16);
    for (Bitmap* t : {b8.get(), bf.get()}) {
        ASSERT_TRUE(canvas->set_target(t));
        canvas->begin_draw();
        draw(*canvas);
        ASSERT_TRUE(canvas->end_draw());
    }
    const auto& s8 = dynamic_cast<const SoftwareBitmap&>(*b8);
    const auto& sf = dynamic_cast<const SoftwareBitmap&>(*bf);
    int changed = 0;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); ++x) {
            const std::uint8_t* d = s8.row_bytes(y) + x * 4;
            const float* f = sf.row_floats(y) + x * 4;
            const std::uint8_t want[4] = {to_byte(f[2]), to_byte(f[1]), to_byte(f[0]),
                                          to_byte(f[3])};
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(d[c], want[c]) << "pixel " << x << "," << y << " byte " << c;
            }
            const std::uint8_t* before = bytes.data() + (static_cast<std::size_t>(y) * kW + x) * 4;
            changed += std::memcmp(before, d, 4) != 0;
        }
    }
    EXPECT_GT(changed, 100);  // the draw did reach the target
}

std::unique_ptr<Bitmap> sprite(Canvas& canvas) {
    std::vector<std::uint8_t> px(9 * 7 * 4);
    XorShift64 rng(77);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(i % 12 == 0 ? 255 : rng.next() & 0xFF);
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(rng.next() % (a + 1u));
        px[i + 3] = a;
    }
    return *canvas.create_bitmap({9, 7}, PixelFormat::Bgra8, {}, px.data(), 9 * 4);
}

TEST(EightBitFastPaths, SpanPainterGivesTheRoundedFloatResult) {
    const PrimitiveBlend blends[] = {PrimitiveBlend::SourceOver, PrimitiveBlend::Add,
                                     PrimitiveBlend::Copy};
    // One draw each (the float target would otherwise keep unrounded values between
    // draws): a rotated, scaled bitmap (partial coverage along its edges, bilinear
    // texels), a bitmap stretched onto whole pixels and a disc with anti-aliased edges.
    const std::function<void(Canvas&, float)> draws[] = {
        [](Canvas& c, float opacity) {
            auto bm = sprite(c);
            c.set_transform(Matrix3x2{4.1f, 1.3f, -1.2f, 3.7f, 17.3f, 2.6f});
            c.draw_bitmap(*bm, {0, 0, 9, 7}, opacity, Interpolation::Linear, std::nullopt);
        },
        [](Canvas& c, float opacity) {
            // Stretched onto whole pixels: full coverage, rows blended as they are shaded.
            auto bm = sprite(c);
            c.draw_bitmap(*bm, {3, 2, 50, 30}, opacity, Interpolation::Linear, std::nullopt);
        },
        [](Canvas& c, float opacity) {
            c.fill_ellipse({{30.5f, 18.2f}, 24.3f, 15.1f},
                           Brush::solid({0.9f, 0.4f, 0.2f, 1.0f}, opacity));
        },
    };
    std::uint64_t seed = 1;
    for (PrimitiveBlend blend : blends) {
        for (const auto& draw : draws) {
            for (float opacity : {1.0f, 0.6f}) {
                SCOPED_TRACE(static_cast<int>(blend));
                SCOPED_TRACE(opacity);
                expect_bytes_of_float_draw(
                    [&](Canvas& c) {
                        c.set_primitive_blend(blend);
                        draw(c, opacity);
                    },
                    seed++);
            }
        }
    }
}

TEST(EightBitFastPaths, SolidFillTableGivesTheRoundedFloatResult) {
    const PrimitiveBlend blends[] = {PrimitiveBlend::SourceOver, PrimitiveBlend::Add,
                                     PrimitiveBlend::Copy};
    const Color colors[] = {{0, 0, 0, 1}, {0.3f, 0.8f, 0.55f, 1}, {1, 1, 1, 1}};
    std::uint64_t seed = 100;
    for (PrimitiveBlend blend : blends) {
        for (const Color& color : colors) {
            for (float opacity : {1.0f, 0.8f, 0.13f}) {
                SCOPED_TRACE(static_cast<int>(blend));
                SCOPED_TRACE(opacity);
                expect_bytes_of_float_draw(
                    [&](Canvas& c) {
                        c.set_primitive_blend(blend);
                        c.fill_rectangle({3, 2, 58, 35}, Brush::solid(color, opacity));
                    },
                    seed++);
            }
        }
    }
}

// The sampled Gaussian the blur uses for small deviations: radius ⌈3σ⌉, normalised.
std::vector<double> sampled_kernel(float sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3.0f * sigma)));
    std::vector<double> k(static_cast<std::size_t>(r) + 1);
    double sum = 0.0;
    for (int i = 0; i <= r; ++i) {
        k[static_cast<std::size_t>(i)] =
            std::exp(-0.5 * i * i / (static_cast<double>(sigma) * sigma));
        sum += i == 0 ? k[0] : 2.0 * k[static_cast<std::size_t>(i)];
    }
    for (double& v : k) v /= sum;
    return k;
}

TEST(BlurOfSparseLayers, SkippedBlocksMatchTheSampledGaussian) {
    // A few specks on transparent black, placed on both sides of the 16-pixel blocks the
    // blur skips, next to the borders and alone in a row.
    constexpr std::uint32_t w = 150, h = 90;
    struct Speck {
        int x, y;
        std::uint8_t b, g, r, a;
    };
    const Speck specks[] = {{0, 0, 10, 20, 30, 40},    {15, 20, 0, 0, 200, 255},
                            {16, 21, 90, 0, 0, 128},   {47, 44, 255, 255, 255, 255},
                            {48, 70, 1, 2, 3, 4},      {100, 5, 60, 60, 0, 200},
                            {149, 89, 30, 30, 30, 30}, {127, 45, 0, 140, 0, 140}};
    std::vector<std::uint8_t> px(w * h * 4, 0);
    std::vector<double> value(w * h * 4, 0.0);  // RGBA
    for (const Speck& s : specks) {
        std::uint8_t* p = px.data() + (static_cast<std::size_t>(s.y) * w + s.x) * 4;
        p[0] = s.b, p[1] = s.g, p[2] = s.r, p[3] = s.a;
        double* v = value.data() + (static_cast<std::size_t>(s.y) * w + s.x) * 4;
        v[0] = s.r / 255.0, v[1] = s.g / 255.0, v[2] = s.b / 255.0, v[3] = s.a / 255.0;
    }
    auto canvas = create_software_canvas({1, 1});
    auto bitmap = *canvas->create_bitmap({w, h}, PixelFormat::Bgra8, {}, px.data(), w * 4);
    const RectI regions[] = {{0, 0, 150, 90}, {-23, -11, 171, 101}, {13, 17, 66, 50}};
    for (float sigma : {1.5f, 4.0f, 4.9f}) {
        const std::vector<double> k = sampled_kernel(sigma);
        const int r = static_cast<int>(k.size()) - 1;
        auto blur = *canvas->create_effect(GaussianBlurEffect{sigma});
        blur->set_input(0, bitmap.get());
        for (const RectI& region : regions) {
            SCOPED_TRACE(sigma);
            int lit = 0;
            evaluate_rows(
                blur.get(), region, [&](std::int32_t y, const float* a, const float* b, float t) {
                    for (std::int32_t x = region.left; x < region.right; ++x) {
                        for (int c = 0; c < 4; ++c) {
                            double want = 0.0;
                            for (int dy = -r; dy <= r; ++dy) {
                                for (int dx = -r; dx <= r; ++dx) {
                                    const int sx = x + dx, sy = y + dy;
                                    if (sx < 0 || sy < 0 || sx >= static_cast<int>(w) ||
                                        sy >= static_cast<int>(h))
                                        continue;
                                    want += k[static_cast<std::size_t>(std::abs(dx))] *
                                            k[static_cast<std::size_t>(std::abs(dy))] *
                                            value[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
                                }
                            }
                            const std::size_t i = static_cast<std::size_t>(x - region.left) * 4 + c;
                            const float got = b ? a[i] + (b[i] - a[i]) * t : a[i];
                            ASSERT_NEAR(got, want, 2e-6)
                                << "pixel " << x << "," << y << " channel " << c;
                            if (want == 0.0) {
                                ASSERT_EQ(got, 0.0f);
                            }
                            lit += want > 1e-4;
                        }
                    }
                });
            EXPECT_GT(lit, 0);
        }
    }
}

}  // namespace
}  // namespace nivora::software

namespace nivora::software {
namespace {

// An effect drawn at a fractional offset is sampled bilinearly with transparent texels
// around it: the samples left of and above its first texel (negative coordinates) mix
// in transparency, the inner ones read four texels of the plane, and the edge pixels are
// weighted by the area the image covers.
TEST(PlaneSampling, FractionalOffsetsMixInTransparencyOutsideTheImage) {
    constexpr std::uint32_t w = 5, h = 4;
    std::vector<float> px(w * h * 4);
    for (std::size_t i = 0; i < w * h; ++i) {
        const float g = static_cast<float>(i) / (w * h);
        px[i * 4 + 0] = g, px[i * 4 + 1] = 1.0f - g, px[i * 4 + 2] = 0.5f * g, px[i * 4 + 3] = 1.0f;
    }
    auto canvas = create_software_canvas({1, 1});
    auto image = *canvas->create_bitmap({w, h}, PixelFormat::Float, {}, px.data(), w * 16);
    auto target = *canvas->create_bitmap({9, 8}, PixelFormat::Float, {.target = true});
    // The identity matrix: alpha 1, so the plane holds the texels exactly.
    auto same = *canvas->create_effect(ColorMatrixEffect{});
    same->set_input(0, image.get());
    ASSERT_TRUE(canvas->set_target(target.get()));
    const float ox = 1.25f, oy = 2.5f;
    canvas->begin_draw();
    canvas->clear({0, 0, 0, 0});
    canvas->draw_image(*same, {ox, oy}, Interpolation::Linear, CompositeMode::SourceOver);
    ASSERT_TRUE(canvas->end_draw());
    auto texel = [&](int x, int y, int c) -> double {
        if (x < 0 || y < 0 || x >= static_cast<int>(w) || y >= static_cast<int>(h)) return 0.0;
        return px[(static_cast<std::size_t>(y) * w + x) * 4 + c];
    };
    auto overlap = [](double lo, double hi, double a, double b) {
        return std::max(0.0, std::min(hi, b) - std::max(lo, a));
    };
    const auto& t = dynamic_cast<const SoftwareBitmap&>(*target);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 9; ++x) {
            const double cover = overlap(x, x + 1, ox, ox + w) * overlap(y, y + 1, oy, oy + h);
            const double u = x + 0.5 - ox - 0.5, v = y + 0.5 - oy - 0.5;
            const int xa = static_cast<int>(std::floor(u)), ya = static_cast<int>(std::floor(v));
            const double fx = u - xa, fy = v - ya;
            for (int c = 0; c < 4; ++c) {
                const double top =
                    texel(xa, ya, c) + (texel(xa + 1, ya, c) - texel(xa, ya, c)) * fx;
                const double bottom =
                    texel(xa, ya + 1, c) + (texel(xa + 1, ya + 1, c) - texel(xa, ya + 1, c)) * fx;
                const double want = (top + (bottom - top) * fy) * cover;
                EXPECT_NEAR(t.row_floats(y)[x * 4 + c], want, 1e-5)
                    << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace nivora::software

namespace nivora::software {
namespace {

// Copying an image replaces the target, transparent pixels included: runs of
// transparency (skipped by over and add) must still clear what was there.
TEST(EightBitFastPaths, CopyClearsUnderTransparentRuns) {
    constexpr std::uint32_t w = 11, h = 3;
    std::vector<std::uint8_t> src(w * h * 4, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = src.data() + (y * w + 9) * 4;
        p[2] = 255, p[3] = 255;  // opaque red at x = 9
    }
    auto canvas = create_software_canvas({1, 1});
    auto image = *canvas->create_bitmap({w, h}, PixelFormat::Bgra8, {}, src.data(), w * 4);
    auto target = *canvas->create_bitmap({w, h}, PixelFormat::Bgra8, {.target = true});
    ASSERT_TRUE(canvas->set_target(target.get()));
    canvas->begin_draw();
    canvas->clear({0.2f, 0.6f, 0.4f, 1.0f});
    canvas->draw_image(*image, {0, 0}, Interpolation::Linear, CompositeMode::Copy);
    ASSERT_TRUE(canvas->end_draw());
    const auto& t = dynamic_cast<const SoftwareBitmap&>(*target);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(h); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(w); ++x) {
            const std::uint8_t* d = t.row_bytes(y) + x * 4;
            const std::uint8_t* s = src.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c) EXPECT_EQ(d[c], s[c]) << "pixel " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace nivora::software
