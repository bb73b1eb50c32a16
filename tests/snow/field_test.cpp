/*
 * Drives SnowField through its public calls: make_snow_field builds flakes, ground and one random
 * generator; sync_surfaces turns window edges into drift surfaces; set_intensity retires or
 * revives flakes; and update advances one tick of flakes, particles and the cursor's push and
 * plough. update_emphasis dims flakes over windows, begin_clear starts a clearing that is_cleared
 * later reports finished, and clear_drifts empties all snow at once. Every random value comes from
 * the field's generator, so several tests replay it draw by draw, and the last test checks that
 * equal seeds and inputs give equal state.
 */
#include "snow/field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "base/pi.h"

namespace nivora {
namespace {

// Retiring flakes stay in the array while they fade, so they are left out of the count.
std::size_t active_count(const SnowField& f) {
    return static_cast<std::size_t>(std::count_if(f.flakes.begin(), f.flakes.end(),
                                                  [](const Flake& fl) { return !fl.retiring; }));
}

float total(const DriftProfile& p) {
    return std::accumulate(p.heights.begin(), p.heights.end(), 0.0f);
}

// A flake that falls straight down at a known speed.
Flake still_flake(float x, float y) {
    Flake fl;
    fl.x = x;
    fl.y = y;
    fl.depth = 0.5f;
    fl.fall_speed = 0.4f;  // (0.5 × 0 + 0.75) × 0.4 = 0.3 px per tick without sway
    // Full opacity lets the flake skip the fade-in.
    fl.opacity = 1.0f;
    return fl;
}

// 600×400 logical px at scale 1 with one window edge: left 100, top 200, width 200.
SnowField field_with_edge() {
    // At scale 1 the edge spans x 100 … 300 at top 200.
    SnowField f = make_snow_field(600.0f, 400.0f, 1.0f, 21);
    f.flakes.clear();
    const SurfaceSpec surface{"5:0", 100.0, 200.0, 200.0};
    sync_surfaces(f, std::span(&surface, 1));
    return f;
}

TEST(SnowField, FlakeCountFollowsAreaAndIntensity) {
    struct Case {
        float width, height, scale, multiplier;
        std::size_t flakes;
    };
    // Counts follow the logical size: the same 1920×1080 screen gets 219 medium flakes at scale
    // 1.5 against 320 at scale 1, and even a 200×100 field keeps 5.
    const Case cases[] = {
        {1920, 1080, 1.5f, kIntensityMedium, 219}, {1920, 1080, 1.5f, kIntensityLow, 110},
        {1920, 1080, 1.5f, kIntensityHigh, 395},   {1920, 1080, 1.0f, kIntensityHigh, 576},
        {1920, 1080, 1.0f, kIntensityMedium, 320}, {3840, 2160, 1.0f, kIntensityLow, 160},
        {200, 100, 1.0f, kIntensityMedium, 5},
    };
    for (const Case& c : cases) {
        SnowField f = make_snow_field(c.width, c.height, c.scale, 1);
        set_intensity(f, c.multiplier);
        EXPECT_EQ(active_count(f), c.flakes)
            << c.width << "x" << c.height << "@" << c.scale << " ×" << c.multiplier;
        EXPECT_EQ(f.intensity, c.multiplier);
    }
}

TEST(SnowField, DrawsInTheDocumentedOrder) {
    // The ground's melt phase, then seven draws per flake, then one lift per flake.
    const SnowField f = make_snow_field(840.0f, 500.0f, 1.0f, 0x1234);  // 100 flakes
    ASSERT_EQ(f.flakes.size(), 100u);
    // make_snow_field seeds its generator with the seed OR 1.
    XorShift64 rng(0x1234 | 1);
    // The ground's melt phase takes the very first draw.
    EXPECT_EQ(f.ground.phase, 10.0f * rng.unit());
    std::vector<Flake> expected;
    for (int i = 0; i < 100; ++i) {
        Flake fl;
        // Seven draws per flake, in this order: depth, x, y, fall speed, phase, sway frequency,
        // sway amplitude; size and alpha follow from depth.
        fl.depth = rng.unit();
        fl.x = rng.unit() * 840.0f;
        fl.y = rng.unit() * 500.0f;
        fl.size = 0.35f + 0.95f * (fl.depth * fl.depth);
        fl.fall_speed = 0.15f + 0.34f * fl.depth + 0.08f * rng.unit();
        fl.phase = kTwoPi * rng.unit();
        fl.sway_freq = 0.008f + 0.007f * rng.unit();
        fl.sway_amp = (0.6f + 0.7f * fl.depth) * (0.18f + 0.22f * rng.unit());
        fl.alpha = 0.42f + 0.16f * fl.depth;
        fl.opacity = 0.0f;
        expected.push_back(fl);
    }
    // Only after every flake exists does a second pass draw each lift, 0.3 to 0.8 of the height,
    // and take it off y.
    for (Flake& fl : expected) {
        fl.catch_up = 500.0f * (0.3f + 0.5f * rng.unit());
        fl.y -= fl.catch_up;
    }
    EXPECT_EQ(f.flakes, expected);
    // Equal generator states show no further draws were taken.
    EXPECT_EQ(f.rng.state, rng.state);

    // A recycled flake starts above the top edge.
    XorShift64 a(77);
    XorShift64 b(77);
    const Flake top = spawn_flake(a, 840.0f, 500.0f, false);
    // A recycled flake draws depth and x first, then y = −10 − 40u, starting 10 to 50 px above the
    // top.
    b.unit();
    b.unit();
    EXPECT_EQ(top.y, -10.0f - 40.0f * b.unit());
    // It is fully visible at once, and emphasis −1 lets the first update_emphasis set its target
    // directly.
    EXPECT_EQ(top.opacity, 1.0f);
    EXPECT_EQ(top.emphasis, -1.0f);
}

TEST(SnowField, FreshFieldStartsLiftedAndFadesIn) {
    const SnowField f = make_snow_field(1920.0f, 1080.0f, 1.0f, 12345);
    ASSERT_EQ(f.flakes.size(), 320u);
    EXPECT_EQ(f.width, 1920.0f);
    // A 1920 px wide ground has 641 columns.
    EXPECT_EQ(f.ground.columns(), 641);
    for (const Flake& fl : f.flakes) {
        EXPECT_EQ(fl.opacity, 0.0f);
        EXPECT_GE(fl.catch_up, 0.3f * 1080.0f);
        EXPECT_LT(fl.catch_up, 0.8f * 1080.0f);
        // With catch_up at least 30 % of the height, every flake starts above 70 % of it.
        EXPECT_LT(fl.y, 1080.0f - 0.3f * 1080.0f);
        EXPECT_EQ(fl.emphasis, -1.0f);
    }
    SnowField g = f;
    update(g, 1.0f, std::nullopt);
    // Fade-in runs at 1/24 per tick.
    for (const Flake& fl : g.flakes) EXPECT_FLOAT_EQ(fl.opacity, 1.0f / 24.0f);
    // The lift is made up within about ten seconds (up to depth + 2 px per tick, 1.2 % of
    // what is left, at least 0.3 px), much faster than the flakes' own fall.
    for (int i = 0; i < 600; ++i) update(g, 1.0f, std::nullopt);
    for (const Flake& fl : g.flakes) EXPECT_EQ(fl.catch_up, 0.0f);
}

TEST(SnowField, LoweredIntensityRetiresFlakesAndRaisingItRevivesThem) {
    SnowField f = make_snow_field(1280.0f, 720.0f, 1.0f, 8);
    for (int i = 0; i < 30; ++i) update(f, 1.0f, std::nullopt);
    // 1280×720 at scale 1 and medium intensity holds 219 flakes.
    ASSERT_EQ(f.flakes.size(), 219u);

    set_intensity(f, kIntensityLow);
    EXPECT_EQ(f.flakes.size(), 219u);
    // Lowering to low marks 109 flakes retiring but keeps them in the array.
    EXPECT_EQ(active_count(f), 110u);
    // The last flakes of the array retire first.
    EXPECT_TRUE(f.flakes.back().retiring);
    EXPECT_FALSE(f.flakes.front().retiring);

    const SnowField before = f;
    for (int i = 0; i < 10; ++i) update(f, 1.0f, std::nullopt);
    for (std::size_t i = 0; i < f.flakes.size(); ++i) {
        if (!f.flakes[i].retiring) continue;
        EXPECT_EQ(f.flakes[i].x, before.flakes[i].x);  // retiring flakes keep their place
        EXPECT_EQ(f.flakes[i].y, before.flakes[i].y);
        // They fade at 1/24 per tick: after 10 ticks 1 − 10/24 ≈ 0.583.
        EXPECT_NEAR(f.flakes[i].opacity, 1.0f - 10.0f / 24.0f, 1e-5f);
    }

    // Up again before they vanish: revived, nothing new spawned, no pop.
    set_intensity(f, kIntensityMedium);
    EXPECT_EQ(f.flakes.size(), 219u);
    EXPECT_EQ(active_count(f), 219u);
    update(f, 1.0f, std::nullopt);
    // Revived flakes fade back up from about 0.58, so after one tick every flake is above 0.5.
    for (const Flake& fl : f.flakes) EXPECT_GT(fl.opacity, 0.5f);

    // Down and left alone: the surplus fades out in 24 ticks and leaves the array.
    for (int i = 0; i < 24; ++i) update(f, 1.0f, std::nullopt);
    set_intensity(f, kIntensityLow);
    for (int i = 0; i < 23; ++i) update(f, 1.0f, std::nullopt);
    EXPECT_GT(f.flakes.size(), 110u);
    for (int i = 0; i < 2; ++i) update(f, 1.0f, std::nullopt);
    // A fade from 1 takes 24 ticks, so the surplus is still there after 23 and gone after 25.
    EXPECT_EQ(f.flakes.size(), 110u);

    // Up to high: only the deficit is spawned, fading in from 0.
    set_intensity(f, kIntensityHigh);
    EXPECT_EQ(f.flakes.size(), 395u);
    // The 285 new flakes are appended after the 110 that stayed.
    for (std::size_t i = 110; i < f.flakes.size(); ++i) EXPECT_EQ(f.flakes[i].opacity, 0.0f);
}

TEST(SnowField, PartlyRevivedShortfallIsSpawned) {
    SnowField f = make_snow_field(1280.0f, 720.0f, 1.0f, 8);
    // Reviving all 109 gives 219, so 176 more are spawned to reach 395.
    set_intensity(f, kIntensityLow);  // 109 retiring
    set_intensity(f, kIntensityHigh);
    EXPECT_EQ(active_count(f), 395u);
    EXPECT_EQ(f.flakes.size(), 395u);
}

TEST(FlakeLanding, SettlesOnTheEdgeOrPassesAFullColumn) {
    struct Case {
        const char* name;
        float y;
        float catch_up;
        bool full;
        bool lands;
    };
    // 0.1 px above the top a flake falls 0.3 and crosses it; at 198 it is inside the 2 px of snow;
    // a full column or a flake still catching up lets it through; a flake already below the edge
    // never crosses it.
    const Case cases[] = {
        {"crosses the edge", 199.9f, 0.0f, false, true},
        {"falls into the snow", 198.0f, 0.0f, false, true},
        {"column full", 199.9f, 0.0f, true, false},
        {"still catching up", 199.9f, 1.0f, false, false},
        {"below the edge already", 200.5f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        SnowField f = field_with_edge();
        DriftProfile& p = f.surfaces[0].profile;
        // The column is found relative to the edge's left plus its inset.
        const std::int32_t col = column_at(150.0f - 100.0f - f.surfaces[0].inset);
        p.heights[static_cast<std::size_t>(col)] = c.full ? p.capacity[col] : 2.0f;
        Flake fl = still_flake(150.0f, c.y);
        fl.catch_up = c.catch_up;
        f.flakes.push_back(fl);
        const float before = total(p);
        update(f, 1.0f, std::nullopt);
        EXPECT_EQ(total(p) > before, c.lands) << c.name;
        // A landed flake is replaced by a new one above the screen; the others go on.
        EXPECT_EQ(f.flakes[0].y < 0.0f, c.lands) << c.name;
        if (!c.lands) {
            // A flake that did not land keeps falling past its start.
            EXPECT_GT(f.flakes[0].y, c.y) << c.name;
        }
    }
}

TEST(FlakeLanding, EdgesCatchFlakesAtAnyHeightOfTheField) {
    struct Case {
        float field_height;
        double edge_top;
    };
    // Near the top, in the middle, and far down a very tall field.
    const Case cases[] = {{400.0f, 3.0}, {400.0f, -6.0}, {400.0f, 250.0}, {30000.0f, 20000.0}};
    for (const Case& c : cases) {
        SnowField f = make_snow_field(600.0f, c.field_height, 1.0f, 21);
        f.flakes.clear();
        const std::vector<SurfaceSpec> specs = {{"5:0", 100.0, c.edge_top, 200.0},
                                                {"6:0", 350.0, 390.0, 200.0}};
        sync_surfaces(f, specs);
        const float top = static_cast<float>(c.edge_top);
        // The second flake is 200 px above the edge and must only fall its 0.3 px.
        f.flakes = {still_flake(150.0f, top - 0.1f), still_flake(150.0f, top - 200.0f)};
        update(f, 1.0f, std::nullopt);
        EXPECT_GT(total(f.surfaces[0].profile), 0.0f) << c.edge_top;
        EXPECT_LT(f.flakes[0].y, 0.0f) << c.edge_top;                       // recycled
        EXPECT_FLOAT_EQ(f.flakes[1].y, top - 200.0f + 0.3f) << c.edge_top;  // far above
    }
}

TEST(FlakeLanding, GroundAlwaysRecyclesLandedFlakes) {
    struct Case {
        const char* name;
        float y;
        float catch_up;
        bool full;
        bool recycled;
    };
    // Unlike window edges, the ground takes a flake back even over a full column; a flake still
    // catching up is recycled only once well below the ground, and deposits nothing.
    const Case cases[] = {
        {"reaches the ground", 399.9f, 0.0f, false, true},
        {"reaches a full column", 399.9f, 0.0f, true, true},
        {"above the ground", 390.0f, 0.0f, false, false},
        {"catching up near the ground", 399.9f, 5.0f, false, false},
        {"catching up far below", 421.0f, 5.0f, false, true},
    };
    for (const Case& c : cases) {
        SnowField f = make_snow_field(600.0f, 400.0f, 1.0f, 4);
        f.flakes = {still_flake(300.0f, c.y)};
        f.flakes[0].catch_up = c.catch_up;
        if (c.full) f.ground.heights = f.ground.capacity;
        const DriftProfile before = f.ground;
        update(f, 1.0f, std::nullopt);
        EXPECT_EQ(f.flakes[0].y < 0.0f, c.recycled) << c.name;
        const bool deposited = total(f.ground) > total(before);
        // Snow is added only by a flake that lands normally on a column with room.
        EXPECT_EQ(deposited, c.recycled && !c.full && c.catch_up == 0.0f) << c.name;
    }
}

TEST(CursorPush, BigJumpsPushNoHarderThan40Pixels) {
    // Sixty ticks of settling, then two cursor frames the given distance apart.
    const auto run = [](float jump) {
        SnowField f = make_snow_field(800.0f, 600.0f, 1.0f, 31);
        for (int i = 0; i < 60; ++i) update(f, 1.0f, std::nullopt);
        update(f, 1.0f, PointF{400.0f - jump, 300.0f});
        update(f, 1.0f, PointF{400.0f, 300.0f});
        return f;
    };
    const SnowField at40 = run(40.0f);
    const SnowField at300 = run(300.0f);
    const SnowField at20 = run(20.0f);
    // A 300 px jump leaves exactly the same flakes as a 40 px one while 20 px differs, so the
    // movement is clamped before it pushes.
    EXPECT_EQ(at300.flakes, at40.flakes);
    EXPECT_NE(at20.flakes, at40.flakes);
}

TEST(CursorPush, CursorPushesOnlyOnceItHasMoved) {
    SnowField without = make_snow_field(800.0f, 600.0f, 1.0f, 31);
    // The copy gives both runs the same flakes and generator, so any difference comes from the
    // cursor alone.
    SnowField with = without;
    for (int i = 0; i < 60; ++i) {
        update(without, 1.0f, std::nullopt);
        update(with, 1.0f, std::nullopt);
    }
    // Entering the monitor pushes nothing; standing still pushes nothing.
    update(without, 1.0f, std::nullopt);
    update(with, 1.0f, PointF{400.0f, 300.0f});
    update(without, 1.0f, std::nullopt);
    // A move of about 0.28 px counts as standing still.
    update(with, 1.0f, PointF{400.2f, 300.2f});
    EXPECT_EQ(with.flakes, without.flakes);
    // Leaving and coming back somewhere else is again a first frame.
    update(without, 1.0f, std::nullopt);
    update(with, 1.0f, std::nullopt);
    update(without, 1.0f, std::nullopt);
    // After a frame without the cursor, reappearing elsewhere is treated as a first frame, not a
    // jump.
    update(with, 1.0f, PointF{100.0f, 100.0f});
    EXPECT_EQ(with.flakes, without.flakes);
    // A real move pushes nearby flakes outwards.
    update(without, 1.0f, std::nullopt);
    // A 30 px move to the right does push.
    update(with, 1.0f, PointF{130.0f, 100.0f});
    EXPECT_NE(with.flakes, without.flakes);
}

TEST(CursorPush, CursorIsScaledToLogicalPixels) {
    SnowField f = make_snow_field(1500.0f, 900.0f, 1.5f, 3);
    update(f, 1.0f, PointF{300.0f, 150.0f});
    // Physical 300, 150 at scale 1.5 is logical 200, 100.
    EXPECT_EQ(f.cursor, (PointF{200.0f, 100.0f}));
    EXPECT_EQ(f.plough_x, 200.0f);
    update(f, 1.0f, std::nullopt);
    // Losing the cursor clears both flags, so its next appearance starts fresh.
    EXPECT_FALSE(f.cursor_present);
    EXPECT_FALSE(f.had_prev_cursor);
}

TEST(CursorPlough, CursorOverTheGroundDigsAndThrows) {
    SnowField f = make_snow_field(600.0f, 400.0f, 1.0f, 9);
    f.flakes.clear();
    std::fill(f.ground.heights.begin(), f.ground.heights.end(), 8.0f);
    // The ground is at 400 with 8 px of snow, so its top is at 392 and y 395 lies inside the snow.
    update(f, 1.0f, PointF{100.0f, 395.0f});
    update(f, 1.0f, PointF{160.0f, 395.0f});  // 10 samples of 6 px
    // The stroke runs from column 33 to 53; columns 36 … 52 are checked to have lost snow.
    for (int col = 36; col <= 52; ++col) EXPECT_LT(f.ground.heights[col], 8.0f) << col;
    EXPECT_GT(f.particles.size(), 0u);
    EXPECT_EQ(f.plough_x, 160.0f);
    // High above the snow the cursor touches nothing.
    SnowField g = make_snow_field(600.0f, 400.0f, 1.0f, 9);
    g.flakes.clear();
    std::fill(g.ground.heights.begin(), g.ground.heights.end(), 8.0f);
    // At y 381 the cursor is 11 px above the snow top of 392 and touches no column.
    update(g, 1.0f, PointF{100.0f, 381.0f});
    update(g, 1.0f, PointF{160.0f, 381.0f});
    EXPECT_EQ(total(g.ground), 8.0f * static_cast<float>(g.ground.columns()));
}

TEST(CursorPlough, CursorOnAWindowEdgeScrapesIt) {
    SnowField f = field_with_edge();
    DriftProfile& p = f.surfaces[0].profile;
    std::fill(p.heights.begin(), p.heights.end(), 4.0f);
    // One frame at y 195, 1 px above the edge's snow top at 196, already scrapes it.
    update(f, 1.0f, PointF{150.0f, 195.0f});
    EXPECT_LT(total(f.surfaces[0].profile), 4.0f * static_cast<float>(p.columns()));
}

TEST(Emphasis, DimsFlakesOverWindowsOnlyWhenAsked) {
    SnowField f = make_snow_field(1000.0f, 800.0f, 2.0f, 5);  // 500×400 logical
    f.flakes = {still_flake(100.0f, 100.0f), still_flake(400.0f, 100.0f)};
    // Origin and monitor are physical px; a logical x maps to origin.x + 2x.
    const PointD origin{1920.0, 0.0};
    const RectD monitor{1920.0, 0.0, 2920.0, 800.0};
    // The window covers physical x 1920..2500: the first flake (x 2120) but not the second.
    const std::vector<WindowRect> windows = {{1, 1920.0, 0.0, 2500.0, 500.0}};

    SnowField plain = f;
    // With dimming off, every flake's target is 1.
    update_emphasis(plain, 1.0f, false, 2.0f, origin, monitor, windows);
    EXPECT_EQ(plain.flakes[0].emphasis, 1.0f);  // first update takes the target at once
    EXPECT_EQ(plain.flakes[1].emphasis, 1.0f);

    update_emphasis(f, 1.0f, true, 2.0f, origin, monitor, windows);
    // With dimming on, the flake under the window gets 0 at once on this first update.
    EXPECT_EQ(f.flakes[0].emphasis, 0.0f);
    EXPECT_EQ(f.flakes[1].emphasis, 1.0f);
    // Eased afterwards: an eighth of the way per tick, all the way at 8 ticks.
    update_emphasis(f, 1.0f, true, 2.0f, origin, monitor, {});
    // An eighth of the gap per unit of step: 0 + 1/8 = 0.125.
    EXPECT_FLOAT_EQ(f.flakes[0].emphasis, 0.125f);
    // Step 16 is past eight ticks, so the value lands on the target exactly instead of
    // overshooting.
    update_emphasis(f, 16.0f, true, 2.0f, origin, monitor, {});
    EXPECT_EQ(f.flakes[0].emphasis, 1.0f);

    // Off the monitor counts as dimmed; the right and bottom edges are exclusive.
    SnowField g = make_snow_field(1000.0f, 800.0f, 2.0f, 5);
    // Logical x 500 maps to physical 2920, the monitor's excluded right edge; −1 lies left of it;
    // 499.5 maps to 2919, inside.
    g.flakes = {still_flake(500.0f, 10.0f), still_flake(-1.0f, 10.0f), still_flake(499.5f, 10.0f)};
    update_emphasis(g, 1.0f, true, 2.0f, origin, monitor, {});
    EXPECT_EQ(g.flakes[0].emphasis, 0.0f);
    EXPECT_EQ(g.flakes[1].emphasis, 0.0f);
    EXPECT_EQ(g.flakes[2].emphasis, 1.0f);
}

TEST(Clearing, FlakesFallAwayWithoutRespawnAndTheFieldWaits100Ticks) {
    SnowField f = make_snow_field(800.0f, 600.0f, 1.0f, 17);
    for (int i = 0; i < 100; ++i) update(f, 1.0f, std::nullopt);
    std::fill(f.ground.heights.begin(), f.ground.heights.end(), 12.0f);
    // begin_clear gives each flake a delay from 0 up to 16 ticks.
    begin_clear(f);
    EXPECT_TRUE(is_clearing(f));
    for (const Flake& fl : f.flakes) {
        EXPECT_GE(fl.clear_delay, 0.0f);
        EXPECT_LT(fl.clear_delay, 16.0f);
    }
    const std::uint64_t rng_state = f.rng.state;
    begin_clear(f);  // a second call changes nothing
    EXPECT_EQ(f.rng.state, rng_state);

    std::size_t count = f.flakes.size();
    int ticks = 0;
    // The loop stops at 1000 ticks even if the field never clears; the array must never grow,
    // since cleared flakes are not respawned.
    while (!is_cleared(f) && ticks < 1000) {
        update(f, 1.0f, std::nullopt);
        ++ticks;
        EXPECT_LE(f.flakes.size(), count);
        count = f.flakes.size();
    }
    EXPECT_TRUE(is_cleared(f));
    // Clearing waits more than 100 ticks and leaves the ground fully melted.
    EXPECT_GT(f.clear_time, 100.0f);
    EXPECT_EQ(f.ground.melt_level, 1.0f);
    EXPECT_LT(ticks, 300);
}

TEST(Clearing, EmptyFieldStillWaitsMoreThan100Ticks) {
    SnowField f = make_snow_field(800.0f, 600.0f, 1.0f, 17);
    f.flakes.clear();
    begin_clear(f);
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(is_cleared(f)) << i;
        update(f, 1.0f, std::nullopt);
    }
    // 0.001 + 100 ticks is past 100.
    EXPECT_TRUE(is_cleared(f));
    // A field that never began clearing is never cleared.
    EXPECT_FALSE(is_cleared(make_snow_field(800.0f, 600.0f, 1.0f, 17)));
}

TEST(Clearing, WindowEdgesMeltAndDripInsteadOfShedding) {
    SnowField f = field_with_edge();
    std::fill(f.surfaces[0].profile.heights.begin(), f.surfaces[0].profile.heights.end(), 6.0f);
    begin_clear(f);
    bool dripped = false;
    for (int i = 0; i < 30; ++i) {
        update(f, 1.0f, std::nullopt);
        // During clearing, window edges release drips.
        for (const SnowParticle& p : f.particles) dripped |= p.kind == SnowParticleKind::Drip;
    }
    EXPECT_TRUE(dripped);
    // The window going away while clearing sheds no clumps.
    const std::size_t before = f.particles.size();
    // Syncing with no specs removes the edge; while clearing, its snow is not shed as clumps.
    sync_surfaces(f, {});
    EXPECT_TRUE(f.surfaces.empty());
    EXPECT_EQ(f.particles.size(), before);
}

TEST(ClearDrifts, EmptiesEveryDriftAndTheDebrisButKeepsFlakes) {
    SnowField f = field_with_edge();
    f.flakes = {still_flake(10.0f, 10.0f)};
    std::fill(f.ground.heights.begin(), f.ground.heights.end(), 3.0f);
    std::fill(f.surfaces[0].profile.heights.begin(), f.surfaces[0].profile.heights.end(), 3.0f);
    // Twelve default particles as debris to be emptied.
    f.particles.resize(12);
    const std::uint64_t gv = f.ground.version, sv = f.surfaces[0].profile.version;
    const std::vector<Flake> flakes = f.flakes;
    clear_drifts(f);
    EXPECT_EQ(total(f.ground), 0.0f);
    EXPECT_EQ(total(f.surfaces[0].profile), 0.0f);
    // Each drift's version goes up by exactly one.
    EXPECT_EQ(f.ground.version, gv + 1);
    EXPECT_EQ(f.surfaces[0].profile.version, sv + 1);
    EXPECT_TRUE(f.particles.empty());
    EXPECT_EQ(f.flakes, flakes);
}

TEST(SyncSurfaces, EdgeWithinTwoPixelsKeepsItsSnowThreePixelsShedsIt) {
    struct Case {
        const char* name;
        double dx, dy, dw;
        bool kept;
    };
    // x, y and width may each move by up to 2 logical px and the edge keeps its snow; 3 px in any
    // of them resets the profile and sheds the old snow as clumps.
    const Case cases[] = {
        {"unchanged", 0, 0, 0, true},
        {"2 px right", 2, 0, 0, true},
        {"2 px down, 2 px wider", 0, 2, 2, true},
        {"3 px right", 3, 0, 0, false},
        {"3 px up", 0, -3, 0, false},
        {"3 px narrower", 0, 0, -3, false},
    };
    for (const Case& c : cases) {
        // Scale 1.5: physical values are divided by it.
        SnowField f = make_snow_field(900.0f, 600.0f, 1.5f, 2);
        f.flakes.clear();
        const SurfaceSpec first{"5:0", 150.0, 300.0, 300.0};
        sync_surfaces(f, std::span(&first, 1));
        ASSERT_EQ(f.surfaces.size(), 1u);
        // 150, 300 and 300 physical divided by 1.5 give left 100, top 200 and width 200, so right
        // 300.
        EXPECT_EQ(f.surfaces[0].left, 100.0f);
        EXPECT_EQ(f.surfaces[0].top, 200.0f);
        EXPECT_EQ(f.surfaces[0].right, 300.0f);
        std::fill(f.surfaces[0].profile.heights.begin(), f.surfaces[0].profile.heights.end(), 2.0f);
        const DriftSurface old = f.surfaces[0];
        // Offsets are given in logical px and multiplied by 1.5 into physical.
        const SurfaceSpec moved{"5:0", 150.0 + c.dx * 1.5, 300.0 + c.dy * 1.5, 300.0 + c.dw * 1.5};
        sync_surfaces(f, std::span(&moved, 1));
        ASSERT_EQ(f.surfaces.size(), 1u);
        if (c.kept) {
            // A kept edge compares equal as a whole, profile included, and sheds nothing.
            EXPECT_EQ(f.surfaces[0], old) << c.name;
            EXPECT_TRUE(f.particles.empty()) << c.name;
        } else {
            EXPECT_EQ(total(f.surfaces[0].profile), 0.0f) << c.name;
            EXPECT_FLOAT_EQ(f.surfaces[0].left, 100.0f + static_cast<float>(c.dx)) << c.name;
            EXPECT_GT(count_clumps(f.particles), 0u) << c.name;
        }
    }
}

TEST(SyncSurfaces, FollowsTheScanOrderAndShedsVanishedEdges) {
    SnowField f = make_snow_field(900.0f, 600.0f, 1.0f, 2);
    f.flakes.clear();
    const std::vector<SurfaceSpec> first = {
        {"1:0", 10, 100, 100}, {"2:0", 200, 150, 120}, {"3:0", 400, 300, 90}};
    sync_surfaces(f, first);
    for (DriftSurface& s : f.surfaces) {
        std::fill(s.profile.heights.begin(), s.profile.heights.end(), 1.0f);
    }
    const std::vector<SurfaceSpec> second = {
        {"3:0", 400, 300, 90}, {"4:0", 500, 50, 200}, {"1:0", 10, 100, 100}};
    // Surfaces follow the order of the new specs: kept ones keep their snow and the new "4:0"
    // starts empty.
    sync_surfaces(f, second);
    ASSERT_EQ(f.surfaces.size(), 3u);
    EXPECT_EQ(f.surfaces[0].key, "3:0");
    EXPECT_EQ(f.surfaces[1].key, "4:0");
    EXPECT_EQ(f.surfaces[2].key, "1:0");
    EXPECT_GT(total(f.surfaces[0].profile), 0.0f);
    EXPECT_EQ(total(f.surfaces[1].profile), 0.0f);
    EXPECT_GT(total(f.surfaces[2].profile), 0.0f);
    // Only "2:0" vanished: 120 px wide → 38 columns in 19 groups of 2.
    EXPECT_EQ(count_clumps(f.particles), 19u);
    for (const SnowParticle& p : f.particles) {
        if (p.kind == SnowParticleKind::Clump) {
            // Clumps start 2 px above the vanished edge's top of 150: its 1 px of snow plus 1.
            EXPECT_EQ(p.y, 150.0f - 1.0f - 1.0f);
        }
    }
}

TEST(SnowField, SteadyStateDoesNotGrowItsArrays) {
    SnowField f = make_snow_field(1920.0f, 1080.0f, 1.0f, 11);
    set_intensity(f, kIntensityHigh);
    const std::vector<SurfaceSpec> specs = {{"1:0", 100, 300, 600}, {"2:0", 900, 500, 700}};
    sync_surfaces(f, specs);
    // The cursor sweeps along y 1075, 5 px above the ground, so it ploughs as well as pushes; 600
    // ticks reach steady state first.
    for (int i = 0; i < 600; ++i) update(f, 1.0f, PointF{float(i % 600) * 3.0f, 1075.0f});
    const std::size_t flakes = f.flakes.capacity();
    const std::size_t particles = f.particles.capacity();
    for (int i = 0; i < 600; ++i) update(f, 1.0f, PointF{float(i % 600) * 3.0f, 1075.0f});
    // Capacities taken after the warm-up must stay the same, so steady running reallocates neither
    // array; high intensity holds 576 flakes here.
    EXPECT_EQ(f.flakes.size(), 576u);
    EXPECT_EQ(f.flakes.capacity(), flakes);
    EXPECT_EQ(f.particles.capacity(), particles);
}

// Runs a scripted session: intensity changes, a moving cursor, window scans, a clear.
SnowField scripted_run(std::uint64_t seed) {
    // Drives every public call with fixed inputs, so the final state depends only on the seed.
    SnowField f = make_snow_field(1920.0f, 1080.0f, 1.25f, seed);
    set_intensity(f, kIntensityHigh);
    const std::vector<WindowRect> windows = {{1, 100, 200, 900, 700}, {2, 700, 400, 1500, 900}};
    const std::vector<SurfaceSpec> specs =
        compute_surfaces(windows, {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
    for (int i = 0; i < 900; ++i) {
        // Surfaces are synced every 15 ticks.
        if (i % 15 == 0) sync_surfaces(f, specs);
        if (i == 300) set_intensity(f, kIntensityLow);
        if (i == 320) set_intensity(f, kIntensityMedium);
        if (i == 500) clear_drifts(f);
        if (i == 700) begin_clear(f);
        const float t = static_cast<float>(i);
        std::optional<PointF> cursor;
        // The cursor is present for 150 of every 200 ticks, swinging across the screen near its
        // bottom.
        if (i % 200 < 150) cursor = PointF{900.0f + 800.0f * std::sin(t * 0.05f), 1060.0f};
        // Steps cycle through 1, 1.5 and 2.
        update(f, 1.0f + 0.5f * static_cast<float>(i % 3), cursor);
        update_emphasis(f, 1.0f, true, 1.25f, {0.0, 0.0}, {0, 0, 1920, 1080}, windows);
    }
    return f;
}

void expect_same_state(const SnowField& a, const SnowField& b) {
    EXPECT_EQ(a.flakes, b.flakes);
    EXPECT_EQ(a.particles, b.particles);
    EXPECT_EQ(a.ground, b.ground);
    EXPECT_EQ(a.surfaces, b.surfaces);
    EXPECT_EQ(a.frame, b.frame);
    // Generator state is compared too, so an extra draw anywhere would show.
    EXPECT_EQ(a.rng.state, b.rng.state);
    EXPECT_EQ(a.clear_time, b.clear_time);
    EXPECT_EQ(a.plough_x, b.plough_x);
}

TEST(SnowField, SameSeedAndInputsGiveTheSameState) {
    const SnowField a = scripted_run(2024);
    const SnowField b = scripted_run(2024);
    expect_same_state(a, b);
    // A different seed ends with a different generator state.
    EXPECT_NE(scripted_run(2026).rng.state, a.rng.state);
}

}  // namespace
}  // namespace nivora
