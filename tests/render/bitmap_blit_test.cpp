// Bitmaps drawn one texel per pixel at whole-pixel places (a cached picture put back, a
// tile of a layer) take a shortcut through the row blender; it must give what the
// blend rules give, and leave everything else to the general path.
#include <gtest/gtest.h>

#include <cstring>

#include "render/software/draw_paths.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora {
namespace {

using software::DrawPath;
using testing::Surface;

// A 8 × 8 bitmap: texel (x, y) premultiplied BGRA with alpha 255 on the left half and
// 128 on the right, colours that differ per texel.
std::vector<std::uint8_t> texels() {
    std::vector<std::uint8_t> px(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t a = x < 4 ? 255 : 128;
            std::uint8_t* p = &px[(y * 8 + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 20 + 10) * a / 255);  // b
            p[1] = static_cast<std::uint8_t>((y * 25 + 5) * a / 255);   // g
            p[2] = static_cast<std::uint8_t>(100 * a / 255);            // r
            p[3] = a;
        }
    return px;
}

TEST(BitmapBlit, WholePixelDrawsFollowTheBlendRules) {
    const std::vector<std::uint8_t> px = texels();
    const Color under{0.2f, 0.4f, 0.6f, 1.0f};
    struct Case {
        PrimitiveBlend blend;
        float opacity;
        Matrix3x2 transform;
    } cases[] = {
        {PrimitiveBlend::SourceOver, 1.0f, Matrix3x2::identity()},
        {PrimitiveBlend::SourceOver, 0.5f, Matrix3x2::translation(3, 2)},
        {PrimitiveBlend::Add, 0.25f, Matrix3x2::identity()},
        // A scale and its inverse in the destination rectangle still land texel on pixel.
        {PrimitiveBlend::SourceOver, 0.8f, Matrix3x2::scale(2, 2)},
    };
    for (const Case& c : cases) {
        Surface s({32, 32}, PixelFormat::Bgra8);
        auto bitmap = s.canvas->create_bitmap({8, 8}, PixelFormat::Bgra8, {}, px.data(), 32);
        ASSERT_TRUE(bitmap.has_value());
        const float k = c.transform.m11;
        s.canvas->begin_draw();
        s.canvas->clear(under);
        s.canvas->set_transform(c.transform);
        s.canvas->set_primitive_blend(c.blend);
        // Source texels (2, 1)..(8, 7) to device pixels (4, 6)..(10, 12).
        const RectF dst{4.0f / k, 6.0f / k, 10.0f / k, 12.0f / k};
        s.canvas->draw_bitmap(**bitmap, dst, c.opacity, Interpolation::Linear, RectF{2, 1, 8, 7});
        ASSERT_TRUE(s.canvas->end_draw().has_value());
        const float tx = c.transform.dx, ty = c.transform.dy;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const auto got = s.at(x, y);
                const int sx = x - static_cast<int>(tx) - 4 + 2,
                          sy = y - static_cast<int>(ty) - 6 + 1;
                float want[4] = {under.r, under.g, under.b, 1.0f};
                if (sx >= 2 && sx < 8 && sy >= 1 && sy < 7) {
                    const std::uint8_t* t = &px[(sy * 8 + sx) * 4];
                    const float src[4] = {t[2] / 255.0f * c.opacity, t[1] / 255.0f * c.opacity,
                                          t[0] / 255.0f * c.opacity, t[3] / 255.0f * c.opacity};
                    for (int i = 0; i < 4; ++i)
                        want[i] = c.blend == PrimitiveBlend::Add
                                      ? std::min(want[i] + src[i], 1.0f)
                                      : src[i] + want[i] * (1.0f - src[3]);
                }
                for (int i = 0; i < 4; ++i)
                    ASSERT_NEAR(got[i], want[i], 1.0f / 255.0f)
                        << "case " << (&c - cases) << " pixel " << x << "," << y << " channel "
                        << i;
            }
    }
}

