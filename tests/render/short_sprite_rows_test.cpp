// Short sprite rows on a BGRA8 target are shaded and blended without a span painter;
// the general painter must give the very same bytes. A clip with a fractional edge
// sends every row of a batch through the painter (its edge column is weighted), so a
// batch drawn with and without such a clip must agree on every other pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

constexpr std::uint32_t kSize = 80;

// Three soft dots of 8 × 8 texels side by side, with an empty margin, and one cell of
// 4 × 4 texels filled to its edge.
std::vector<std::uint8_t> atlas_bytes() {
    std::vector<std::uint8_t> px(28 * 8 * 4, 0);
    for (int cell = 0; cell < 3; ++cell)
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 7; ++x) {
                const int d = std::abs(2 * x - 7) + std::abs(2 * y - 7);
                const std::uint8_t a = static_cast<std::uint8_t>(255 - 20 * d - 30 * cell);
                std::uint8_t* p = &px[(y * 28 + cell * 8 + x) * 4];
                p[0] = static_cast<std::uint8_t>(a * (cell + 1) / 3);
                p[1] = static_cast<std::uint8_t>(a / 2);
                p[2] = a;
                p[3] = a;
            }
    for (int y = 0; y < 4; ++y)
        for (int x = 24; x < 28; ++x) {
            std::uint8_t* p = &px[(y * 28 + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;  // opaque white: the over blend's copy case
        }
    return px;
}

// Sprites from a fraction of a pixel to wider than a short row, at every angle,
// partly beyond each side of the target, some axis-aligned.
std::vector<Sprite> seeded_sprites() {
    std::vector<Sprite> sprites;
    std::uint32_t seed = 90210;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto unit = [&] { return static_cast<float>(next() % 10000) / 10000.0f; };
    for (int i = 0; i < 400; ++i) {
        const float angle = i % 5 == 0 ? 0.0f : unit() * 6.2832f;
        // Mostly tiny, some long enough that a row spans more than 32 pixels.
        const float h = i % 7 == 0 ? 4.0f + unit() * 20.0f : 0.3f + unit() * 3.0f;
        const float length = i % 3 == 0 ? 0.0f : unit() * (i % 11 == 0 ? 60.0f : 8.0f);
        const std::uint32_t f = (next() % 3) * 8;
        const Matrix3x2 m{std::cos(angle),
                          std::sin(angle),
                          -std::sin(angle),
                          std::cos(angle),
                          -10.0f + unit() * (kSize + 20.0f),
                          -10.0f + unit() * (kSize + 20.0f)};
        const Color c{unit(), unit(), unit(), 0.05f + unit() * 0.95f};
        if (i % 13 == 0) {
            sprites.push_back(
                Sprite{RectF{-h, -h, h, h}, RectU{24, 0, 28, 4}, Color{1, 1, 1, 1}, m});
            continue;
        }
        sprites.push_back(Sprite{RectF{-h, -h, 0.0f, h}, RectU{f, 0, f + 4, 8}, c, m});
        if (length > 0.0f)
            sprites.push_back(Sprite{RectF{0.0f, -h, length, h}, RectU{f + 3, 0, f + 5, 8}, c, m});
        sprites.push_back(
            Sprite{RectF{length, -h, length + h, h}, RectU{f + 4, 0, f + 8, 8}, c, m});
    }
    return sprites;
}

TEST(ShortSpriteRows, SameBytesAsTheSpanPainter) {
    const std::vector<std::uint8_t> atlas = atlas_bytes();
    const std::vector<Sprite> sprites = seeded_sprites();
    // A background with colour everywhere, so that over and add both have work to do.
    std::vector<std::uint8_t> background(kSize * kSize * 4);
    for (std::uint32_t i = 0; i < kSize * kSize; ++i) {
        const std::uint8_t a = static_cast<std::uint8_t>(i * 7 % 256);
        background[i * 4 + 0] = static_cast<std::uint8_t>(a * (i % 3) / 2);
        background[i * 4 + 1] = static_cast<std::uint8_t>(a / 3);
        background[i * 4 + 2] = a;
        background[i * 4 + 3] = a;
    }
    for (PrimitiveBlend blend : {PrimitiveBlend::SourceOver, PrimitiveBlend::Add})
        for (Interpolation interpolation : {Interpolation::Linear, Interpolation::Nearest}) {
            Surface direct({kSize, kSize}, PixelFormat::Bgra8),
                painted({kSize, kSize}, PixelFormat::Bgra8);
            for (Surface* s : {&direct, &painted}) {
                ASSERT_TRUE(s->bitmap->copy_from_memory(background.data(), kSize * 4).has_value());
                auto bmp = *s->canvas->create_bitmap({28, 8}, PixelFormat::Bgra8, {}, atlas.data(),
                                                     28 * 4);
                auto batch = *s->canvas->create_sprite_batch();
                batch->add_sprites(sprites);
                s->canvas->begin_draw();
                s->canvas->set_primitive_blend(blend);
                if (s == &painted)
                    s->canvas->push_axis_aligned_clip(RectF{0.0f, 0.0f, kSize - 0.5f, kSize},
                                                      AntialiasMode::PerPrimitive);
                s->canvas->set_antialias_mode(AntialiasMode::Aliased);
                s->canvas->draw_sprites(*batch, 0, batch->sprite_count(), *bmp, interpolation);
                if (s == &painted) s->canvas->pop_axis_aligned_clip();
                ASSERT_TRUE(s->canvas->end_draw().has_value());
            }
            int changed = 0;
            for (std::uint32_t y = 0; y < kSize; ++y)
                for (std::uint32_t x = 0; x + 1 < kSize; ++x) {
                    const std::uint8_t* a = direct.target->row_bytes(y) + x * 4;
                    const std::uint8_t* b = painted.target->row_bytes(y) + x * 4;
                    changed += std::memcmp(a, &background[(y * kSize + x) * 4], 4) != 0;
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(a[c], b[c]) << "at " << x << "," << y << " channel " << c
                                              << " blend " << static_cast<int>(blend);
                }
            EXPECT_GT(changed, 1500);
        }
}

}  // namespace
}  // namespace nivora
