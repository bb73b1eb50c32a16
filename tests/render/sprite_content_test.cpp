// Sprites of an atlas whose cells have empty margins: the pixels that can only sample
// transparent texels are left out, which must not change a single byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

// Three cells of 8 × 8 texels side by side, each a soft blob with a two-texel margin.
std::vector<std::uint8_t> atlas_bytes() {
    // Zero-filled, so every texel outside the 4 × 4 blob in rows and columns 2 to 5 of each cell
    // stays transparent, which forms the empty margins.
    std::vector<std::uint8_t> px(24 * 8 * 4, 0);
    for (int cell = 0; cell < 3; ++cell)
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x) {
                const std::uint8_t a = static_cast<std::uint8_t>(90 + 40 * cell + 10 * (x + y));
                std::uint8_t* p = &px[(y * 24 + cell * 8 + x) * 4];
                // All four bytes are equal, a grey whose colour never exceeds its alpha.
                p[0] = p[1] = p[2] = p[3] = a;
            }
    return px;
}

TEST(SpriteContent, LeavingOutTheEmptyMarginsChangesNoByte) {
    constexpr std::uint32_t kSide = 96;
    const std::vector<std::uint8_t> atlas = atlas_bytes();
    std::vector<Sprite> sprites;
    std::uint32_t seed = 4242;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    // Each of the 300 capsules is a left cap from texel columns f to f + 4, a middle stretch from
    // f + 3 to f + 5 and a right cap from f + 4 to f + 8, with edges shared at x = 0 and x =
    // length.
    for (int i = 0; i < 300; ++i) {
        const float angle = static_cast<float>(next() % 6283) / 1000.0f;
        const float h = 0.8f + static_cast<float>(next() % 900) / 100.0f;
        // The length can be zero, which gives a middle sprite with no width.
        const float length = static_cast<float>(next() % 1500) / 100.0f;
        // The cell offset is 0, 8 or 16 texels.
        const std::uint32_t f = (next() % 3) * 8;
        const Matrix3x2 m{std::cos(angle),
                          std::sin(angle),
                          -std::sin(angle),
                          std::cos(angle),
                          static_cast<float>(next() % 9000) / 100.0f,
                          static_cast<float>(next() % 9000) / 100.0f};
        const Color c{static_cast<float>(next() % 100) / 100.0f, 0.7f, 0.4f,
                      0.2f + static_cast<float>(next() % 80) / 100.0f};
        sprites.push_back(Sprite{RectF{-h, -h, 0.0f, h}, RectU{f, 0, f + 4, 8}, c, m});
        sprites.push_back(Sprite{RectF{0.0f, -h, length, h}, RectU{f + 3, 0, f + 5, 8}, c, m});
        sprites.push_back(
            Sprite{RectF{length, -h, length + h, h}, RectU{f + 4, 0, f + 8, 8}, c, m});
    }
    for (Interpolation interpolation : {Interpolation::Linear, Interpolation::Nearest}) {
        // The same atlas as a drawing target is taken as it is, margins and all.
        Surface cut({kSide, kSide}, PixelFormat::Bgra8), whole({kSide, kSide}, PixelFormat::Bgra8);
        for (Surface* s : {&cut, &whole}) {
            // The target flag is the only difference between the two surfaces, so any byte that
            // differs comes from leaving out margins.
            auto bmp = *s->canvas->create_bitmap({24, 8}, PixelFormat::Bgra8,
                                                 {.target = s == &whole}, atlas.data(), 24 * 4);
            auto batch = *s->canvas->create_sprite_batch();
            batch->add_sprites(sprites);
            s->canvas->begin_draw();
            s->canvas->set_antialias_mode(AntialiasMode::Aliased);
            s->canvas->draw_sprites(*batch, 0, batch->sprite_count(), *bmp, interpolation);
            ASSERT_TRUE(s->canvas->end_draw().has_value());
        }
        int lit = 0;
        for (std::uint32_t y = 0; y < kSide; ++y)
            for (std::uint32_t x = 0; x < kSide; ++x) {
                // Counts pixels the reference actually lit; more than 2000 of the 9216 ensures the
                // equality is not between two nearly blank images.
                lit += whole.target->row_bytes(y)[x * 4 + 3] != 0;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(cut.target->row_bytes(y)[x * 4 + c],
                              whole.target->row_bytes(y)[x * 4 + c])
                        << "at " << x << "," << y << " channel " << c;
            }
        EXPECT_GT(lit, 2000);
    }
}

}  // namespace
}  // namespace nivora
