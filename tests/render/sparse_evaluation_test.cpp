// Point-wise effect graphs are evaluated in strips of rows and their masks only where
// the masked source has content: the pixels must be those of a plain evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/software/bitmap.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(SparseEvaluation, MaskedRevealMatchesThePixelRule) {
    constexpr std::uint32_t w = 150, h = 77;  // taller than a strip, with a partial last one
    auto canvas = create_software_canvas({1, 1});
    // Source: opaque white in two short runs per row far apart, and one lone pixel.
    std::vector<float> src(static_cast<std::size_t>(w) * h * 4, 0.0f);
    // Arrival: red = a per-pixel time.
    std::vector<float> arrival(static_cast<std::size_t>(w) * h * 4, 1.0f);
    auto has_content = [&](std::uint32_t x, std::uint32_t y) {
        return (x >= 3 && x < 9) || (x >= 120 && x < 126) || (x == 70 && y == 40);
    };
    auto time_at = [](std::uint32_t x, std::uint32_t y) {
        return static_cast<float>((x * 7 + y * 13) % 100) / 100.0f;
    };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float* s = &src[(static_cast<std::size_t>(y) * w + x) * 4];
            if (has_content(x, y)) s[0] = s[1] = s[2] = s[3] = 0.5f;
            arrival[(static_cast<std::size_t>(y) * w + x) * 4] = time_at(x, y);
        }
    }
    auto source = *canvas->create_bitmap({w, h}, PixelFormat::Float, {}, src.data(), w * 16);
    auto times = *canvas->create_bitmap({w, h}, PixelFormat::Float, {}, arrival.data(), w * 16);

    ColorMatrixEffect to_alpha;
    for (auto& row : to_alpha.m)
        for (float& v : row) v = 0.0f;
    to_alpha.m[0][3] = 1.0f;
    auto matrix = *canvas->create_effect(to_alpha);
    matrix->set_input(0, times.get());
    TableTransferEffect step;
    step.red_disable = step.green_disable = step.blue_disable = true;
    step.alpha = {1.0f, 1.0f, 0.0f, 0.0f};  // shown up to t = 1/3, hidden from 2/3
    auto table = *canvas->create_effect(step);
    table->set_input(0, matrix.get());
    auto mask = *canvas->create_effect(AlphaMaskEffect{});
    mask->set_input(0, source.get());
    mask->set_input(1, table.get());

    auto target = *canvas->create_bitmap({w, h}, PixelFormat::Float, {.target = true});
    ASSERT_TRUE(canvas->set_target(target.get()).has_value());
    canvas->begin_draw();
    canvas->draw_image(*mask, {0, 0}, Interpolation::Nearest, CompositeMode::Copy);
    ASSERT_TRUE(canvas->end_draw().has_value());
    const auto* out = dynamic_cast<software::SoftwareBitmap*>(target.get());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float t = time_at(x, y);
            // The table between its entries: 1 up to 1/3, falling linearly to 0 at 2/3.
            const float visible = std::clamp(2.0f - 3.0f * t, 0.0f, 1.0f);
            const float expect = has_content(x, y) ? 0.5f * visible : 0.0f;
            ASSERT_NEAR(out->row_floats(static_cast<std::int32_t>(y))[x * 4 + 3], expect, 1e-5f)
                << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace nivora
