// A float bitmap read through a colour matrix and a table keeps, per pixel, the table
// interval its value falls in, and takes a table's value without reading the pixel where
// the table is constant. Whatever was drawn into the bitmap since, and whatever the
// table, the alpha must be bit for bit that of a full evaluation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "render/software/effect_alpha.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora {
namespace {

// Wider than three segments of 32 pixels with a partial one at the right.
constexpr std::uint32_t kW = 97, kH = 23;

// 1 up to `p − 0.01`, 0 from `p + 0.01`, falling linearly between (entries v = i ÷ (n − 1)).
std::vector<float> step_table(float p, std::size_t n) {
    std::vector<float> t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(n - 1);
        t[i] = std::clamp((p + 0.01f - v) / 0.02f, 0.0f, 1.0f);
    }
    return t;
}

void expect_same_alpha(const Image* image) {
    const RectI region{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
    software::FloatPlane full;
    software::evaluate(image, region, full);
    software::AlphaScratch scratch;
    std::vector<float> alpha(kW);
    // Whole rows and a run starting inside a segment.
    for (const auto& [x0, n] : {std::pair{0, static_cast<std::int32_t>(kW)}, std::pair{37, 41}}) {
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y) {
            software::evaluate_alpha_row(image, y, x0, n, alpha.data(), scratch);
            for (std::int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(alpha[static_cast<std::size_t>(i)]),
                          std::bit_cast<std::uint32_t>(full.at(x0 + i, y)[3]))
                    << "at " << x0 + i << ", " << y << ": " << alpha[static_cast<std::size_t>(i)]
                    << " against " << full.at(x0 + i, y)[3];
            }
        }
    }
}

// The pixels handed over for a narrow table: each once, all those of `region` whose full
// evaluation has an alpha other than +0, with that alpha, and no others.
void expect_shown_pixels(const Image* image, RectI region) {
    const RectI all{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
    software::FloatPlane full;
    software::evaluate(image, all, full);
    std::vector<int> seen(static_cast<std::size_t>(kW) * kH, 0);
    const bool listed = software::indexed_shown_pixels(
        image, region, [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* alpha) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t x = x0 + i;
                ++seen[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
                EXPECT_EQ(std::bit_cast<std::uint32_t>(alpha[i]),
                          std::bit_cast<std::uint32_t>(full.at(x, y)[3]))
                    << "at " << x << ", " << y;
            }
        });
    ASSERT_TRUE(listed) << "a narrow table visits its pixels";
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); ++x) {
            const bool inside =
                x >= region.left && x < region.right && y >= region.top && y < region.bottom;
            const bool shown = std::bit_cast<std::uint32_t>(full.at(x, y)[3]) != 0;
            ASSERT_EQ(seen[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)],
                      inside && shown ? 1 : 0)
                << "at " << x << ", " << y;
        }
    }
}

// An 8-bit bitmap masked by the table, handed over as bytes where the mask is exactly 1
// and as alphas where it lies between: each pixel as the full evaluation says, once.
void expect_masked_bytes(const Image* mask, const Bitmap& source_bitmap) {
    const auto& source = dynamic_cast<const software::SoftwareBitmap&>(source_bitmap);
    const RectI all{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)};
    software::FloatPlane full;
    software::evaluate(mask, all, full);
    std::vector<int> whole(static_cast<std::size_t>(kW) * kH, 0), partial(whole.size(), 0);
    const bool listed = software::indexed_masked_bytes(
        mask, source, all,
        [&](std::int32_t y, std::int32_t x0, std::int32_t n, const std::uint8_t* bgra) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t x = x0 + i;
                const std::uint8_t* want = source.row_bytes(y) + static_cast<std::size_t>(x) * 4;
                const bool one = full.at(x, y)[3] == 1.0f;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(bgra[i * 4 + c], one ? want[c] : 0) << "at " << x << ", " << y;
                whole[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)] += one;
            }
        },
        [&](std::int32_t y, std::int32_t x0, std::int32_t n, const float* alpha) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t x = x0 + i;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(alpha[i]),
                          std::bit_cast<std::uint32_t>(full.at(x, y)[3]))
                    << "at " << x << ", " << y;
                ++partial[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
            }
        });
    ASSERT_TRUE(listed);
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(kW); ++x) {
            const float a = full.at(x, y)[3];
            const std::size_t i = static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x);
            ASSERT_EQ(whole[i], a == 1.0f ? 1 : 0) << "at " << x << ", " << y;
            ASSERT_EQ(partial[i], a != 1.0f && std::bit_cast<std::uint32_t>(a) != 0 ? 1 : 0)
                << "at " << x << ", " << y;
        }
    }
}

// Non-zero only for values within 0.005 of p: a narrow growth front.
std::vector<float> band_table(float p) {
    std::vector<float> t(1024, 0.0f);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const float v = static_cast<float>(i) / 1023.0f;
        if (std::fabs(v - p) < 0.005f) t[i] = 1.0f - std::fabs(v - p) / 0.005f;
    }
    return t;
}

