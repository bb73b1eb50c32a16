// Santa's flight: the path through the seven control points, its direction, the speed
// and size profile, the poses and the timers.
#include <gtest/gtest.h>

#include <cmath>

#include "base/numeric.h"
#include "render/software/software_canvas.h"
#include "wallpaper/santa.h"

namespace nivora {
namespace {

float unit_of(std::uint64_t v) {
    return static_cast<float>(v >> 40) * 5.9604645e-8f;
}

TEST(SantaPath, ThroughTheControlPointsAndPastTheMoon) {
    XorShift64 rng(12345), copy(12345);
    const SantaFlight f = start_santa_flight(rng);
    ASSERT_EQ(f.points.size(), kSantaPathPoints);
    ASSERT_EQ(f.lengths.size(), kSantaPathPoints);
    // The draws in order: P0.x, P1.x, P2.x, P2.y, P3.x, P3.y, P4.y, P5.x, P5.y, P6.x, P6.y,
    // direction.
    float w[11];
    for (float& v : w) v = 2.0f * unit_of(copy.next()) - 1.0f;
    const bool forward = unit_of(copy.next()) < 0.6f;
    EXPECT_EQ(rng.state, copy.state);
    EXPECT_EQ(f.forward, forward);
    const PointF p0{1440.0f + 25.0f * w[0], 410.0f};
    const PointF p4{2260.0f, 182.0f + 12.0f * w[6]};
    const PointF p6{2360.0f + 50.0f * w[9], 45.0f + 15.0f * w[10]};
    const PointF first = forward ? f.points.front() : f.points.back();
    const PointF last = forward ? f.points.back() : f.points.front();
    EXPECT_NEAR(first.x, p0.x, 1e-3f);
    EXPECT_NEAR(first.y, p0.y, 1e-3f);
    EXPECT_NEAR(last.x, p6.x, 1e-3f);
    EXPECT_NEAR(last.y, p6.y, 1e-3f);
    // Each segment starts at its control point: samples 60, 120, 180 and 300.
    const PointF p1{1500.0f + 20.0f * w[1], 360.0f};
    const PointF p2{1640.0f + 40.0f * w[2], 285.0f + 25.0f * w[3]};
    const PointF p3{1950.0f + 50.0f * w[4], 215.0f + 30.0f * w[5]};
    const PointF p5{2370.0f + 25.0f * w[7], 120.0f + 20.0f * w[8]};
    const std::pair<std::size_t, PointF> knots[] = {{60, p1}, {120, p2}, {180, p3}, {300, p5}};
    for (const auto& [index, p] : knots) {
        const PointF at = forward ? f.points[index] : f.points[kSantaPathPoints - 1 - index];
        EXPECT_NEAR(at.x, p.x, 1e-3f) << index;
        EXPECT_NEAR(at.y, p.y, 1e-3f) << index;
    }
    // Sample 240 (segment 4 at t = 0) is P4 itself: the sleigh crosses the moon.
    const PointF at_moon = forward ? f.points[240] : f.points[kSantaPathPoints - 1 - 240];
    EXPECT_NEAR(at_moon.x, p4.x, 1e-3f);
    EXPECT_NEAR(at_moon.y, p4.y, 1e-3f);
    EXPECT_EQ(f.lengths[0], 0.0f);
    for (std::size_t i = 1; i < f.lengths.size(); ++i) {
        const float step =
            std::hypot(f.points[i].x - f.points[i - 1].x, f.points[i].y - f.points[i - 1].y);
        ASSERT_NEAR(f.lengths[i] - f.lengths[i - 1], step, 1e-2f);
    }
}

TEST(SantaPath, FortyPercentOfFlightsRunBackwards) {
    XorShift64 rng(1);
    int reversed = 0;
    for (int i = 0; i < 2000; ++i) reversed += !start_santa_flight(rng).forward;
    EXPECT_NEAR(reversed / 2000.0, 0.4, 0.04);
}

TEST(SantaProfile, LargeAndFastNearTheHillsSmallAndSlowFarAway) {
    EXPECT_FLOAT_EQ(santa_profile(0.0f), 0.45f);
    EXPECT_FLOAT_EQ(santa_profile(0.3f), 0.45f + 0.55f * 0.5f);
    EXPECT_FLOAT_EQ(santa_profile(0.6f), 1.0f);
    EXPECT_NEAR(santa_profile(0.8f), std::pow(0.5f, 1.2f), 1e-6f);
    EXPECT_FLOAT_EQ(santa_profile(1.0f), 0.0f);

    // Speed 150 · max(0.62 q, 0.12) / 0.62 px/s: 67.5 at the start, 150 at p = 0.6.
    XorShift64 rng(3);
    SantaFlight f = start_santa_flight(rng);
    f.forward = true;
    f.s = 0.0f;
    ASSERT_TRUE(advance_santa(f, 0.1f));
    EXPECT_NEAR(f.s, 6.75f, 1e-3f);
    EXPECT_FLOAT_EQ(f.elapsed, 0.1f);
    f.s = 0.6f * santa_total_length(f);
    const float before = f.s;
    advance_santa(f, 0.1f);
    EXPECT_NEAR(f.s - before, 15.0f, 1e-2f);
    // Near the end the floor of 0.12 keeps it moving: 150 · 0.12 / 0.62 ≈ 29 px/s.
    f.s = santa_total_length(f) - 1.0f;
    EXPECT_FALSE(advance_santa(f, 0.1f));
    // A reversed flight measures progress from P0 all the same.
    f.forward = false;
    f.s = 0.0f;
    EXPECT_FLOAT_EQ(santa_progress(f, 0.0f), 1.0f);
    f.forward = true;
    EXPECT_FLOAT_EQ(santa_progress(f, 0.0f), 0.0f);
}

TEST(SantaPose, OnThePathFacingItsWay) {
    XorShift64 rng(8);
    SantaFlight f = start_santa_flight(rng);
    f.s = 100.0f;
    const SantaPose pose = santa_pose(f, 0.0f, 0.0f);
    // The point 100 px along the polyline.
    std::size_t i = 1;
    while (f.lengths[i] <= 100.0f) ++i;
    const float t = (100.0f - f.lengths[i - 1]) / (f.lengths[i] - f.lengths[i - 1]);
    EXPECT_NEAR(pose.position.x, f.points[i - 1].x + t * (f.points[i].x - f.points[i - 1].x),
                1e-2f);
    EXPECT_NEAR(pose.position.y, f.points[i - 1].y + t * (f.points[i].y - f.points[i - 1].y),
                1e-2f);
    const float q = santa_profile(santa_progress(f, 100.0f));
    EXPECT_NEAR(pose.scale, 0.62f * q, 1e-6f);
    // Local forward (1, 0) points along the direction of travel; it never flies upside down.
    const PointF ahead = pose.local.transform({10.0f, 0.0f});
    const float dx = f.points[i].x - f.points[i - 1].x;
    EXPECT_EQ(ahead.x > pose.position.x, dx > 0.0f);
    const PointF up = pose.local.transform({0.0f, -10.0f});
    EXPECT_LT(up.y, pose.position.y);
    // A vertical offset h moves it down by h · scale; a look-ahead moves it along the path.
    EXPECT_NEAR(santa_pose(f, 0.0f, 3.0f).local.dy, pose.position.y + 3.0f * pose.scale, 1e-3f);
    const SantaPose deer = santa_pose(f, 48.0f, 0.0f);
    const float dist =
        std::hypot(deer.position.x - pose.position.x, deer.position.y - pose.position.y);
    EXPECT_NEAR(dist, 48.0f * 0.62f * q, 1.0f);
    // Past the end the pose stays on the last segment.
    f.s = santa_total_length(f) + 500.0f;
    const SantaPose beyond = santa_pose(f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(beyond.position.x));
}

TEST(SantaTimers, QuickModeAndOrdinaryIntervals) {
    XorShift64 rng(5);
    EXPECT_FLOAT_EQ(first_santa_timer(rng, true), 2.0f);
    EXPECT_FLOAT_EQ(next_santa_timer(rng, true), 25.0f);
    for (int i = 0; i < 200; ++i) {
        const float a = first_santa_timer(rng, false), b = next_santa_timer(rng, false);
        ASSERT_GE(a, 20.0f);
        ASSERT_LT(a, 60.0f);
        ASSERT_GE(b, 120.0f);
        ASSERT_LT(b, 240.0f);
    }
}

TEST(SantaFrame, FlightStartsWhenTheTimerRunsOutAndLeavesSparkles) {
    auto canvas = create_software_canvas({256, 144});
    auto shapes = make_sleigh_shapes(*canvas);
    ASSERT_TRUE(shapes.has_value());
    const std::uint32_t n = 8;
    std::vector<std::uint8_t> white(n * n * 4, 255);
    auto glow = canvas->create_bitmap({n, n}, PixelFormat::Bgra8, {}, white.data(), n * 4);
    ASSERT_TRUE(glow.has_value());
    SantaState st;
    st.quick = true;
    XorShift64 rng(77);
    st.timer = first_santa_timer(rng, true);
    const Matrix3x2 view = Matrix3x2::scale(0.1f, 0.1f);
    canvas->begin_draw();
    // 1.9 s: no flight yet.
    for (int i = 0; i < 19; ++i) santa_frame(st, rng, *canvas, *shapes, **glow, view, 0.1f, 1.0f);
    EXPECT_FALSE(st.flight.has_value());
    for (int i = 0; i < 2; ++i) santa_frame(st, rng, *canvas, *shapes, **glow, view, 0.1f, 1.0f);
    ASSERT_TRUE(st.flight.has_value());
    EXPECT_FLOAT_EQ(st.timer, 25.0f);  // set when the flight starts, frozen while it lasts
    for (int i = 0; i < 100; ++i) santa_frame(st, rng, *canvas, *shapes, **glow, view, 0.1f, 1.0f);
    EXPECT_FLOAT_EQ(st.timer, 25.0f);
    EXPECT_EQ(canvas->primitive_blend(), PrimitiveBlend::SourceOver);
    EXPECT_TRUE(canvas->end_draw().has_value());
    // Sparkles live (1.2 + 1.6 u) · (scale + 0.5) s, the scale at most 0.62.
    ASSERT_FALSE(st.sparkles.empty());
    for (const SantaSparkle& sp : st.sparkles) {
        EXPECT_LT(sp.age, sp.life);
        EXPECT_GE(sp.life, 1.2f * 0.5f);
        EXPECT_LE(sp.life, 2.8f * 1.12f);
    }
}

// The most opaque pixel of the sleigh drawn at progress p of a forward flight.
float sleigh_alpha_at(float progress, float fade = 1.0f) {
    auto canvas = create_software_canvas({640, 360});
    auto shapes = make_sleigh_shapes(*canvas);
    std::vector<std::uint8_t> white(8 * 8 * 4, 255);
    auto glow = canvas->create_bitmap({8, 8}, PixelFormat::Bgra8, {}, white.data(), 32);
    XorShift64 rng(21);
    SantaState st;
    st.flight = start_santa_flight(rng);
    while (!st.flight->forward) st.flight = start_santa_flight(rng);
    st.flight->s = progress * santa_total_length(*st.flight);
    st.timer = 100.0f;
    canvas->begin_draw();
    canvas->clear({0, 0, 0, 0});
    santa_frame(st, rng, *canvas, *shapes, **glow, Matrix3x2::scale(0.25f, 0.25f), 0.0f, fade);
    (void)canvas->end_draw();
    const PixelBuffer px = *canvas->target()->read_back();
    int best = 0;
    for (std::size_t i = 3; i < px.bytes.size(); i += 4) best = std::max(best, int(px.bytes[i]));
    return best / 255.0f;
}

TEST(SantaFrame, OpaqueSilhouetteUpHighDimmedByTheFade) {
    // Half way, high above the hills and far from the end, the silhouette is solid;
    // the wallpaper's fade multiplies each of its overlapping parts.
    EXPECT_GT(sleigh_alpha_at(0.5f), 0.95f);
    const float half = sleigh_alpha_at(0.5f, 0.5f);
    EXPECT_GT(half, 0.45f);
    EXPECT_LT(half, 0.9f);
}

}  // namespace
}  // namespace nivora
