// Aliased sprites are drawn by pixel centres; sprites that share an edge (a streak and
// the half-dots at its ends) must meet without a gap and without a pixel drawn twice,
// at any angle and however short the streak.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/pi.h"
#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

TEST(SpriteSeams, ACapsuleCoversEachPixelOnceAtAnyAngleAndLength) {
    constexpr std::uint32_t kSide = 48;
    for (float degrees : {0.0f, 17.0f, 33.3f, 45.0f, 61.0f, 90.0f, 148.0f, 211.5f}) {
        for (float length : {0.3f, 0.7f, 1.0f, 2.6f, 9.0f}) {
            Surface s({kSide, kSide}, PixelFormat::Bgra8);
            const std::uint8_t white[4] = {255, 255, 255, 255};
            auto bmp = *s.canvas->create_bitmap({1, 1}, PixelFormat::Bgra8, {}, white, 4);
            const float rad = degrees * kPi / 180.0f;
            const float ux = std::cos(rad), uy = std::sin(rad);
            const Matrix3x2 m{ux, uy, -uy, ux, 20.37f, 23.81f};
            const float h = 3.3f;
            const Color half{1.0f, 1.0f, 1.0f, 0.5f};
            const std::vector<Sprite> sprites = {
                Sprite{RectF{-h, -h, 0.0f, h}, RectU{0, 0, 1, 1}, half, m},
                Sprite{RectF{0.0f, -h, length, h}, RectU{0, 0, 1, 1}, half, m},
                Sprite{RectF{length, -h, length + h, h}, RectU{0, 0, 1, 1}, half, m}};
            auto batch = *s.canvas->create_sprite_batch();
            batch->add_sprites(sprites);
            s.canvas->begin_draw();
            s.canvas->set_antialias_mode(AntialiasMode::Aliased);
            s.canvas->draw_sprites(*batch, 0, 3, *bmp, Interpolation::Nearest);
            ASSERT_TRUE(s.canvas->end_draw().has_value());
            for (std::uint32_t y = 0; y < kSide; ++y)
                for (std::uint32_t x = 0; x < kSide; ++x) {
                    // The pixel centre in the capsule's own frame.
                    const float px = x + 0.5f - m.dx, py = y + 0.5f - m.dy;
                    const float u = px * ux + py * uy, w = -px * uy + py * ux;
                    const bool in =
                        u > -h + 1e-3f && u < length + h - 1e-3f && std::fabs(w) < h - 1e-3f;
                    const bool out =
                        u < -h - 1e-3f || u > length + h + 1e-3f || std::fabs(w) > h + 1e-3f;
                    const float a = s.alpha(x, y);
                    if (in) {
                        EXPECT_NEAR(a, 0.5f, 1.0f / 255.0f)
                            << degrees << "° " << length << " at " << x << "," << y;
                    }
                    if (out) {
                        EXPECT_EQ(a, 0.0f) << degrees << "° " << length << " at " << x << "," << y;
                    }
                }
        }
    }
}

}  // namespace
}  // namespace nivora
