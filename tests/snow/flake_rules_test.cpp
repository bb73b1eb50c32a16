// The flake rules written out in the test: the cursor's push (radius 110, strengths
// 0.012/0.05 across and 0.008/0.035 down), the damping 0.94^step and the sway, and the
// switch-off fall (delay, fade rate, acceleration, drag).
#include <gtest/gtest.h>

#include <cmath>

#include "snow/field.h"

namespace nivora {
namespace {

// A flake with no sway, so that a step moves it by its velocities and fall alone.
Flake calm_flake(float x, float y) {
    Flake fl;
    fl.x = x;
    fl.y = y;
    fl.depth = 0.25f;
    fl.fall_speed = 0.3f;
    fl.opacity = 1.0f;
    return fl;
}

// A 1000×800 field at scale 1 whose only flake is `fl`, after one frame with the cursor
// at `from`, so that the next update sees a cursor that moved.
SnowField field_with_cursor_at(PointF from, const Flake& fl) {
    SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 99);
    f.flakes.clear();
    update(f, 1.0f, from);
    f.flakes = {fl};
    return f;
}

struct Push {
    float vx, vy;
};

// The push of one step by the rule, followed by one tick of damping.
Push pushed(PointF flake, PointF cursor, PointF v) {
    const float dx = flake.x - cursor.x, dy = flake.y - cursor.y;
    const float r2 = dx * dx + dy * dy;
    Push p{0.0f, 0.0f};
    if (r2 < 110.0f * 110.0f) {
        const float r = std::max(std::sqrt(r2), 0.001f);
        const float f = (1.0f - r / 110.0f) * (1.0f - r / 110.0f);
        const float s = std::fabs(v.x) + std::fabs(v.y);
        p.vx = f * (dx / r * s * 0.012f + v.x * 0.05f);
        p.vy = f * (dy / r * s * 0.008f + v.y * 0.035f);
    }
    p.vx *= 0.94f;
    p.vy *= 0.94f;
    return p;
}

TEST(FlakePush, StrengthFallsOffToNothingAt110Pixels) {
    const PointF from{500.0f, 300.0f}, to{520.0f, 290.0f};  // v = (20, -10)
    struct Case {
        float dx, dy;
    };
    // Offsets from the cursor's new place: near, in between, just inside and just
    // outside the radius, on both axes and diagonally.
    const Case cases[] = {{5, 3},       {40, -25},   {-60, 30}, {0, 109},
                          {-109.5f, 0}, {0, 110.5f}, {80, 80}};
    for (const Case& c : cases) {
        const PointF at{to.x + c.dx, to.y + c.dy};
        SnowField f = field_with_cursor_at(from, calm_flake(at.x, at.y));
        update(f, 1.0f, to);
        ASSERT_EQ(f.flakes.size(), 1u);
        const Push want = pushed(at, to, {20.0f, -10.0f});
        EXPECT_FLOAT_EQ(f.flakes[0].vx, want.vx) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(f.flakes[0].vy, want.vy) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(f.flakes[0].x, at.x + want.vx) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(f.flakes[0].y, at.y + 0.75f * 0.3f + want.vy) << c.dx << "," << c.dy;
    }
}

TEST(FlakePush, ASmallMoveDoesNotPush) {
    // |v.x| + |v.y| must exceed 0.5: 0.3 + 0.2 does not, 0.3 + 0.25 does.
    for (const auto& [v, pushes] :
         {std::pair{PointF{0.3f, 0.2f}, false}, std::pair{PointF{0.3f, 0.25f}, true}}) {
        const PointF from{500.0f, 300.0f}, to{500.0f + v.x, 300.0f + v.y};
        SnowField f = field_with_cursor_at(from, calm_flake(510.0f, 300.0f));
        update(f, 1.0f, to);
        EXPECT_EQ(f.flakes[0].vx != 0.0f, pushes) << v.x << "+" << v.y;
    }
}

TEST(FlakeMotion, VelocityDampsAndTheFlakeSways) {
    for (const float step : {1.0f, 2.5f}) {
        SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 5);
        Flake fl = calm_flake(400.0f, 300.0f);
        fl.vx = 2.0f;
        fl.vy = -1.5f;
        fl.phase = 0.7f;
        fl.sway_freq = 0.012f;
        fl.sway_amp = 0.3f;
        f.flakes = {fl};
        update(f, step, std::nullopt);

        const float k = std::pow(0.94f, step);
        const float vx = 2.0f * k, vy = -1.5f * k;
        const float phase = 0.7f + 0.012f * step;
        const float w = std::sin(phase);
        EXPECT_FLOAT_EQ(f.flakes[0].vx, vx) << step;
        EXPECT_FLOAT_EQ(f.flakes[0].vy, vy) << step;
        EXPECT_FLOAT_EQ(f.flakes[0].phase, phase) << step;
        EXPECT_FLOAT_EQ(f.flakes[0].x, 400.0f + (0.3f * w + vx) * step) << step;
        EXPECT_FLOAT_EQ(f.flakes[0].y, 300.0f + ((0.5f * w * w + 0.75f) * 0.3f + vy) * step)
            << step;
    }
}

