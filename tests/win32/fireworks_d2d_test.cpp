// The fireworks painter on Direct2D: where the system offers sprite batches and the
// colour-matrix and blur effects, a star lights its place and the trails decay as on
// the software canvas; where it does not (Wine), creation or the frame reports the
// missing piece instead of drawing something else.
#include <gtest/gtest.h>

#include "fireworks/fireworksdraw.h"
#include "win32/d2d_canvas.h"

namespace nivora {
namespace {

float alpha_at(const Bitmap& b, int x, int y) {
    const PixelBuffer px = *b.read_back();
    return px.bytes[y * px.pitch + x * 4 + 3] / 255.0f;
}

TEST(FireworksOnDirect2D, AStarLightsItsPlaceOrTheMissingPieceIsReported) {
    auto canvas = create_d2d_offscreen_canvas({160, 120});
    ASSERT_TRUE(canvas.has_value()) << canvas.error().describe();
    auto painter = create_fireworks_painter(**canvas, 1.0f);
    if (!painter) {
        GTEST_SKIP() << "no fireworks painter here: " << painter.error().describe();
    }
    Fireworks show = make_fireworks(160, 120, 1.0f, kShowDuration, 1);
    FireworkParticle p;
    p.x = p.prev_x = 80.0f;
    p.y = p.prev_y = 60.0f;
    p.life = 0.5f;
    p.max_life = 1.0f;
    p.r = p.g = p.b = 1.0f;
    p.size = 4.0f;
    p.power = 1.0f;
    show.particles.push_back(p);

    Result<> drawn = draw_fireworks_frame(*painter, **canvas, &show, nullptr, 1.0f / 60.0f, 0.0f);
    Result<> ended = (*canvas)->end_draw();
    if (!drawn || !ended) {
        GTEST_SKIP() << "a Direct2D piece is missing: "
                     << (!drawn ? drawn.error() : ended.error()).describe();
    }
    EXPECT_GT(alpha_at(*(*canvas)->target(), 80, 60), 0.9f);
    EXPECT_GT(alpha_at(*(*canvas)->target(), 90, 60), 0.0f);  // the bloom
    const float a0 = alpha_at(*painter->trails[painter->current], 80, 60);

    ASSERT_TRUE(draw_fireworks_frame(*painter, **canvas, nullptr, nullptr, 1.0f / 60.0f, 0.72f));
    ASSERT_TRUE((*canvas)->end_draw());
    EXPECT_NEAR(alpha_at(*painter->trails[painter->current], 80, 60), 0.88f * a0 - 0.012f,
                2.0f / 255.0f);
    EXPECT_NEAR(alpha_at(*(*canvas)->target(), 10, 10), 0.72f, 1.5f / 255.0f);
}

}  // namespace
}  // namespace nivora
