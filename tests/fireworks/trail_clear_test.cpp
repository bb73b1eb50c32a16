// The trail bitmap that receives a frame still holds the image of two frames ago: all of
// it outside the part that the decay copies must be cleared, to the last pixel row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fireworks/fireworksdraw.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(FireworksTrails, NothingOfAnOlderFrameSurvivesOutsideTheDecayedPart) {
    constexpr std::uint32_t kWidth = 160, kHeight = 120;
    const RectF boxes[] = {RectF{40.4f, 30.6f, 79.5f, 70.2f}, RectF{0.0f, 0.0f, 30.0f, 20.0f},
                           RectF{-5.0f, 50.0f, 200.0f, 60.5f}, RectF{}};
    for (const RectF& box : boxes) {
        auto canvas = create_software_canvas({kWidth, kHeight});
        FireworksPainter painter = *create_fireworks_painter(*canvas, 1.0f);
        // Two frames ago: light everywhere. Last frame: nothing.
        const std::vector<std::uint8_t> full(kWidth * kHeight * 4, 255);
        ASSERT_TRUE(painter.trails[1 - painter.current]->copy_from_memory(full.data(), kWidth * 4));
        if (!box.empty()) painter.extents = {TrailExtent{box, 1.0f}};
        ASSERT_TRUE(draw_fireworks_frame(painter, *canvas, nullptr, nullptr, 1.0f / 60.0f, 0.0f));
        ASSERT_TRUE(canvas->end_draw());
        const PixelBuffer px = *painter.trails[painter.current]->read_back();
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                ASSERT_EQ(px.bytes[y * px.pitch + x * 4 + 3], 0)
                    << "at " << x << "," << y << " box " << box.left << "," << box.top;
    }
}

}  // namespace
}  // namespace nivora
