#include <gtest/gtest.h>

#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// A heavier weight widens the glyphs; the widening must add ink, never cut the inside
// of the strokes away.
TEST(BoldText, HeavyWeightsStaySolidInside) {
    for (std::uint16_t weight : {400, 600, 700}) {
        auto canvas = create_software_canvas({80, 80});
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        TextFormat f;
        f.size = 60.0f;
        f.weight = weight;
        canvas->draw_text("I", f, {10, 0, 80, 80}, Brush::solid({1, 1, 1, 1}));
        ASSERT_TRUE(canvas->end_draw());
        const PixelBuffer px = *canvas->target()->read_back();
        // The stem's row of pixels at mid-height: its alpha profile has no dip between
        // its first and its last opaque pixel.
        const std::uint32_t y = 40;
        int first = -1, last = -1;
        for (int x = 0; x < 80; ++x)
            if (px.bytes[y * px.pitch + x * 4 + 3] == 255) {
                if (first < 0) first = x;
                last = x;
            }
        ASSERT_GE(first, 0) << weight;
        for (int x = first; x <= last; ++x)
            EXPECT_EQ(px.bytes[y * px.pitch + x * 4 + 3], 255) << "weight " << weight << " x " << x;
        if (weight > 400) {
            EXPECT_GE(last - first, 5) << weight;
        }
    }
}

}  // namespace
}  // namespace nivora
