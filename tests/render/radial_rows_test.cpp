// A centred radial gradient (a glow) is shaded several pixels at a time. Every pixel must
// still get the colour of its own position: t = |((p − centre)/radius)| in the brush's
// space, the stops interpolated in premultiplied colour. Checked over a rotated,
// elliptical gradient on rows of every length and start, against that rule.
#include <gtest/gtest.h>

#include <cmath>

#include "base/pi.h"
#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

constexpr std::uint32_t kWidth = 61, kHeight = 23;

struct Stop {
    double position, r, g, b, a;
};
constexpr Stop kStops[] = {
    {0.0, 1.0, 0.5, 0.25, 1.0}, {0.3, 0.2, 0.8, 0.4, 0.6}, {1.0, 0.0, 0.0, 1.0, 0.0}};
constexpr double kOpacity = 0.8;

// The premultiplied colour the rule gives at gradient position t.
std::array<double, 4> expected(double t) {
    auto pre = [](const Stop& s) {
        const double a = s.a * kOpacity;
        return std::array<double, 4>{s.r * a, s.g * a, s.b * a, a};
    };
    if (t <= kStops[0].position) return pre(kStops[0]);
    for (int i = 1; i < 3; ++i) {
        if (t <= kStops[i].position) {
            const double f =
                (t - kStops[i - 1].position) / (kStops[i].position - kStops[i - 1].position);
            const auto c0 = pre(kStops[i - 1]), c1 = pre(kStops[i]);
            return {c0[0] + (c1[0] - c0[0]) * f, c0[1] + (c1[1] - c0[1]) * f,
                    c0[2] + (c1[2] - c0[2]) * f, c0[3] + (c1[3] - c0[3]) * f};
        }
    }
    return pre(kStops[2]);
}

TEST(RadialRows, EveryPixelHasTheColorOfItsOwnPosition) {
    RadialGradient g;
    g.center = PointF{3.3f, -1.6f};
    g.radius_x = 26.0f;
    g.radius_y = 11.0f;
    for (const Stop& s : kStops)
        g.stops.push_back(GradientStop{static_cast<float>(s.position),
                                       Color{static_cast<float>(s.r), static_cast<float>(s.g),
                                             static_cast<float>(s.b), static_cast<float>(s.a)}});
    const Brush brush = Brush::radial_gradient(g, static_cast<float>(kOpacity));
    // The brush's space is turned by 30° and moved to (30, 11) on the target.
    const float degrees = 30.0f;
    const Matrix3x2 world = Matrix3x2::rotation(degrees) * Matrix3x2::translation(30.0f, 11.0f);
    const double rad = degrees * kPiDouble / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    // Rows of every length from every start: one band per row, [row % 7, kWidth − row % 5).
    Surface out({kWidth, kHeight}, PixelFormat::Float);
    out.canvas->begin_draw();
    out.canvas->clear({0, 0, 0, 0});
    out.canvas->set_antialias_mode(AntialiasMode::Aliased);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        out.canvas->set_transform(Matrix3x2::identity());
        out.canvas->push_axis_aligned_clip(
            RectF{static_cast<float>(y % 7), static_cast<float>(y),
                  static_cast<float>(kWidth - y % 5), static_cast<float>(y + 1)},
            AntialiasMode::Aliased);
        out.canvas->set_transform(world);
        out.canvas->fill_rectangle(RectF{-100.0f, -100.0f, 100.0f, 100.0f}, brush);
        out.canvas->pop_axis_aligned_clip();
    }
    ASSERT_TRUE(out.canvas->end_draw().has_value());
    int checked = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto got = out.at(static_cast<int>(x), static_cast<int>(y));
            if (x < y % 7 || x >= kWidth - y % 5) {
                EXPECT_EQ(got[3], 0.0f) << x << "," << y;
                continue;
            }
            // The pixel centre in the brush's space: undo the move, then the turn.
            const double px = x + 0.5 - 30.0, py = y + 0.5 - 11.0;
            const double lx = px * c + py * s, ly = -px * s + py * c;
            const double u = (lx - g.center.x) / g.radius_x, v = (ly - g.center.y) / g.radius_y;
            const auto want = expected(std::sqrt(u * u + v * v));
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(got[k], want[k], 2e-5) << "pixel " << x << "," << y << " channel " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace nivora