TEST(BitmapBlit, OntoTransparentPixelsTheBytesAreThoseOfTheRowBlender) {
    // Onto pixels that hold nothing the texels are written as bytes without blending.
    // The same draw onto a target holding one pixel in the way takes the row blender;
    // every other pixel must come out byte for byte the same. The texels run through
    // every byte value in each channel (whatever their alpha), one row is empty, and the
    // width is no multiple of four.
    constexpr int kW = 67, kH = 8, kX = 5, kY = 2;
    std::vector<std::uint8_t> px(kW * kH * 4);
    for (int i = 0; i < kW * kH; ++i) {
        const bool empty_row = i / kW == 3;
        px[i * 4 + 0] = static_cast<std::uint8_t>(empty_row ? 0 : i);
        px[i * 4 + 1] = static_cast<std::uint8_t>(empty_row ? 0 : i * 7 + 3);
        px[i * 4 + 2] = static_cast<std::uint8_t>(empty_row ? 0 : i * 13 + 5);
        px[i * 4 + 3] = static_cast<std::uint8_t>(empty_row ? 0 : i * 31 + 11);
    }
    const std::uint8_t in_the_way[4] = {1, 2, 3, 4};
    const int wx = kX + kW - 1, wy = kY + kH - 1;  // its last pixel
    for (PrimitiveBlend blend : {PrimitiveBlend::SourceOver, PrimitiveBlend::Add})
        for (float opacity : {1.0f, 0.5f, 0.3f, 0.999f, 0.0123f}) {
            SCOPED_TRACE(::testing::Message()
                         << "add " << (blend == PrimitiveBlend::Add) << " opacity " << opacity);
            Surface fast({80, 12}, PixelFormat::Bgra8), plain({80, 12}, PixelFormat::Bgra8);
            std::memcpy(plain.target->write_bytes(wy, wx, 1), in_the_way, 4);
            for (Surface* s : {&fast, &plain}) {
                auto bitmap =
                    s->canvas->create_bitmap({kW, kH}, PixelFormat::Bgra8, {}, px.data(), kW * 4);
                ASSERT_TRUE(bitmap.has_value());
                s->canvas->begin_draw();
                s->canvas->set_primitive_blend(blend);
                s->canvas->draw_bitmap(**bitmap, {kX, kY, kX + kW, kY + kH}, opacity,
                                       Interpolation::Linear, std::nullopt);
                ASSERT_TRUE(s->canvas->end_draw().has_value());
            }
            EXPECT_EQ((*software_draw_paths(*fast.canvas))[DrawPath::BitmapOntoTransparent], 1u);
            EXPECT_EQ((*software_draw_paths(*plain.canvas))[DrawPath::BitmapTexelAligned], 1u);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 80; ++x) {
                    if (x == wx && y == wy) continue;
                    const std::uint8_t* f = fast.target->row_bytes(y) + x * 4;
                    const std::uint8_t* p = plain.target->row_bytes(y) + x * 4;
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(f[c], p[c]) << "pixel " << x << "," << y << " byte " << c;
                }
        }
}

TEST(BitmapBlit, ClampedAndFractionalDrawsStillSampleTheSource) {
    // A destination larger than the source region: the edge texels repeat (clamping),
    // exactly as the general path does it.
    const std::vector<std::uint8_t> px = texels();
    Surface s({16, 16}, PixelFormat::Bgra8);
    auto bitmap = s.canvas->create_bitmap({8, 8}, PixelFormat::Bgra8, {}, px.data(), 32);
    ASSERT_TRUE(bitmap.has_value());
    s.canvas->begin_draw();
    s.canvas->clear({0, 0, 0, 0});
    s.canvas->draw_bitmap(**bitmap, {0, 0, 8, 8}, 1.0f, Interpolation::Nearest, RectF{0, 0, 8, 8});
    // Half a pixel off: the general path blends neighbouring texels.
    s.canvas->draw_bitmap(**bitmap, {8.5f, 8, 16.5f, 16}, 1.0f, Interpolation::Linear);
    ASSERT_TRUE(s.canvas->end_draw().has_value());
    EXPECT_NEAR(s.at(3, 3)[2], (3 * 20 + 10) / 255.0f, 1.0f / 255.0f);
    // Pixel 12 (centre 12.5) samples source x 4.0: half way between texels 3 and 4.
    const float b3 = (3 * 20 + 10) / 255.0f, b4 = (4 * 20 + 10) * 128 / 255 / 255.0f;
    EXPECT_NEAR(s.at(12, 10)[2], 0.5f * (b3 + b4), 2.0f / 255.0f);
}

}  // namespace
}  // namespace nivora