TEST(IntervalIndex, EqualsTheFullEvaluationAsTheBitmapAndTablesChange) {
    auto canvas = create_software_canvas({1, 1});
    // Arrival-like times: mostly opaque grey values, with the odd cases the index must
    // not get wrong: NaN, values outside [0, 1], exactly 1, half and zero alpha.
    std::mt19937 rng(0x1DE5);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> px(static_cast<std::size_t>(kW) * kH * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const float v = uniform(rng);
        px[i] = px[i + 1] = px[i + 2] = v;
        px[i + 3] = 1.0f;
    }
    auto set = [&](std::uint32_t x, std::uint32_t y, float r, float a) {
        float* p = &px[(static_cast<std::size_t>(y) * kW + x) * 4];
        p[0] = p[1] = p[2] = r;
        p[3] = a;
    };
    set(5, 2, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    set(6, 2, -0.25f, 1.0f);
    set(7, 2, 1.75f, 1.0f);
    set(8, 2, 1.0f, 1.0f);
    set(9, 2, 0.2f, 0.5f);
    set(10, 2, 0.0f, 0.0f);
    set(96, 22, 0.5f, 1.0f);
    auto arrival =
        *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {.target = true}, px.data(), kW * 16);

    const ColorMatrixEffect to_alpha = testing::red_to_alpha();
    auto matrix = *canvas->create_effect(to_alpha);
    matrix->set_input(0, arrival.get());
    TableTransferEffect table_params;
    table_params.red_disable = table_params.green_disable = table_params.blue_disable = true;
    auto table = *canvas->create_effect(table_params);
    table->set_input(0, matrix.get());
    auto set_table = [&](std::vector<float> entries, bool clamp = false) {
        TableTransferEffect t = table_params;
        t.alpha = std::move(entries);
        t.clamp_output = clamp;
        ASSERT_TRUE(table->set_params(t).has_value());
    };

    // What the mask shows: an 8-bit picture with transparent, faint and opaque pixels.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0
                                                 : rng() % 2    ? 255
                                                                : rng() % 256);
        for (int c = 0; c < 3; ++c) picture[i + c] = static_cast<std::uint8_t>(rng() % (a + 1u));
        picture[i + 3] = a;
    }
    auto source = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, picture.data(), kW * 4);

    // Growth: the tables move on while strokes land (a minimum blend, as arrival times
    // are drawn), a picture is drawn over part of the bitmap and a rectangle is copied in.
    const Brush early = Brush::solid(Color{0.05f, 0.05f, 0.05f, 1.0f});
    for (int k = 0; k <= 10; ++k) {
        const float p = 0.1f * static_cast<float>(k);
        set_table(step_table(p, 1024));
        SCOPED_TRACE(k);
        expect_same_alpha(table.get());
        expect_masked_bytes(table.get(), *source);
        if (::testing::Test::HasFatalFailure()) return;
        set_table(band_table(p));
        expect_shown_pixels(
            table.get(), RectI{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)});
        expect_shown_pixels(table.get(), RectI{10, 2, 90, 21});
        if (::testing::Test::HasFatalFailure()) return;

        ASSERT_TRUE(canvas->set_target(arrival.get()).has_value());
        canvas->begin_draw();
        canvas->set_primitive_blend(PrimitiveBlend::Min);
        const float y = static_cast<float>(2 * k + 1);
        canvas->draw_line({3.0f, y}, {90.0f, y + 0.5f}, early, 2.0f);
        canvas->set_primitive_blend(PrimitiveBlend::SourceOver);
        if (k == 4) {
            auto patch = *canvas->create_bitmap({8, 8}, PixelFormat::Float, {}, px.data(), kW * 16);
            canvas->draw_image(*patch, {40.0f, 10.0f}, Interpolation::Nearest, CompositeMode::Copy);
        }
        ASSERT_TRUE(canvas->end_draw().has_value());
        if (k == 7) {
            const std::vector<float> late(16 * 4, 0.9f);
            ASSERT_TRUE(
                arrival->copy_from_memory(late.data(), 16 * 16, RectU{60, 5, 76, 6}).has_value());
        }
    }
    // A pixel that leaves the front's band and comes back is visited once, also when the
    // band's pixels were not visited while it was away.
    for (const float v : {0.5f, 0.8f, 0.5f}) {
        set_table(band_table(v));
        const float back[4] = {v, v, v, 1.0f};
        ASSERT_TRUE(arrival->copy_from_memory(back, 16, RectU{50, 12, 51, 13}).has_value());
        expect_shown_pixels(
            table.get(), RectI{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)});
        if (::testing::Test::HasFatalFailure()) return;
    }
    // A NaN value takes the table's last entry: shown by a band at the end of growth.
    const float nan[4] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(arrival->copy_from_memory(nan, 16, RectU{90, 20, 91, 21}).has_value());
    set_table(band_table(1.0f));
    expect_shown_pixels(table.get(),
                        RectI{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)});
    if (::testing::Test::HasFatalFailure()) return;
    // Another table size, a clamped table with constant runs of values other than 0 and
    // 1, and another matrix on the same bitmap.
    set_table(step_table(0.5f, 256));
    expect_same_alpha(table.get());
    std::vector<float> stairs(1024);
    for (std::size_t i = 0; i < stairs.size(); ++i)
        stairs[i] = i < 300 ? 1.5f : i < 700 ? 0.5f : -0.0f;
    set_table(stairs, true);
    expect_same_alpha(table.get());
    expect_masked_bytes(table.get(), *source);
    ColorMatrixEffect green = to_alpha;
    green.m[0][3] = 0.0f;
    green.m[1][3] = 0.8f;
    green.m[4][3] = 0.1f;
    ASSERT_TRUE(matrix->set_params(green).has_value());
    set_table(step_table(0.4f, 1024));
    expect_same_alpha(table.get());
}

