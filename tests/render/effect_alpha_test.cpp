// The alpha-only evaluation used for masks gives exactly the alpha of the full
// evaluation, for the mask graphs in use: a value turned into visibility by a colour
// matrix and a table, and an enlarged opacity map.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/software/effect_alpha.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

struct AlphaCase {
    const char* name;
    RectI region;
};

class EffectAlpha : public ::testing::TestWithParam<AlphaCase> {};

// Every row of `region` through both ways, bit for bit.
void expect_same_alpha(const Image* image, RectI region) {
    software::FloatPlane full;
    software::evaluate(image, region, full);
    software::AlphaScratch scratch;
    std::vector<float> alpha(static_cast<std::size_t>(region.width()));
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        software::evaluate_alpha_row(image, y, region.left, region.width(), alpha.data(), scratch);
        for (std::int32_t x = region.left; x < region.right; ++x)
            ASSERT_EQ(alpha[static_cast<std::size_t>(x - region.left)], full.at(x, y)[3])
                << "at " << x << ", " << y;
    }
}

TEST_P(EffectAlpha, MatchesTheFullEvaluation) {
    const RectI region = GetParam().region;
    auto canvas = create_software_canvas({1, 1});

    // Growth times in the red channel, some pixels half covered, one fully transparent.
    constexpr std::uint32_t kW = 37, kH = 9;
    std::vector<float> times(kW * kH * 4);
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        const float a = i % 11 == 0 ? 0.0f : (i % 5 == 0 ? 0.5f : 1.0f);
        const float t = static_cast<float>((i * 37) % 101) / 100.0f;
        times[i * 4 + 0] = t * a;
        times[i * 4 + 1] = 0.3f * a;
        times[i * 4 + 2] = 0.7f * a;
        times[i * 4 + 3] = a;
    }
    auto arrival = *canvas->create_bitmap({kW, kH}, PixelFormat::Float, {}, times.data(), kW * 16);
    ColorMatrixEffect to_alpha;
    for (auto& row : to_alpha.m)
        for (float& v : row) v = 0.0f;
    to_alpha.m[0][3] = 1.0f;
    auto matrix = *canvas->create_effect(to_alpha);
    matrix->set_input(0, arrival.get());
    TableTransferEffect reveal;
    reveal.red_disable = reveal.green_disable = reveal.blue_disable = true;
    for (int i = 0; i < 1024; ++i) reveal.alpha.push_back(i < 400 ? 1.0f : (i < 410 ? 0.5f : 0.0f));
    auto table = *canvas->create_effect(reveal);
    table->set_input(0, matrix.get());
    expect_same_alpha(matrix.get(), region);
    expect_same_alpha(table.get(), region);

    // A small opacity map enlarged four times, linear and nearest.
    std::vector<std::uint8_t> cells(10 * 3);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint8_t>(i * 53 % 256);
    auto map = *canvas->create_bitmap({10, 3}, PixelFormat::A8, {}, cells.data(), 10);
    for (Interpolation mode : {Interpolation::Linear, Interpolation::Nearest}) {
        ScaleEffect enlarge;
        enlarge.scale = {4.0f, 4.0f};
        enlarge.interpolation = mode;
        auto scale = *canvas->create_effect(enlarge);
        scale->set_input(0, map.get());
        expect_same_alpha(scale.get(), region);
        // And as the mask of the visibility: the product of both alphas.
        auto masked = *canvas->create_effect(AlphaMaskEffect{});
        masked->set_input(0, table.get());
        masked->set_input(1, scale.get());
        expect_same_alpha(masked.get(), region);
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, EffectAlpha,
                         ::testing::Values(AlphaCase{"inside", RectI{2, 1, 30, 8}},
                                           AlphaCase{"over_the_edges", RectI{-5, -2, 45, 14}},
                                           AlphaCase{"outside", RectI{50, 20, 60, 22}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

// Lighting masked by an image is lit only where the mask keeps something; the result is
// still the full lighting times the mask's alpha, bit for bit.
TEST(MaskedLighting, EqualsTheFullLightingTimesTheMask) {
    auto canvas = create_software_canvas({1, 1});
    constexpr std::uint32_t kW = 23, kH = 11;
    std::vector<std::uint8_t> heights(kW * kH * 4), strokes(kW * kH * 4, 0);
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        const auto a = static_cast<std::uint8_t>((i * 97) % 256);
        for (int c = 0; c < 4; ++c) heights[i * 4 + c] = a;
        // Runs of kept pixels, gaps, and partial coverage.
        const auto m = static_cast<std::uint8_t>(i % 9 < 3 ? 0 : (i % 9 == 4 ? 128 : 255));
        for (int c = 0; c < 4; ++c) strokes[i * 4 + c] = m;
    }
    auto height = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, heights.data(), kW * 4);
    auto pattern = *canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, strokes.data(), kW * 4);
    DistantDiffuseEffect diffuse;
    diffuse.azimuth = 225.0f;
    diffuse.elevation = 50.0f;
    diffuse.surface_scale = 1.4f;
    diffuse.color = Color{0.88f, 0.92f, 0.98f, 1.0f};
    DistantSpecularEffect specular;
    specular.azimuth = 225.0f;
    specular.elevation = 50.0f;
    specular.specular_exponent = 24.0f;
    specular.surface_scale = 1.4f;
    for (const EffectParams& params : {EffectParams{diffuse}, EffectParams{specular}}) {
        auto light = *canvas->create_effect(params);
        light->set_input(0, height.get());
        auto masked = *canvas->create_effect(AlphaMaskEffect{});
        masked->set_input(0, light.get());
        masked->set_input(1, pattern.get());
        const RectI region{-2, -1, 25, 12};
        software::FloatPlane full, mask, out;
        software::evaluate(light.get(), region, full);
        software::evaluate(pattern.get(), region, mask);
        software::evaluate(masked.get(), region, out);
        for (std::int32_t y = region.top; y < region.bottom; ++y)
            for (std::int32_t x = region.left; x < region.right; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(out.at(x, y)[c], full.at(x, y)[c] * mask.at(x, y)[3])
                        << x << ", " << y << " channel " << c;
    }
}

}  // namespace
}  // namespace nivora
