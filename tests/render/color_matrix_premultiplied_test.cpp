// The colour matrix applied to premultiplied values as they are: how a tint at an
// opacity is written as a per-channel scale.
#include <gtest/gtest.h>

#include <vector>

#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(ColorMatrix, PremultipliedScaleTintsWithoutUnpremultiplying) {
    auto canvas = create_software_canvas({1, 1});
    auto target = *canvas->create_bitmap({2, 1}, PixelFormat::Float, {.target = true});
    ASSERT_TRUE(canvas->set_target(target.get()).has_value());
    // Premultiplied half-transparent white, and a transparent pixel.
    const std::vector<float> rgba = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0};
    auto source = *canvas->create_bitmap({2, 1}, PixelFormat::Float, {}, rgba.data(), 32);
    // The colour (0.55, 0.65, 0.85) at 7 %.
    auto e = *canvas->create_effect(
        ColorMatrixEffect::premultiplied_scale(0.0385f, 0.0455f, 0.0595f, 0.07f));
    e->set_input(0, source.get());
    canvas->begin_draw();
    canvas->draw_image(*e, {0, 0}, Interpolation::Nearest, CompositeMode::Copy);
    ASSERT_TRUE(canvas->end_draw().has_value());
    const auto* out = dynamic_cast<software::SoftwareBitmap*>(target.get());
    const float* p = out->row_floats(0);
    // Each premultiplied channel times its factor: straight colour (0.55, 0.65, 0.85).
    EXPECT_NEAR(p[0], 0.5f * 0.0385f, 1e-6f);
    EXPECT_NEAR(p[1], 0.5f * 0.0455f, 1e-6f);
    EXPECT_NEAR(p[2], 0.5f * 0.0595f, 1e-6f);
    EXPECT_NEAR(p[3], 0.5f * 0.07f, 1e-6f);
    EXPECT_NEAR(p[2] / p[3], 0.85f, 1e-5f);
    EXPECT_EQ(p[7], 0.0f);
}

}  // namespace
}  // namespace nivora