// Drawn over or added onto an 8-bit target, the masked 8-bit picture (bytes where the
// mask is 1, floats elsewhere) gives the bytes of its full evaluation drawn the same way.
TEST(IntervalIndex, AMaskedPictureBlendsAsItsFullEvaluation) {
    auto canvas = create_software_canvas({1, 1});
    std::mt19937 rng(0xB1E0);
    std::vector<float> times(static_cast<std::size_t>(kW) * kH * 4);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kW) * kH * 4), under(picture.size());
    for (std::size_t i = 0; i < times.size(); i += 4) {
        times[i] = times[i + 1] = times[i + 2] = static_cast<float>(rng() % 1000) / 999.0f;
        times[i + 3] = 1.0f;
        const auto a = static_cast<std::uint8_t>(rng() % 3 == 0 ? 255 : rng() % 256);
        for (int c = 0; c < 3; ++c) picture[i + c] = static_cast<std::uint8_t>(rng() % (a + 1u));
        picture[i + 3] = a;
        const auto b = static_cast<std::uint8_t>(rng() % 256);
        for (int c = 0; c < 3; ++c) under[i + c] = static_cast<std::uint8_t>(rng() % (b + 1u));
        under[i + 3] = b;
    }
    // A row that shows one opaque pixel alone, at its far end.
    for (std::uint32_t x = 0; x < kW; ++x) times[(3 * kW + x) * 4] = x == kW - 1 ? 0.0f : 1.0f;
    picture[(3 * kW + kW - 1) * 4 + 3] = 255;
    auto arrival = *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {}, times.data(), kW * 16);
    auto source = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, picture.data(), kW * 4);
    const ColorMatrixEffect to_alpha = testing::red_to_alpha();
    auto matrix = *canvas->create_effect(to_alpha);
    matrix->set_input(0, arrival.get());
    TableTransferEffect t;
    t.red_disable = t.green_disable = t.blue_disable = true;
    t.alpha = step_table(0.5f, 1024);
    auto table = *canvas->create_effect(t);
    table->set_input(0, matrix.get());
    auto masked = *canvas->create_effect(AlphaMaskEffect{});
    masked->set_input(0, source.get());
    masked->set_input(1, table.get());

    // The masked picture as floats, in a float bitmap of its own.
    software::FloatPlane full;
    software::evaluate(masked.get(),
                       RectI{0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)},
                       full);
    auto reference =
        *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {}, full.px.data(), kW * 16);

    const std::vector<float> under_floats = testing::floats_of_bytes(under);
    for (const PixelFormat format : {PixelFormat::Bgra8, PixelFormat::Float}) {
        for (const CompositeMode mode : {CompositeMode::SourceOver, CompositeMode::Plus}) {
            // In place, and moved and clipped.
            auto draw = [&](const Image& image) {
                auto target = format == PixelFormat::Bgra8
                                  ? *canvas->create_bitmap({kW, kH}, format, {.target = true},
                                                           under.data(), kW * 4)
                                  : *canvas->create_bitmap({kW, kH}, format, {.target = true},
                                                           under_floats.data(), kW * 16);
                EXPECT_TRUE(canvas->set_target(target.get()).has_value());
                canvas->begin_draw();
                canvas->draw_image(image, {0, 0}, Interpolation::Nearest, mode);
                canvas->push_axis_aligned_clip(RectF{10, 2, 80, 20}, AntialiasMode::Aliased);
                canvas->draw_image(image, {-9, 5}, Interpolation::Nearest, mode);
                canvas->pop_axis_aligned_clip();
                EXPECT_TRUE(canvas->end_draw().has_value());
                return target->read_back()->bytes;
            };
            EXPECT_EQ(draw(*masked), draw(*reference))
                << static_cast<int>(format) << " " << static_cast<int>(mode);
        }
    }
}

}  // namespace
}  // namespace nivora
