// Effects handed over row by row (what draw_image uses for whole-pixel draws) give the
// same values, bit for bit, as the same effects evaluated into a plane: a blur of a
// bitmap, and a colour matrix over a blur and over a bitmap.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/rng.h"
#include "render/software/effects.h"
#include "render/software/software_canvas.h"

namespace nivora::software {
namespace {

std::unique_ptr<Bitmap> speckled(Canvas& canvas, SizeU size) {
    XorShift64 rng(0x1234567);
    std::vector<std::uint8_t> px(size.width * size.height * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const auto a = static_cast<std::uint8_t>(rng.next() % 4 == 0 ? rng.next() & 0xFF : 0);
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(rng.next() % (a + 1u));
        px[i + 3] = a;
    }
    return *canvas.create_bitmap(size, PixelFormat::Bgra8, {}, px.data(), size.width * 4);
}

void expect_same_rows(const Image& image, RectI region) {
    FloatPlane plane;
    evaluate(&image, region, plane);
    std::int32_t rows = 0;
    evaluate_rows(&image, region, [&](std::int32_t y, const float* a, const float* b, float t) {
        ++rows;
        for (std::int32_t i = 0; i < region.width() * 4; ++i) {
            const float v = b ? a[i] + (b[i] - a[i]) * t : a[i];
            ASSERT_EQ(v, plane.row(y)[i]) << "row " << y << " value " << i;
        }
    });
    EXPECT_EQ(rows, region.height());
}

TEST(StreamedRows, MatchTheWholePlane) {
    auto canvas = create_software_canvas({1, 1});
    auto bitmap = speckled(*canvas, {97, 61});
    const RectI regions[] = {{0, 0, 97, 61}, {-20, -15, 120, 80}, {30, 10, 50, 40}};
    for (float sigma : {1.5f, 4.0f, 5.5f, 16.0f}) {
        auto blur = *canvas->create_effect(GaussianBlurEffect{sigma});
        blur->set_input(0, bitmap.get());
        auto halve = *canvas->create_effect(ColorMatrixEffect::scale(0.5f, 0.5f, 0.5f, 0.5f));
        halve->set_input(0, blur.get());
        for (const RectI& r : regions) {
            SCOPED_TRACE(sigma);
            expect_same_rows(*blur, r);
            expect_same_rows(*halve, r);
        }
    }
    ColorMatrixEffect decay = ColorMatrixEffect::scale(0.88f, 0.88f, 0.88f, 0.88f);
    for (float& offset : decay.m[4]) offset = -0.012f;
    decay.clamp_output = true;
    auto matrix = *canvas->create_effect(decay);
    matrix->set_input(0, bitmap.get());
    for (const RectI& r : regions) {
        expect_same_rows(*matrix, r);
        expect_same_rows(*bitmap, r);
    }
}

}  // namespace
}  // namespace nivora::software
