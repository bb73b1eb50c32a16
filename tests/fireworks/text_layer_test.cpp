// The text layer of the fireworks painter: it is cleared only when it holds something,
// so a frame after a text must still leave nothing of it behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "fireworks/fireworksdraw.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

bool all_zero(const Bitmap& b) {
    const PixelBuffer px = *b.read_back();
    return std::all_of(px.bytes.begin(), px.bytes.end(), [](std::uint8_t v) { return v == 0; });
}

TEST(FireworksTextLayer, AFrameWithoutTextLeavesNoTextBehind) {
    auto canvas = create_software_canvas({200, 150});
    FireworksPainter painter = *create_fireworks_painter(*canvas, 1.0f);
    auto frame = [&](const SaluteText* text) {
        ASSERT_TRUE(draw_fireworks_frame(painter, *canvas, nullptr, text, 1.0f / 60.0f, 0.0f));
        ASSERT_TRUE(canvas->end_draw());
    };
    const SaluteText digit{"3", SaluteTextKind::Countdown, 0.3f};
    // Faint text (nothing above half alpha) must go just the same.
    for (const SaluteText* first : {&digit, static_cast<const SaluteText*>(nullptr)}) {
        frame(first);
        if (first) {
            ASSERT_FALSE(all_zero(*painter.text));
            ASSERT_FALSE(all_zero(*canvas->target()));
        }
        for (int i = 0; i < 2; ++i) {
            frame(nullptr);
            EXPECT_TRUE(all_zero(*painter.text));
            EXPECT_TRUE(all_zero(*canvas->target()));
        }
    }
    // Text again after frames without: drawn afresh.
    frame(&digit);
    EXPECT_FALSE(all_zero(*painter.text));
}

}  // namespace
}  // namespace nivora