TEST(FlakeMotion, CatchUpHurriesByDepthPlusTwoAtMostAndEndsBelowHalfAPixel) {
    struct Case {
        float catch_up, moved, left;
    };
    // depth 0.25: d = min(2.25, max(catch_up × 0.012, 0.3)), at most what is left.
    const Case cases[] = {
        {500.0f, 2.25f, 497.75f},  // capped at depth + 2
        {100.0f, 1.2f, 98.8f},     // 1.2 % of what is left
        {10.0f, 0.3f, 9.7f},       // at least 0.3
        {0.6f, 0.3f, 0.0f},        // 0.3 left is below 0.5: done
        {0.2f, 0.2f, 0.0f},        // never more than is left
    };
    for (const Case& c : cases) {
        SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 5);
        Flake fl = calm_flake(400.0f, 100.0f);
        fl.catch_up = c.catch_up;
        f.flakes = {fl};
        update(f, 1.0f, std::nullopt);
        EXPECT_FLOAT_EQ(f.flakes[0].y, 100.0f + 0.75f * 0.3f + c.moved) << c.catch_up;
        EXPECT_FLOAT_EQ(f.flakes[0].catch_up, c.left) << c.catch_up;
    }
}

TEST(FlakeMotion, FlakesWrapAroundTenPixelsPastEitherSide) {
    // 1000 px wide: past −10 a flake moves 1020 px right, past 1010 as far left.
    struct Case {
        float x, vx, after;
    };
    const Case cases[] = {
        {-9.9f, -1.0f, -9.9f - 0.94f + 1020.0f},
        {-9.0f, -0.5f, -9.0f - 0.47f},
        {1009.9f, 1.0f, 1009.9f + 0.94f - 1020.0f},
        {1009.0f, 0.5f, 1009.0f + 0.47f},
    };
    for (const Case& c : cases) {
        SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 5);
        Flake fl = calm_flake(c.x, 100.0f);
        fl.vx = c.vx;
        f.flakes = {fl};
        update(f, 1.0f, std::nullopt);
        EXPECT_FLOAT_EQ(f.flakes[0].x, c.after) << c.x;
    }
}

TEST(SwitchOffFall, DelayedFlakesDriftThenFadeAccelerateAndSlow) {
    SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 5);
    Flake waiting = calm_flake(100.0f, 100.0f);
    Flake falling = calm_flake(300.0f, 200.0f);
    falling.vx = 3.0f;
    f.flakes = {waiting, falling};
    begin_clear(f);
    ASSERT_EQ(f.flakes.size(), 2u);
    f.flakes[0].clear_delay = 2.5f;
    f.flakes[1].clear_delay = 0.0f;

    const float step = 2.0f;
    update(f, step, std::nullopt);
    // Still waiting: the delay runs down while the flake keeps its plain fall.
    EXPECT_FLOAT_EQ(f.flakes[0].clear_delay, 0.5f);
    EXPECT_FLOAT_EQ(f.flakes[0].y, 100.0f + 0.3f * step);
    EXPECT_EQ(f.flakes[0].clear_fade, 0.0f);
    // Falling away: fades over depth × 14 + 34 ticks, speeds up by 0.32 per tick from its
    // fall speed, and its sideways speed drags by 0.9 per tick.
    const float fade = step / (0.25f * 14.0f + 34.0f);
    const float speed = 0.3f + 0.32f * step;
    const float vx = 3.0f * std::pow(0.9f, step);
    EXPECT_FLOAT_EQ(f.flakes[1].clear_fade, fade);
    EXPECT_FLOAT_EQ(f.flakes[1].clear_speed, speed);
    EXPECT_FLOAT_EQ(f.flakes[1].vx, vx);
    EXPECT_FLOAT_EQ(f.flakes[1].x, 300.0f + vx * step);
    EXPECT_FLOAT_EQ(f.flakes[1].y, 200.0f + speed * step);

    update(f, step, std::nullopt);
    // The delay is over after this step (0.5 − 2 < 0); the falling one keeps speeding up
    // from the speed it had.
    EXPECT_LT(f.flakes[0].clear_delay, 0.0f);
    EXPECT_FLOAT_EQ(f.flakes[1].clear_speed, speed + 0.32f * step);
    EXPECT_FLOAT_EQ(f.flakes[1].clear_fade, 2.0f * fade);
}

TEST(SwitchOffFall, EveryFlakeWaitsUpTo16TicksDrawnInArrayOrder) {
    SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 77);
    XorShift64 rng = f.rng;
    begin_clear(f);
    for (const Flake& fl : f.flakes) EXPECT_EQ(fl.clear_delay, 16.0f * rng.unit());
}

TEST(SwitchOffFall, AFlakeGoesWhenFullyFadedOr30PixelsBelow) {
    SnowField f = make_snow_field(1000.0f, 800.0f, 1.0f, 5);
    Flake faded = calm_flake(100.0f, 100.0f);
    faded.clear_fade = 0.99f;
    // One tick moves a flake down by 0.3 + 0.32: to 830.05 (past height + 30) or 829.95.
    Flake low = calm_flake(200.0f, 830.05f - 0.62f);
    Flake stays = calm_flake(300.0f, 829.95f - 0.62f);
    f.flakes = {faded, low, stays};
    begin_clear(f);
    for (Flake& fl : f.flakes) fl.clear_delay = 0.0f;
    update(f, 1.0f, std::nullopt);
    ASSERT_EQ(f.flakes.size(), 1u);
    EXPECT_EQ(f.flakes[0].x, 300.0f);
}

}  // namespace
}  // namespace nivora
