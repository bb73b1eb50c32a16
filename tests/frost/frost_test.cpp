/*
 * These tests cover the frost overlay state, which divides the glass into 4-pixel cells, each with
 * a regrowth threshold taken from seeded noise. freeze and melt switch the phase and set the
 * growth rate. step advances the clock, growth, level, pointer wiping, melt drops and the per-cell
 * alpha map. Every test builds a fresh state from the same seed, so its results repeat. Whether a
 * step asks for a redraw is read from revision. The wipe, wipe_time, regrow and alpha arrays are
 * indexed row × cols + col.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frost/frost.h"

namespace nivora {
namespace {

constexpr std::uint64_t kSeed = 0x00010A2Bull;  // a monitor handle

// Floors each coordinate divided by the cell size and indexes row-major, e.g. (220, 300) gives
// column 55, row 75, so 75 × cols + 55; there is no bounds check, so callers must pass points on
// the glass.
std::size_t cell_at(const FrostState& st, float x, float y) {
    return static_cast<std::size_t>(y / 4.0f) * st.cols + static_cast<std::size_t>(x / 4.0f);
}

// Glass that has finished freezing, with nothing wiped yet.
FrostState frozen_glass(std::uint32_t w = 800, std::uint32_t h = 600, float scale = 1.0f) {
    // Rate 1000 per second makes one 1-tick step enough to reach progress 1 and the Frozen phase;
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only appear in functions
    // returning void.
    FrostState st = new_frost_state(w, h, scale, kSeed);
    freeze(st, 1000.0f);
    step(st, 1.0f, std::nullopt);
    EXPECT_EQ(st.phase, FrostPhase::Frozen);
    return st;
}

// Any wipe above zero counts, so feathered rim cells are included, not only fully cleared ones.
std::size_t wiped_cells(const FrostState& st) {
    return static_cast<std::size_t>(
        std::count_if(st.wipe.begin(), st.wipe.end(), [](float w) { return w > 0.0f; }));
}

// Steps until the state's own clock reaches the given time (one tick per step).
void run_until(FrostState& st, float time) {
    while (st.time < time) step(st, 3.0f, std::nullopt);
}

// 801 ÷ 4 = 200.25 rounds up to 201 columns and 599 ÷ 4 = 149.75 up to 150 rows, so partial cells
// at the right and bottom edges still get a cell.
TEST(FrostState, NewCoversTheOverlayWithFourPixelCells) {
    const FrostState st = new_frost_state(801, 599, 1.25f, kSeed);
    EXPECT_EQ(st.cols, 201u);
    EXPECT_EQ(st.rows, 150u);
    const std::size_t cells = 201u * 150u;
    ASSERT_EQ(st.regrow.size(), cells);
    ASSERT_EQ(st.alpha.size(), cells);
    EXPECT_EQ(st.phase, FrostPhase::None);
    EXPECT_EQ(st.progress, 0.0f);
    EXPECT_EQ(st.level, 1.0f);
    EXPECT_EQ(st.brush, 35.0f);
    EXPECT_TRUE(st.dirty);
    EXPECT_EQ(st.revision, 0u);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 0; }));
    EXPECT_TRUE(std::all_of(st.wipe_time.begin(), st.wipe_time.end(),
                            [](float t) { return t == kNeverWiped; }));

    // The regrowth thresholds are smooth noise within [0.02, 0.98] that the seed alone
    // decides: neighbouring cells are close, the whole map is far from uniform.
    float lo = 1.0f;
    float hi = 0.0f;
    for (std::size_t i = 0; i < cells; ++i) {
        lo = std::min(lo, st.regrow[i]);
        hi = std::max(hi, st.regrow[i]);
        // Skipping column 0 keeps i − 1 in the same row rather than comparing with the previous
        // row's last cell.
        if (i % st.cols != 0) {
            EXPECT_LT(std::fabs(st.regrow[i] - st.regrow[i - 1]), 0.6f);
        }
    }
    EXPECT_GE(lo, 0.02f);
    EXPECT_LE(hi, 0.98f);
    // A spread above 0.6 shows the map is not flat even though each neighbour step is bounded.
    EXPECT_GT(hi - lo, 0.6f);
    // Equal seeds must give identical maps, and a seed one higher must give a different one.
    EXPECT_EQ(new_frost_state(801, 599, 1.25f, kSeed).regrow, st.regrow);
    EXPECT_NE(new_frost_state(801, 599, 1.25f, kSeed + 1).regrow, st.regrow);
}

// Each case forces a phase, progress, a 1/90 rate and a level, fires one event, and checks the
// resulting phase and rate.
TEST(FrostState, PhaseTransitions) {
    struct Case {
        const char* name;
        FrostPhase from;
        float progress;
        enum { Freeze, Melt } event;
        float rate;
        FrostPhase to;
        float expect_rate;
    };
    // The cases show that freezing while Freezing keeps the faster rate (0.125 beats 1/90, 0.001
    // does not), Frozen ignores freeze, freezing out of Melting takes any rate even a slower one,
    // and melt leaves the rate alone and does nothing in None or Melting.
    const Case cases[] = {
        {"none freezes", FrostPhase::None, 0.0f, Case::Freeze, 0.125f, FrostPhase::Freezing,
         0.125f},
        {"freezing speeds up", FrostPhase::Freezing, 0.3f, Case::Freeze, 0.125f,
         FrostPhase::Freezing, 0.125f},
        {"freezing never slows", FrostPhase::Freezing, 0.3f, Case::Freeze, 0.001f,
         FrostPhase::Freezing, 1.0f / 90.0f},
        {"frozen stays", FrostPhase::Frozen, 1.0f, Case::Freeze, 0.125f, FrostPhase::Frozen,
         1.0f / 90.0f},
        {"melting refreezes", FrostPhase::Melting, 0.6f, Case::Freeze, 0.001f, FrostPhase::Freezing,
         0.001f},
        {"freezing melts", FrostPhase::Freezing, 0.3f, Case::Melt, 0, FrostPhase::Melting,
         1.0f / 90.0f},
        {"frozen melts", FrostPhase::Frozen, 1.0f, Case::Melt, 0, FrostPhase::Melting,
         1.0f / 90.0f},
        {"none ignores melt", FrostPhase::None, 0.0f, Case::Melt, 0, FrostPhase::None,
         1.0f / 90.0f},
        {"melting ignores melt", FrostPhase::Melting, 0.6f, Case::Melt, 0, FrostPhase::Melting,
         1.0f / 90.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostState st = new_frost_state(64, 64, 1.0f, kSeed);
        st.phase = c.from;
        st.progress = c.progress;
        st.rate = 1.0f / 90.0f;
        // Melting starts at level 0.4 so the check below can see freeze put the level back to 1.
        st.level = c.from == FrostPhase::Melting ? 0.4f : 1.0f;
        if (c.event == Case::Freeze) {
            freeze(st, c.rate);
        } else {
            melt(st);
        }
        EXPECT_EQ(st.phase, c.to);
        EXPECT_FLOAT_EQ(st.rate, c.expect_rate);
        EXPECT_EQ(st.progress, c.progress);  // neither call moves the growth
        if (c.from == FrostPhase::Melting && c.event == Case::Freeze) {
            EXPECT_EQ(st.level, 1.0f);
        }
    }
}

// At rate 0.125 per second growth takes 1 ÷ 0.125 = 8 s, and with one tick per step of 1.0 that is
// 480 steps.
TEST(FrostState, FreezeNowCompletesInEightSecondsAndStepsAtTheGivenPace) {
    FrostState st = new_frost_state(64, 64, 1.0f, kSeed);
    step(st, 1.0f, std::nullopt);  // nothing happens without frost, not even time
    EXPECT_EQ(st.time, 0.0f);
    EXPECT_EQ(st.revision, 0u);

    freeze(st, 0.125f);
    int steps = 0;
    // The 1000-step cap ends the loop if the phase never leaves Freezing.
    while (st.phase == FrostPhase::Freezing && steps < 1000) {
        step(st, 1.0f, std::nullopt);
        ++steps;
    }
    EXPECT_EQ(st.phase, FrostPhase::Frozen);
    EXPECT_NEAR(steps, 480, 1);  // 8 s at 60 ticks per second
    EXPECT_EQ(st.progress, 1.0f);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 255; }));
}

// A zero rate still counts as active frost: the step bumps revision to 1 while progress and alpha
// stay at zero.
TEST(FrostState, NoGrowthYetMeansClearGlass) {
    FrostState st = new_frost_state(64, 64, 1.0f, kSeed);
    freeze(st, 0.0f);
    step(st, 1.0f, std::nullopt);
    EXPECT_EQ(st.progress, 0.0f);
    EXPECT_EQ(st.revision, 1u);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 0; }));
}

// Once the glass is frozen, a pointer held at one point for 100 steps never moves, so no step has
// anything to redraw.
TEST(FrostState, UntouchedFrozenGlassCausesNoRedraw) {
    FrostState st = frozen_glass();
    const std::uint64_t revision = st.revision;
    for (int i = 0; i < 100; ++i) step(st, 1.0f, FrostPoint{300.0f, 200.0f});
    // The first of these steps only learns where the pointer is.
    EXPECT_EQ(st.revision, revision);
    EXPECT_EQ(wiped_cells(st), 0u);
}

// Each case shows that the pointer's first appearance, a repeat of the same point, or a
// quarter-pixel move on each axis wipes nothing and adds neither travel nor drops, yet prev_cursor
// still follows the pointer.
TEST(FrostWipe, RestingOrEnteringPointerWipesNothing) {
    struct Case {
        const char* name;
        std::optional<FrostPoint> before;
        FrostPoint now;
    };
    const Case cases[] = {
        {"enters the monitor", std::nullopt, {300.0f, 200.0f}},
        {"rests", FrostPoint{300.0f, 200.0f}, {300.0f, 200.0f}},
        {"jitters half a pixel", FrostPoint{300.0f, 200.0f}, {300.25f, 199.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostState st = frozen_glass();
        step(st, 1.0f, c.before);
        step(st, 1.0f, c.now);
        EXPECT_EQ(wiped_cells(st), 0u);
        EXPECT_EQ(st.stroke_acc, 0.0f);
        EXPECT_TRUE(st.drops.empty());
        ASSERT_TRUE(st.prev_cursor.has_value());
        EXPECT_EQ(st.prev_cursor->x, c.now.x);
    }
}

// The stroke runs horizontally from x 200 to 260 at y 300, so a cell centre's distance to it is
// its distance to the clamped point on that segment.
TEST(FrostWipe, BrushClearsADiscAndFeathersItsRim) {
    FrostState st = frozen_glass();
    step(st, 1.0f, FrostPoint{200.0f, 300.0f});
    step(st, 1.0f, FrostPoint{260.0f, 300.0f});  // shorter than one drop's travel
    const float r = st.brush;
    for (std::uint32_t row = 0; row < st.rows; ++row) {
        for (std::uint32_t col = 0; col < st.cols; ++col) {
            const float x = (col + 0.5f) * 4.0f;
            const float y = (row + 0.5f) * 4.0f;
            const float along = std::clamp(x, 200.0f, 260.0f);
            const float dist = std::hypot(x - along, y - 300.0f);
            const std::size_t cell = row * st.cols + col;
            // The 2-pixel margins are half a cell: centres within r − 2 must be fully clear, those
            // past 1.4 r untouched, and those between r + 2 and 1.4 r only partly wiped, while the
            // band around r is left unchecked.
            if (dist <= r - 2.0f) {
                ASSERT_EQ(st.wipe[cell], 1.0f) << col << "," << row;
                ASSERT_EQ(st.alpha[cell], 0) << col << "," << row;
            } else if (dist > 1.4f * r + 0.01f) {
                ASSERT_EQ(st.wipe[cell], 0.0f) << col << "," << row;
                ASSERT_EQ(st.alpha[cell], 255) << col << "," << row;
            } else if (dist > r + 2.0f) {
                ASSERT_LT(st.wipe[cell], 1.0f) << col << "," << row;
            }
        }
    }
    EXPECT_TRUE(st.drops.empty());
    // The 60 px of travel is kept in stroke_acc; it is below one drop's 2.5 r, which is why no
    // drop appeared.
    EXPECT_FLOAT_EQ(st.stroke_acc, 60.0f);
    // keep_until is set 38 s ahead, the same span after which the regrowth test sees no more
    // redraws.
    EXPECT_FLOAT_EQ(st.keep_until, st.time + 38.0f);
}

// On a 200 × 100 glass there are 50 × 25 cells, so the last cell is index 1249; moves of about a
// pixel at each corner must still clear the corner cells.
TEST(FrostWipe, TheBrushReachesTheCellsAtTheEdges) {
    FrostState st = frozen_glass(200, 100);
    step(st, 1.0f, FrostPoint{1.0f, 1.0f});
    step(st, 1.0f, FrostPoint{1.0f, 2.0f});
    EXPECT_EQ(st.wipe[0], 1.0f);  // the corner cell
    EXPECT_EQ(st.alpha[0], 0);
    step(st, 1.0f, FrostPoint{199.0f, 99.0f});
    step(st, 1.0f, FrostPoint{199.5f, 99.5f});
    EXPECT_EQ(st.wipe.back(), 1.0f);
    EXPECT_EQ(st.alpha.back(), 0);
}

// The numbers fit one dab more than ceil(length ÷ (R ÷ 3)), with at least two: 9 ÷ 9.33 gives 1
// section and 2 dabs, while 9.5 ÷ 9.33 gives 2 sections and 3 dabs.
TEST(FrostWipe, WideStrokeIsDabbedWithoutGaps) {
    EXPECT_EQ(wipe_dab_count(2000.0f, 28.0f), 216u);  // 215 sections of R ÷ 3
    EXPECT_EQ(wipe_dab_count(0.6f, 28.0f), 2u);       // both ends of the shortest stroke
    EXPECT_EQ(wipe_dab_count(9.0f, 28.0f), 2u);
    EXPECT_EQ(wipe_dab_count(9.5f, 28.0f), 3u);

    // One step covers the whole 2000 px stroke, so any gap between dabs would show as a cell below
    // 1.
    FrostState st = frozen_glass(2100, 200);
    step(st, 1.0f, FrostPoint{50.0f, 100.0f});
    step(st, 1.0f, FrostPoint{2050.0f, 100.0f});
    // Every cell within R − R/6 of the line is fully clear: no gaps between dabs.
    const float inner = st.brush - st.brush / 6.0f;
    for (float x = 50.0f; x <= 2050.0f; x += 4.0f) {
        // The sampled offsets stop half a cell inside the inner radius so each sampled cell lies
        // wholly in the solid core.
        for (float dy = -inner + 2.0f; dy <= inner - 2.0f; dy += 4.0f) {
            ASSERT_EQ(st.wipe[cell_at(st, x, 100.0f + dy)], 1.0f) << x << "," << dy;
        }
    }
}

// A later dab's feathered rim must not lower a cell's wipe, and it must not move its wipe time
// either.
TEST(FrostWipe, DabbingAgainNeverMakesACellLessClear) {
    FrostState st = frozen_glass();
    step(st, 1.0f, FrostPoint{200.0f, 300.0f});
    step(st, 1.0f, FrostPoint{240.0f, 300.0f});
    const std::size_t centre = cell_at(st, 220.0f, 300.0f);
    ASSERT_EQ(st.wipe[centre], 1.0f);
    const float wiped_at = st.wipe_time[centre];
    // The pointer leaves, comes back, and its feathered rim passes over the centre.
    step(st, 1.0f, std::nullopt);
    // Moving the pointer to nothing first makes the next point start a new stroke, so no segment
    // is drawn back from the first stroke; at 1.2 r above, the centre falls in the rim band.
    step(st, 1.0f, FrostPoint{220.0f, 300.0f - 1.2f * st.brush});
    step(st, 1.0f, FrostPoint{230.0f, 300.0f - 1.2f * st.brush});
    EXPECT_EQ(st.wipe[centre], 1.0f);
    EXPECT_EQ(st.wipe_time[centre], wiped_at);  // its regrowth wait is not restarted
}

TEST(FrostRegrow, ClearnessHoldsForThirtySecondsThenFrostsOverInPatches) {
    // A 4 × 4 glass is a single cell, so index 0 is the whole map and the cases can set its
    // threshold directly.
    FrostState st = new_frost_state(4, 4, 1.0f, kSeed);
    st.wipe[0] = 1.0f;
    st.wipe_time[0] = 100.0f;
    struct Case {
        float regrow;
        float elapsed;
        float clear;
    };
    // Worked times: regrow 0.02 starts fading about 29.2 s after the wipe and is gone a second
    // later; 0.5 starts at 29.2 + 8 × 0.48 ≈ 33.0 s; 0.98 starts at 29.2 + 8 × 0.96 ≈ 36.9 s.
    const Case cases[] = {
        {0.02f, 29.15f, 1.0f},  {0.02f, 30.16f, 0.5f}, {0.02f, 31.15f, 0.0f}, {0.50f, 33.0f, 1.0f},
        {0.50f, 34.0f, 0.5f},   {0.50f, 35.0f, 0.0f},  {0.98f, 36.85f, 1.0f}, {0.98f, 37.84f, 0.5f},
        {0.98f, 38.0f, 0.376f}, {0.98f, 38.85f, 0.0f},
    };
    for (const Case& c : cases) {
        st.regrow[0] = c.regrow;
        st.time = 100.0f + c.elapsed;
        EXPECT_NEAR(cell_clearness(st, 0), c.clear, 0.01f)
            << "regrow " << c.regrow << " after " << c.elapsed << " s";
    }
    st.wipe[0] = 0.4f;  // a feathered cell regrows from how clear it was left
    st.time = 110.0f;
    EXPECT_FLOAT_EQ(cell_clearness(st, 0), 0.4f);
    st.wipe_time[0] = kNeverWiped;
    st.wipe[0] = 0.0f;
    EXPECT_EQ(cell_clearness(st, 0), 0.0f);
}

// A short stroke from x 380 to 420 clears enough cells to cover low and high thresholds alike.
TEST(FrostRegrow, WipedTrailStaysClearAboutThirtySecondsAndClosesByThirtyNine) {
    FrostState st = frozen_glass();
    step(st, 1.0f, FrostPoint{380.0f, 300.0f});
    step(st, 1.0f, FrostPoint{420.0f, 300.0f});
    const float wiped_at = st.time;
    std::vector<std::size_t> cleared;
    for (std::size_t i = 0; i < st.wipe.size(); ++i) {
        if (st.wipe[i] == 1.0f) cleared.push_back(i);
    }
    ASSERT_GT(cleared.size(), 100u);

    // The trail spans the whole range of regrowth thresholds.
    float lowest = 1.0f;
    float highest = 0.0f;
    for (std::size_t i : cleared) {
        lowest = std::min(lowest, st.regrow[i]);
        highest = std::max(highest, st.regrow[i]);
    }
    ASSERT_LE(lowest, 0.05f);
    ASSERT_GE(highest, 0.9f);

    // Just before 29.2 s every fully cleared cell must still show alpha 0.
    run_until(st, wiped_at + 29.1f);
    for (std::size_t i : cleared) ASSERT_EQ(st.alpha[i], 0) << i;

    // At 30.5 s only cells with the lowest thresholds have begun to frost over; cells from 0.3 up
    // must still be clear.
    run_until(st, wiped_at + 30.5f);
    for (std::size_t i : cleared) {
        if (st.regrow[i] <= 0.05f) {  // the first patches
            ASSERT_GT(st.alpha[i], 0) << i;
        }
        if (st.regrow[i] >= 0.3f) {  // still waiting
            ASSERT_EQ(st.alpha[i], 0) << i;
        }
    }

    // Each cell starts to frost over at 29.2 s + 8 s × (regrow − 0.02), so the trail
    // closes in patches between 29.2 and 36.9 s after the wipe.
    run_until(st, wiped_at + 37.1f);
    for (std::size_t i : cleared) ASSERT_GT(st.alpha[i], 0) << i;

    // 38 s after the wipe the map is no longer recomputed, so there are no more
    // redraws; the slowest cells (regrow above 0.88) are left part clear until
    // something else changes the glass.
    run_until(st, wiped_at + 38.9f);
    // After 38.9 s one more 3-tick step must leave revision unchanged, because the wiped cells are
    // no longer recomputed.
    const std::uint64_t revision = st.revision;
    step(st, 3.0f, std::nullopt);
    EXPECT_EQ(st.revision, revision);
    for (std::size_t i : cleared) {
        if (st.regrow[i] <= 0.86f) {
            ASSERT_EQ(st.alpha[i], 255) << i;
        }
        if (st.regrow[i] >= 0.9f) {
            ASSERT_LT(st.alpha[i], 255) << i;
        }
    }
}

// Travel of more than 2.5 R in one step squeezes out drops.
void stroke(FrostState& st, float x0, float x1, float y) {
    step(st, 1.0f, FrostPoint{x0, y});
    step(st, 1.0f, FrostPoint{x1, y});
}

// Travel of 7.5 r + 1 gives three drops at each 2.5 r and leaves 1 px in stroke_acc.
TEST(FrostDrops, OneDropPerTwoAndAHalfBrushesOfTravelPlacedOnTheStroke) {
    FrostState st = frozen_glass(1200, 600);
    const float r = st.brush;
    stroke(st, 100.0f, 100.0f + 7.5f * r + 1.0f, 200.0f);
    ASSERT_EQ(st.drops.size(), 3u);
    EXPECT_NEAR(st.stroke_acc, 1.0f, 1e-3f);
    // Each drop lies on the stroke's span widened by r/2 and has been stepped once; its life is 4
    // s minus one tick of 1/60 s.
    for (const MeltDrop& d : st.drops) {
        EXPECT_GE(d.x, 100.0f - r / 2.0f);
        EXPECT_LE(d.x, 100.0f + 7.5f * r + 1.0f + r / 2.0f);
        // Placed 0.9 R below the stroke, then moved for one tick.
        EXPECT_GT(d.y, 200.0f + 0.9f * r);
        EXPECT_LT(d.y, 200.0f + 0.9f * r + 1.0f);
        EXPECT_GE(d.size, 1.3f);
        EXPECT_LT(d.size, 2.3f);
        EXPECT_FLOAT_EQ(d.life, 4.0f - 1.0f / 60.0f);
    }
    // Placement follows from the positions and the seed alone.
    FrostState again = frozen_glass(1200, 600);
    stroke(again, 100.0f, 100.0f + 7.5f * r + 1.0f, 200.0f);
    ASSERT_EQ(again.drops.size(), 3u);
    // Comparing the raw bytes checks that the positions, sizes and lives match exactly between the
    // two runs.
    EXPECT_EQ(std::memcmp(again.drops.data(), st.drops.data(), 3 * sizeof(MeltDrop)), 0);
}

// Six passes of 1000 px each would make about 84 drops, far more than the cap allows.
TEST(FrostDrops, TheFortyFirstDropIsNeverMade) {
    FrostState st = frozen_glass(1200, 600);
    const float r = st.brush;
    step(st, 1.0f, FrostPoint{100.0f, 200.0f});
    for (int i = 0; i < 6; ++i) {
        step(st, 1.0f, FrostPoint{i % 2 == 0 ? 1100.0f : 100.0f, 200.0f});  // 14 drops each
    }
    // The list stops growing at kMaxMeltDrops.
    EXPECT_EQ(st.drops.size(), kMaxMeltDrops);
    EXPECT_LT(st.stroke_acc, 2.5f * r);  // the travel was used up all the same
}

TEST(FrostDrops, RunDownLeavingAStreakAndDryUpAfterFourSeconds) {
    FrostState st = frozen_glass(1200, 600);
    // A stroke exactly 2.5 r long makes exactly one drop.
    stroke(st, 100.0f, 100.0f + 2.5f * st.brush, 150.0f);
    ASSERT_EQ(st.drops.size(), 1u);
    const MeltDrop start = st.drops[0];
    const float stroke_time = st.time;
    const std::uint64_t revision = st.revision;
    // A live drop alone is enough to raise revision, even with no pointer on the glass.
    step(st, 1.0f, std::nullopt);
    EXPECT_GT(st.revision, revision);
    for (int i = 0; i < 60; ++i) step(st, 1.0f, std::nullopt);
    ASSERT_EQ(st.drops.size(), 1u);
    const MeltDrop later = st.drops[0];
    EXPECT_EQ(later.x, start.x);
    // 0.35 … 0.6 px per tick at scale 1.
    EXPECT_GE(later.y - start.y, 61 * 0.35f - 0.01f);
    // After 61 ticks the drop must have fallen between 21.35 and 36.6 px.
    EXPECT_LE(later.y - start.y, 61 * 0.6f + 0.01f);
    // The streak: cells wiped since the stroke, all within the drop's reach of its path.
    std::size_t streak = 0;
    for (std::size_t i = 0; i < st.wipe.size(); ++i) {
        // Cells wiped at or before the stroke are skipped, so only the drop's own streak is
        // counted.
        if (st.wipe_time[i] <= stroke_time) continue;
        ++streak;
        EXPECT_EQ(st.wipe[i], 1.0f);
        const float x = (i % st.cols + 0.5f) * 4.0f;
        const float y = (i / st.cols + 0.5f) * 4.0f;
        EXPECT_LE(std::fabs(x - start.x), 1.5f * start.size);
        EXPECT_GE(y, start.y - 1.5f * start.size);
        EXPECT_LE(y, later.y + 1.5f * start.size);
    }
    EXPECT_GE(streak, 3u);

    // Running the clock on by the drop's 4-second life removes it.
    run_until(st, st.time + 4.0f);
    EXPECT_TRUE(st.drops.empty());
}

// After melt the pointer no longer wipes, but existing drops keep falling and leaving streaks.
TEST(FrostMelt, MeltingKeepsDropsFallingButThePointerWipesNothing) {
    FrostState st = frozen_glass(1200, 600);
    stroke(st, 100.0f, 400.0f, 150.0f);
    ASSERT_FALSE(st.drops.empty());
    const std::size_t drops = st.drops.size();
    const float y_before = st.drops[0].y;
    const float melt_time = st.time;
    melt(st);

    // A stroke over untouched glass further down while melting.
    const std::size_t untouched = cell_at(st, 800.0f, 450.0f);
    step(st, 1.0f, FrostPoint{700.0f, 450.0f});
    step(st, 1.0f, FrostPoint{900.0f, 450.0f});
    EXPECT_EQ(st.wipe[untouched], 0.0f);
    // The 200 px stroke made while melting adds no drops.
    EXPECT_EQ(st.drops.size(), drops);
    EXPECT_GT(st.drops[0].y, y_before);
    // The pointer holds still, so these ticks only let the drops fall and the level sink.
    for (int i = 0; i < 10; ++i) step(st, 1.0f, FrostPoint{900.0f, 450.0f});
    EXPECT_TRUE(std::any_of(st.wipe_time.begin(), st.wipe_time.end(),
                            [&](float t) { return t > melt_time; }));  // streaks go on
    EXPECT_LT(st.level, 1.0f);
    // Fading frost: untouched cells follow the level.
    EXPECT_EQ(st.alpha[untouched], static_cast<std::uint8_t>(std::lround(st.level * 255.0f)));
}

TEST(FrostMelt, TheLastOfAMeltShowsAsClearGlass) {
    // Below half a step of 255 the untouched glass rounds to fully clear.
    FrostState st = frozen_glass(64, 64);
    melt(st);
    while (st.level * 255.0f >= 0.5f) step(st, 0.05f, std::nullopt);
    // The loop stops once level × 255 falls under 0.5, so the level is still above zero while
    // every alpha rounds to 0.
    ASSERT_GT(st.level, 0.0f);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 0; }));
}

// Thirty ticks of melting take the level from 1 to 0.75, a fall of 0.5 per second, which also
// matches the two-second melt below.
TEST(FrostMelt, FreezeDuringMeltRestoresTheLevelAndGrowsOn) {
    FrostState st = frozen_glass();
    melt(st);
    for (int i = 0; i < 30; ++i) step(st, 1.0f, std::nullopt);  // half a second
    EXPECT_NEAR(st.level, 0.75f, 1e-4f);
    EXPECT_EQ(st.progress, 1.0f);
    freeze(st, 0.125f);
    EXPECT_EQ(st.phase, FrostPhase::Freezing);
    EXPECT_EQ(st.level, 1.0f);
    // Progress is still 1, so the first step after refreezing goes straight to Frozen at full
    // alpha.
    step(st, 1.0f, std::nullopt);
    EXPECT_EQ(st.phase, FrostPhase::Frozen);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 255; }));

    // Part-grown frost that melts a little and is frozen again grows on from there.
    FrostState growing = new_frost_state(64, 64, 1.0f, kSeed);
    freeze(growing, 0.125f);
    // 240 ticks at 0.125 per second give about half growth.
    for (int i = 0; i < 240; ++i) step(growing, 1.0f, std::nullopt);
    const float progress = growing.progress;
    melt(growing);
    step(growing, 1.0f, std::nullopt);
    // Refreezing keeps the progress the melt left, and only the next step moves it on.
    freeze(growing, 1.0f / 90.0f);
    EXPECT_EQ(growing.progress, progress);
    step(growing, 1.0f, std::nullopt);
    EXPECT_GT(growing.progress, progress);
}

// Melting falls at 0.5 per second, so about 120 ticks bring the level from 1 to 0, and on that
// step the state resets to None.
TEST(FrostMelt, MeltedGlassResetsButKeepsItsClockRunning) {
    FrostState st = frozen_glass(1200, 600);
    stroke(st, 100.0f, 400.0f, 150.0f);
    ASSERT_FALSE(st.drops.empty());
    melt(st);
    std::uint64_t revision = st.revision;
    float time = st.time;
    int steps = 0;
    while (st.phase == FrostPhase::Melting && steps < 1000) {
        revision = st.revision;
        time = st.time;
        // The pointer stays on the glass throughout, yet the reset still clears prev_cursor.
        step(st, 1.0f, FrostPoint{500.0f, 300.0f});
        ++steps;
    }
    EXPECT_NEAR(steps, 120, 1);  // two seconds
    EXPECT_EQ(st.phase, FrostPhase::None);
    EXPECT_EQ(st.revision, revision);  // the resetting step raises nothing
    EXPECT_GT(st.time, time);
    EXPECT_EQ(st.progress, 0.0f);
    EXPECT_EQ(st.level, 1.0f);
    EXPECT_EQ(st.stroke_acc, 0.0f);
    EXPECT_TRUE(st.drops.empty());
    EXPECT_FALSE(st.prev_cursor.has_value());
    EXPECT_EQ(wiped_cells(st), 0u);
    EXPECT_TRUE(std::all_of(st.alpha.begin(), st.alpha.end(), [](auto a) { return a == 0; }));
    // cell_clearness reads 0 for every cell, so the reset has cleared the wipe times as well as
    // the wipe values.
    for (std::size_t i = 0; i < st.wipe.size(); ++i) ASSERT_EQ(cell_clearness(st, i), 0.0f);

    // The next freeze starts a new pattern from nothing, with the clock running on.
    const float before = st.time;
    freeze(st, 0.125f);
    step(st, 1.0f, std::nullopt);
    EXPECT_GT(st.time, before);
    EXPECT_GT(st.progress, 0.0f);
    // One tick at 0.125 per second adds 0.125 ÷ 60 ≈ 0.0021, so the new pattern really starts from
    // zero.
    EXPECT_LT(st.progress, 0.01f);
}

}  // namespace
}  // namespace nivora
