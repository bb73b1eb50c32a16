/*
 * Runs draw_snow against a canvas that records each drawing call instead of rasterising, so the
 * tests can check what the painter asks for: flake sprites, streak lines, particle ellipses and
 * drift outlines, with their geometry, colours and opacities. The fixtures build a 300 × 200
 * logical field at a chosen scale, flakes with fixed depth and alpha, and drift surfaces whose
 * column heights each test sets. Beyond single frames, the tests follow the painter's drift cache
 * across frames: when outlines are rebuilt, when entries are dropped, and what is kept when a
 * canvas call fails. A final test paints a settled field on the software canvas and reads back the
 * pixels.
 */
#include "snow/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/pi.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// ---- a canvas that records what the painter asks for --------------------------------

struct RecordedGeometry final : PathGeometry {
    // Keeps its own copy of the path it was built from, so path_of can read back the exact
    // commands the painter produced.
    explicit RecordedGeometry(PathData p) : path(std::move(p)) {}
    PathData path;
};

// Stores only its size; uploads are accepted and discarded, and read_back returns an empty buffer.
// This is enough for create_bitmap to succeed when the painter asks for a dot bitmap.
struct RecordedBitmap final : Bitmap {
    explicit RecordedBitmap(SizeU s) : side(s) {}
    SizeU side;
    SizeU size() const override { return side; }
    PixelFormat format() const override { return PixelFormat::Bgra8; }
    bool is_target() const override { return false; }
    Result<void> copy_from_memory(const void*, std::uint32_t, std::optional<RectU>) override {
        return {};
    }
    Result<PixelBuffer> read_back() const override { return PixelBuffer{}; }
};

// One kind for each canvas call the recorder keeps; every other drawing call is a no-op and leaves
// no trace.
enum class OpKind { Sprite, Line, Ellipse, Geometry };

// One recorded call. Only the fields that matter for its kind are filled in, and sprite ops carry
// no colour because draw_bitmap receives none.
struct Op {
    OpKind kind = OpKind::Sprite;
    RectF rect;  // sprite destination
    PointF p0, p1;
    float width = 0.0f;
    Ellipse ellipse;
    // Points at the geometry passed to fill_geometry. It can only be read while the object that
    // owns that geometry is still alive.
    const PathGeometry* geometry = nullptr;
    Color color;
    float opacity = 0.0f;  // sprite opacity or brush opacity
};

// Lets draw_snow run without a device. Ops are appended in call order, so tests can check both the
// sequence of calls and their arguments. The two fail_ switches make bitmap or geometry creation
// return an error, which simulates failure partway through a frame.
class RecordingCanvas final : public Canvas {
  public:
    std::vector<Op> ops;
    // Counts successful create_path_geometry calls; the cache tests read its growth across a frame
    // to tell whether outlines were rebuilt.
    int geometries_made = 0;
    bool fail_geometry = false;
    bool fail_bitmap = false;

    Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat, BitmapOptions,
                                                  const void*, std::uint32_t) override {
        // This error code is the one the failure tests compare against r.error().code.
        if (fail_bitmap) return fail("no bitmap", 0x8007000Eu);
        return std::unique_ptr<Bitmap>(std::make_unique<RecordedBitmap>(size));
    }
    Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) override {
        if (fail_geometry) return fail("no geometry", 0x8007000Eu);
        ++geometries_made;
        return std::unique_ptr<PathGeometry>(std::make_unique<RecordedGeometry>(path));
    }
    Result<std::unique_ptr<Effect>> create_effect(const EffectParams&) override {
        return fail("unused");
    }
    Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() override { return fail("unused"); }
    Result<void> set_target(Bitmap*) override { return {}; }
    Bitmap* target() const override { return nullptr; }
    void begin_draw() override {}
    Result<void> end_draw() override { return {}; }
    void clear(Color) override {}
    void set_transform(const Matrix3x2&) override {}
    Matrix3x2 transform() const override { return {}; }
    void push_axis_aligned_clip(const RectF&, AntialiasMode) override {}
    void pop_axis_aligned_clip() override {}
    void set_primitive_blend(PrimitiveBlend) override {}
    PrimitiveBlend primitive_blend() const override { return PrimitiveBlend::SourceOver; }
    void set_antialias_mode(AntialiasMode) override {}
    AntialiasMode antialias_mode() const override { return AntialiasMode::PerPrimitive; }
    void fill_rectangle(const RectF&, const Brush&) override {}
    void fill_rounded_rectangle(const RoundedRect&, const Brush&) override {}
    void draw_rounded_rectangle(const RoundedRect&, const Brush&, float,
                                const StrokeStyle&) override {}
    void fill_ellipse(const Ellipse& e, const Brush& b) override {
        Op op;
        op.kind = OpKind::Ellipse;
        op.ellipse = e;
        op.color = b.color;
        op.opacity = b.opacity;
        ops.push_back(op);
    }
    void draw_ellipse(const Ellipse&, const Brush&, float, const StrokeStyle&) override {}
    void draw_line(PointF p0, PointF p1, const Brush& b, float width, const StrokeStyle&) override {
        Op op;
        op.kind = OpKind::Line;
        op.p0 = p0;
        op.p1 = p1;
        op.width = width;
        op.color = b.color;
        op.opacity = b.opacity;
        ops.push_back(op);
    }
    void fill_geometry(const PathGeometry& g, const Brush& b) override {
        Op op;
        op.kind = OpKind::Geometry;
        op.geometry = &g;
        op.color = b.color;
        op.opacity = b.opacity;
        ops.push_back(op);
    }
    void draw_geometry(const PathGeometry&, const Brush&, float, const StrokeStyle&) override {}
    void draw_bitmap(const Bitmap&, const RectF& dst, float opacity, Interpolation,
                     std::optional<RectF>) override {
        Op op;
        op.kind = OpKind::Sprite;
        op.rect = dst;
        op.opacity = opacity;
        ops.push_back(op);
    }
    void draw_image(const Image&, PointF, Interpolation, CompositeMode,
                    std::optional<RectF>) override {}
    void draw_sprites(const SpriteBatch&, std::uint32_t, std::uint32_t, const Bitmap&,
                      Interpolation) override {}
    void draw_text(std::string_view, const TextFormat&, const RectF&, const Brush&, bool) override {
    }

    // Keeps call order within the kind, so index 0 is the first call of that kind in the frame.
    std::vector<Op> of(OpKind k) const {
        std::vector<Op> out;
        for (const Op& op : ops)
            if (op.kind == k) out.push_back(op);
        return out;
    }
};

// ---- fixtures -------------------------------------------------------------------------

// An empty field (no flakes, bare ground) of 300 × 200 logical px at the given scale.
SnowField empty_field(float scale = 1.0f) {
    // The physical size is the logical size times scale, so every field is 300 × 200 logical. At
    // scale 2 it is 600 × 400, which gives the ground test its base of 400. The fixed seed makes
    // the ground profile repeatable; only the flakes are removed.
    SnowField f = make_snow_field(300.0f * scale, 200.0f * scale, scale, 42);
    f.flakes.clear();
    return f;
}

// Velocity, phase and opacity are left at their defaults; tests that need them set them after the
// call.
Flake still_flake(float x, float y, float size, float emphasis) {
    Flake f;
    f.x = x;
    f.y = y;
    f.size = size;
    f.depth = 0.3f;  // far enough not to twinkle
    f.alpha = 0.5f;
    f.emphasis = emphasis;
    return f;
}

// Seed 3 makes the generated profile repeatable, but most tests overwrite its heights. Columns are
// 3 logical px wide, with inset 2 on each side. For example, 20 columns at left 10 give right = 10
// + 60 + 4 = 74.
DriftSurface surface(std::string key, float left, float top, std::int32_t columns) {
    DriftSurface d;
    d.key = std::move(key);
    XorShift64 rng(3);
    d.profile = new_profile(columns, kSurfaceScale, true, rng);
    d.left = left;
    d.top = top;
    d.right = left + 3.0f * static_cast<float>(columns) + 4.0f;
    d.band_bottom = top + 16.0f;
    d.inset = 2.0f;
    return d;
}

// The static_cast holds because every geometry this canvas hands out is created as a
// RecordedGeometry in create_path_geometry.
const PathData& path_of(const Op& op) {
    return static_cast<const RecordedGeometry*>(op.geometry)->path;
}

// Compares the RGB channels in 0–255 units within 1e-3, and alpha on its 0–1 scale.
void expect_color(Color c, int r, int g, int b, float a) {
    EXPECT_NEAR(c.r * 255.0f, static_cast<float>(r), 1e-3f);
    EXPECT_NEAR(c.g * 255.0f, static_cast<float>(g), 1e-3f);
    EXPECT_NEAR(c.b * 255.0f, static_cast<float>(b), 1e-3f);
    EXPECT_NEAR(c.a, a, 1e-6f);
}

// ---- flakes ---------------------------------------------------------------------------

TEST(SnowPainterFlakes, SpriteSizeAndPositionRoundHalfAwayFromZero) {
    // n is the expected sprite side in px; left and top are the expected corner of the destination
    // rectangle.
    struct Case {
        float scale, x, y, size, emphasis;
        std::uint32_t n;
        float left, top;
    };
    // The corner is round(x·scale − n/2), with halves rounded away from zero. For example, 100 −
    // 7/2 = 96.5 gives 97, and 0 − 5/2 = −2.5 gives −3. Emphasis scales the size by up to 1.35.
    const Case cases[] = {
        // Fully emphasised: round(1.35 × 0.35 × 4) = 2 (the minimum) and round(7.02) = 7.
        {1.0f, 100.0f, 50.0f, 0.35f, 1.0f, 2, 99.0f, 49.0f},
        {1.0f, 100.0f, 50.0f, 1.3f, 1.0f, 7, 97.0f, 47.0f},  // 96.5 → 97
        // Unemphasised (and a fresh flake's −1 counts as 0): round(5.2) = 5.
        {1.0f, 100.0f, 50.0f, 1.3f, 0.0f, 5, 98.0f, 48.0f},  // 97.5 → 98
        {1.0f, 100.0f, 50.0f, 1.3f, -1.0f, 5, 98.0f, 48.0f},
        // Never below 2 pixels, however small the flake.
        {1.0f, 10.0f, 10.0f, 0.1f, 0.0f, 2, 9.0f, 9.0f},
        // Scale 1.5: round(1.3 × 4 × 1.5) = round(7.8) = 8; x·s − 4 = 146.
        {1.5f, 100.0f, 50.0f, 1.3f, 0.0f, 8, 146.0f, 71.0f},
        // Half-way positions to the left of the edge round away from zero: −2.5 → −3.
        {1.0f, -0.5f, -0.5f, 0.5f, 0.0f, 2, -2.0f, -2.0f},   // −1.5 → −2
        {1.0f, -1.5f, 0.25f, 1.25f, 0.0f, 5, -4.0f, -2.0f},  // −4.0; −2.25 → −2
        {1.0f, 0.0f, 0.0f, 1.25f, 0.0f, 5, -3.0f, -3.0f},    // −2.5 → −3
    };
    for (const Case& c : cases) {
        SnowField field = empty_field(c.scale);
        field.flakes.push_back(still_flake(c.x, c.y, c.size, c.emphasis));
        RecordingCanvas canvas;
        SnowPainter painter;
        GlowDotCache dots;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
        const auto sprites = canvas.of(OpKind::Sprite);
        ASSERT_EQ(sprites.size(), 1u);
        const float n = static_cast<float>(c.n);
        EXPECT_EQ(sprites[0].rect.left, c.left) << c.size << " at " << c.x;
        EXPECT_EQ(sprites[0].rect.top, c.top) << c.size << " at " << c.y;
        EXPECT_EQ(sprites[0].rect.width(), n) << c.size << " e " << c.emphasis;
        EXPECT_EQ(sprites[0].rect.height(), n);
        // The exported size function must agree with the width actually drawn.
        EXPECT_EQ(flake_sprite_size(field.flakes[0], c.scale), c.n);
    }
}

TEST(SnowPainterFlakes, OpacityRisesWithEmphasisTwinklesNearAndFollowsFading) {
    struct Case {
        float depth, alpha, phase, emphasis, opacity, expected;
    };
    // Alpha moves toward 0.85 in proportion to emphasis, but never down: 0.5 + 0.35 × 0.5 = 0.675,
    // while 0.9 stays 0.9. The result is multiplied by opacity. At depth 0.8 a twinkle of 0.86 ±
    // 0.14 follows the phase: 0.5 × 0.72 = 0.36 at π and 0.5 × 1.0 at 0.
    const Case cases[] = {
        {0.3f, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f},
        {0.3f, 0.5f, 0.0f, 1.0f, 1.0f, 0.85f},   // emphasised: at least 0.85
        {0.3f, 0.5f, 0.0f, 0.5f, 1.0f, 0.675f},  // half way
        {0.3f, 0.9f, 0.0f, 1.0f, 1.0f, 0.9f},    // already above 0.85
        {0.3f, 0.5f, 0.0f, 1.0f, 0.5f, 0.425f},  // fading in or out
        {0.3f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f},    // still submitted at opacity 0
        {0.8f, 0.5f, kPi, 0.0f, 1.0f, 0.36f},    // near: 0.86 − 0.14 at phase π
        {0.8f, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f},    // near: 0.86 + 0.14 at phase 0
    };
    for (const Case& c : cases) {
        SnowField field = empty_field();
        Flake f = still_flake(50.0f, 50.0f, 1.0f, c.emphasis);
        f.depth = c.depth;
        f.alpha = c.alpha;
        f.phase = c.phase;
        f.opacity = c.opacity;
        // Marks a flake as retiring whenever its opacity is below 1, as a fading flake would be.
        f.retiring = c.opacity < 1.0f;
        field.flakes.push_back(f);
        RecordingCanvas canvas;
        SnowPainter painter;
        GlowDotCache dots;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
        const auto sprites = canvas.of(OpKind::Sprite);
        ASSERT_EQ(sprites.size(), 1u);
        EXPECT_NEAR(sprites[0].opacity, c.expected, 1e-5f) << c.depth << " " << c.emphasis;
    }
}

TEST(SnowPainterFlakes, ClearingFlakesFallAsStreaksOnceTheyFade) {
    SnowField field = empty_field(2.0f);
    // A positive clear_time puts the field in the clearing state. Flakes with clear_fade above
    // zero are then drawn as lines, while the waiting flake has no fade and stays a sprite.
    field.clear_time = 5.0f;
    Flake streak = still_flake(40.0f, 60.0f, 1.0f, 1.0f);
    streak.depth = 0.5f;
    streak.alpha = 0.5f;
    streak.opacity = 0.8f;
    streak.clear_fade = 0.25f;
    Flake thin = streak;
    thin.size = 0.5f;                                       // 0.55 wide is raised to 0.7
    Flake waiting = still_flake(10.0f, 10.0f, 1.0f, 1.0f);  // still in its delay: a sprite
    field.flakes = {streak, thin, waiting};
    RecordingCanvas canvas;
    SnowPainter painter;
    GlowDotCache dots;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    const auto lines = canvas.of(OpKind::Line);
    ASSERT_EQ(lines.size(), 2u);
    // L = (0.5 + 0.5) × 0.25 × 16 + 2 = 6; everything doubled by the scale.
    EXPECT_FLOAT_EQ(lines[0].p0.x, 80.0f);
    // The streak runs straight down from (x, y − L) to (x, y), all times 2: from 60 × 2 − 6 × 2 =
    // 108 to 120.
    EXPECT_FLOAT_EQ(lines[0].p0.y, 108.0f);
    EXPECT_FLOAT_EQ(lines[0].p1.x, 80.0f);
    EXPECT_FLOAT_EQ(lines[0].p1.y, 120.0f);
    // The width is 1.1 × size, at least 0.7, times the scale: 1.1 × 2 = 2.2, and 0.55 is raised to
    // 0.7, giving 1.4.
    EXPECT_FLOAT_EQ(lines[0].width, 2.2f);
    EXPECT_FLOAT_EQ(lines[1].width, 1.4f);
    EXPECT_NEAR(lines[0].opacity, 0.75f * 0.5f * 0.8f * 0.9f, 1e-6f);
    expect_color(lines[0].color, 200, 220, 245, 1.0f);
    EXPECT_EQ(canvas.of(OpKind::Sprite).size(), 1u);
    // A flake with clear_fade left over after the field was renewed is a plain sprite.
    field.clear_time = 0.0f;
    RecordingCanvas normal;
    ASSERT_TRUE(draw_snow(painter, normal, dots, field));
    EXPECT_EQ(normal.of(OpKind::Line).size(), 0u);
    EXPECT_EQ(normal.of(OpKind::Sprite).size(), 3u);
}

// ---- drifts ---------------------------------------------------------------------------

TEST(SnowPainterDrifts, BareDriftIsNotDrawnAndLosesItsCacheEntry) {
    SnowField field = empty_field();
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    // 0.051 is just above the level at which a drift counts as bare, so the ground is filled and
    // cached under the key "ground".
    field.ground.heights[10] = 0.051f;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    EXPECT_EQ(canvas.of(OpKind::Geometry).size(), 1u);
    EXPECT_TRUE(painter.drifts.contains("ground"));

    // The version must be bumped for the painter to look at the new height. At 0.05 the drift
    // counts as bare, so nothing is filled and its cache entry is removed.
    field.ground.heights[10] = 0.05f;
    ++field.ground.version;
    canvas.ops.clear();
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    EXPECT_EQ(canvas.of(OpKind::Geometry).size(), 0u);
    EXPECT_FALSE(painter.drifts.contains("ground"));
}

TEST(SnowPainterDrifts, ChangedDriftIsRebuiltEverySixthFrameAndEveryFrameWhileMelting) {
    SnowField field = empty_field();
    DriftSurface edge = surface("17:0", 20.0f, 100.0f, 30);
    edge.profile.heights.assign(30, 2.0f);
    field.surfaces.push_back(edge);
    field.ground.heights.assign(field.ground.heights.size(), 3.0f);
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;

    // The drifts change on every frame; they are rebuilt on frames 100, 106, 112.
    std::vector<std::uint64_t> rebuilt;
    // Both profiles change on every frame, yet they are rebuilt only once six frames have passed
    // since the last build: 100, then 106, then 112.
    for (std::uint64_t frame = 100; frame < 113; ++frame) {
        field.frame = frame;
        ++field.ground.version;
        ++field.surfaces[0].profile.version;
        const int before = canvas.geometries_made;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
        // A rebuild makes exactly two geometries, one for the ground and one for the edge, so both
        // are rebuilt in the same frame.
        if (canvas.geometries_made > before) {
            EXPECT_EQ(canvas.geometries_made - before, 2);
            rebuilt.push_back(frame);
        }
        // The entry remembers the version and frame it was built at.
        EXPECT_EQ(painter.drifts.at("ground").frame, rebuilt.back());
        // Between rebuilds the stored version lags behind by one for each frame since the last
        // build, because the profile version is bumped every frame.
        EXPECT_EQ(painter.drifts.at("17:0").version,
                  field.surfaces[0].profile.version - (frame - rebuilt.back()));
    }
    EXPECT_EQ(rebuilt, (std::vector<std::uint64_t>{100, 106, 112}));

    // Unchanged drifts are never rebuilt, however long they lie.
    const int made = canvas.geometries_made;
    for (std::uint64_t frame = 113; frame < 140; ++frame) {
        field.frame = frame;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    }
    EXPECT_EQ(canvas.geometries_made, made);

    // While clearing, a changed drift gets a new outline on every frame.
    field.clear_time = 10.0f;
    for (std::uint64_t frame = 140; frame < 144; ++frame) {
        field.frame = frame;
        ++field.ground.version;
        // Only the ground version changes here, so exactly one geometry per frame shows that
        // clearing skips the six-frame wait.
        const int before = canvas.geometries_made;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
        EXPECT_EQ(canvas.geometries_made - before, 1) << frame;
        EXPECT_EQ(painter.drifts.at("ground").frame, frame);
    }
}

TEST(SnowPainterDrifts, GroundOutlineFollowsTheColumns) {
    SnowField field = empty_field(2.0f);
    field.ground.heights.assign(field.ground.heights.size(), 0.0f);
    field.ground.heights[0] = 4.0f;
    field.ground.heights[1] = 2.0f;
    field.ground.heights[2] = 6.0f;
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    const auto fills = canvas.of(OpKind::Geometry);
    ASSERT_EQ(fills.size(), 1u);
    const PathData& p = path_of(fills[0]);
    const std::size_t n = field.ground.heights.size();
    // Begin, a line up to the first column, n − 1 quadratics (one per column pair) and a closing
    // line down, plus End.
    ASSERT_EQ(p.commands.size(), 2 + (n - 1) + 2);
    const float base = 400.0f;  // 200 logical px × 2
    EXPECT_EQ(p.commands[0].verb, PathVerb::Begin);
    EXPECT_EQ(p.commands[0].p0, (PointF{0.0f, base}));
    // Heights are scaled: column 0 holds 4, so the outline starts 8 px above the base.
    EXPECT_EQ(p.commands[1].p0, (PointF{0.0f, base - 8.0f}));
    // Control at the column, end half way to the next one at the mean height.
    EXPECT_EQ(p.commands[2].verb, PathVerb::Quadratic);
    EXPECT_EQ(p.commands[2].p0, (PointF{0.0f, base - 8.0f}));
    // Each column is 6 physical px wide here: 3 logical px × scale 2. The first segment ends at x
    // = 3 with the mean of 4 and 2, which is 3, shown as 6 px.
    EXPECT_EQ(p.commands[2].p1, (PointF{3.0f, base - 6.0f}));
    EXPECT_EQ(p.commands[3].p0, (PointF{6.0f, base - 4.0f}));
    // The second segment has its control at x = 6 with height 2 (shown as 4) and ends at x = 9
    // with the mean of 2 and 6, which is 4 (shown as 8).
    EXPECT_EQ(p.commands[3].p1, (PointF{9.0f, base - 8.0f}));
    EXPECT_EQ(p.commands[n + 1].verb, PathVerb::Line);
    EXPECT_EQ(p.commands[n + 1].p0, (PointF{6.0f * static_cast<float>(n - 1), base}));
    EXPECT_EQ(p.commands[n + 2].verb, PathVerb::End);
    EXPECT_EQ(p.commands[n + 2].flag, static_cast<std::uint8_t>(FigureEnd::Closed));
    expect_color(fills[0].color, 238, 243, 250, 1.0f);
    // Unmelted snow uses this colour with a brush opacity of 0.92.
    EXPECT_FLOAT_EQ(fills[0].opacity, 0.92f);
}

TEST(SnowPainterDrifts, SurfaceSnowTapersOverItsLastSixColumns) {
    SnowField field = empty_field();
    DriftSurface edge = surface("5:0", 30.0f, 80.0f, 14);
    edge.inset = 3.0f;
    edge.profile.heights.assign(14, 6.0f);
    field.surfaces.push_back(edge);
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    const auto fills = canvas.of(OpKind::Geometry);
    ASSERT_EQ(fills.size(), 1u);
    const PathData& p = path_of(fills[0]);
    ASSERT_EQ(p.commands.size(), 2u + 13u + 2u);
    // x0 is left plus the inset of 3. The base sits half a pixel below top (80 + 0.5), which
    // matches the outline's start point.
    const float x0 = 33.0f, base = 80.5f;
    EXPECT_EQ(p.commands[0].p0, (PointF{x0, base}));
    EXPECT_FLOAT_EQ(p.commands[1].p0.y, base - 1.0f);  // 6 × 1/6
    // h'[i] = 6 × min((i + 1)/6, (14 − i)/6, 1) = 1, 2, … 6, …, 6, …, 2, 1.
    const float shown[14] = {1, 2, 3, 4, 5, 6, 6, 6, 6, 5, 4, 3, 2, 1};
    for (int i = 0; i < 13; ++i) {
        const PathCommand& c = p.commands[static_cast<std::size_t>(2 + i)];
        ASSERT_EQ(c.verb, PathVerb::Quadratic);
        EXPECT_FLOAT_EQ(c.p0.x, x0 + 3.0f * static_cast<float>(i));
        EXPECT_NEAR(c.p0.y, base - shown[i], 1e-4f) << i;
        EXPECT_FLOAT_EQ(c.p1.x, x0 + 3.0f * static_cast<float>(i) + 1.5f);
        EXPECT_NEAR(c.p1.y, base - (shown[i] + shown[i + 1]) / 2.0f, 1e-4f) << i;
    }
    // 13 columns × 3 px after x0 brings the closing line down at the last column's x.
    EXPECT_EQ(p.commands[15].p0, (PointF{x0 + 39.0f, base}));
}

TEST(SnowPainterDrifts, SingleColumnSurfaceIsTwoStraightLines) {
    SnowField field = empty_field();
    DriftSurface edge = surface("9:1", 50.0f, 70.0f, 1);
    edge.profile.heights = {3.0f};
    field.surfaces.push_back(edge);
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    const auto fills = canvas.of(OpKind::Geometry);
    ASSERT_EQ(fills.size(), 1u);
    const PathData& p = path_of(fills[0]);
    ASSERT_EQ(p.commands.size(), 4u);
    EXPECT_EQ(p.commands[0].verb, PathVerb::Begin);
    EXPECT_EQ(p.commands[1].verb, PathVerb::Line);
    // One column tapers to 3 × min(1/6, 1/6, 1) = 0.5, so the outline goes up 0.5 px at x = 50 + 2
    // and straight back down.
    EXPECT_EQ(p.commands[1].p0, (PointF{52.0f, 70.5f - 0.5f}));
    EXPECT_EQ(p.commands[2].verb, PathVerb::Line);
    EXPECT_EQ(p.commands[2].p0, (PointF{52.0f, 70.5f}));
    EXPECT_EQ(p.commands[3].verb, PathVerb::End);
}

TEST(SnowPainterDrifts, MeltingSnowGreysAndTurnsTranslucent) {
    struct Case {
        float melt;
        int r, g, b;
        float a;
    };
    // The colour and alpha move linearly with the melt level: half way, 238 → 212 and alpha 1 →
    // 0.75. The brush opacity stays 0.92 throughout.
    const Case cases[] = {
        {0.0f, 238, 243, 250, 1.0f}, {0.5f, 212, 226, 244, 0.75f}, {1.0f, 186, 209, 238, 0.5f}};
    for (const Case& c : cases) {
        SnowField field = empty_field();
        field.ground.heights.assign(field.ground.heights.size(), 2.0f);
        field.ground.melt_level = c.melt;
        SnowPainter painter;
        GlowDotCache dots;
        RecordingCanvas canvas;
        ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
        const auto fills = canvas.of(OpKind::Geometry);
        ASSERT_EQ(fills.size(), 1u);
        expect_color(fills[0].color, c.r, c.g, c.b, c.a);
        EXPECT_FLOAT_EQ(fills[0].opacity, 0.92f);
    }
}

TEST(SnowPainterDrifts, OutlinesOfVanishedEdgesAreReleased) {
    SnowField field = empty_field();
    field.ground.heights.assign(field.ground.heights.size(), 2.0f);
    for (const char* key : {"1:0", "1:1", "2:0"}) {
        DriftSurface d = surface(key, 10.0f, 50.0f, 20);
        d.profile.heights.assign(20, 2.0f);
        field.surfaces.push_back(d);
    }
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    // One entry for the ground plus one for each of the three edges.
    EXPECT_EQ(painter.drifts.size(), 4u);

    // Removing the edge with key "1:1" from the field drops its cache entry on the next draw, and
    // the other entries stay.
    field.surfaces.erase(field.surfaces.begin() + 1);
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    EXPECT_FALSE(painter.drifts.contains("1:1"));
    EXPECT_EQ(painter.drifts.size(), 3u);

    field.surfaces.clear();
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    // The ground's entry survives even with no surfaces left.
    ASSERT_EQ(painter.drifts.size(), 1u);
    EXPECT_TRUE(painter.drifts.contains("ground"));
}

// ---- particles and order --------------------------------------------------------------

TEST(SnowPainterParticles, ClumpsCrumbsAndDripsInArrayOrderBetweenTheDrifts) {
    SnowField field = empty_field(2.0f);
    field.ground.heights.assign(field.ground.heights.size(), 2.0f);
    DriftSurface edge = surface("3:0", 10.0f, 50.0f, 20);
    edge.profile.heights.assign(20, 2.0f);
    field.surfaces.push_back(edge);
    field.flakes.push_back(still_flake(100.0f, 20.0f, 1.0f, 0.0f));

    SnowParticle big;  // three lobes
    big.kind = SnowParticleKind::Clump;
    big.x = 30.0f;
    big.y = 40.0f;
    big.size = 2.0f;
    big.shade = 0.5f;
    big.shape_a = 1.0f;
    big.shape_b = 0.5f;
    big.rotation = (kPi / 2.0f);  // a quarter turn: (u, v) = (−0.5, 1)
    big.life = 0.4f;
    SnowParticle small = big;  // two lobes
    small.size = 1.2f;
    SnowParticle crumb;
    crumb.kind = SnowParticleKind::Crumb;
    crumb.x = 60.2f;
    crumb.y = 70.3f;
    crumb.size = 0.9f;  // round(7.2) = 7 px
    crumb.life = 0.5f;
    SnowParticle drip;
    drip.kind = SnowParticleKind::Drip;
    drip.x = 80.0f;
    drip.y = 90.0f;
    drip.vy = 0.5f;
    drip.trail = 3.0f;
    drip.life = 0.6f;
    field.particles = {big, small, crumb, drip};

    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    // Flakes are drawn first, then the window edges, then particles in array order, and the ground
    // last. The larger clump gets three ellipses and the smaller gets two.
    const std::vector<OpKind> order = {
        OpKind::Sprite,                                      // flake
        OpKind::Geometry,                                    // window edge
        OpKind::Ellipse,  OpKind::Ellipse, OpKind::Ellipse,  // big clump
        OpKind::Ellipse,  OpKind::Ellipse,                   // small clump
        OpKind::Sprite,                                      // crumb
        OpKind::Ellipse,  OpKind::Line,                      // drip
        OpKind::Geometry,                                    // ground
    };
    ASSERT_EQ(canvas.ops.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(canvas.ops[i].kind, order[i]) << i;

    const Op* o = canvas.ops.data();
    // The first lobe sits at the particle's own position with radius size × scale: 30 × 2 = 60 and
    // 2 × 2 = 4.
    EXPECT_NEAR(o[2].ellipse.center.x, 60.0f, 1e-4f);
    EXPECT_NEAR(o[2].ellipse.radius_x, 4.0f, 1e-5f);
    // The second lobe is offset by the rotated shape vector (−0.5, 1), then scaled.
    EXPECT_NEAR(o[3].ellipse.center.x, (30.0f - 0.5f) * 2.0f, 1e-4f);
    EXPECT_NEAR(o[3].ellipse.center.y, (40.0f + 1.0f) * 2.0f, 1e-4f);
    EXPECT_NEAR(o[3].ellipse.radius_y, 2.0f, 1e-5f);
    EXPECT_NEAR(o[4].ellipse.center.x, (30.0f - 0.9f) * 2.0f, 1e-4f);
    EXPECT_NEAR(o[4].ellipse.center.y, (40.0f - 0.45f) * 2.0f, 1e-4f);
    EXPECT_NEAR(o[4].ellipse.radius_x, 1.5f, 1e-5f);
    expect_color(o[2].color, 238, 243, 250, 1.0f);
    EXPECT_FLOAT_EQ(o[2].opacity, 0.95f);
    // Crumbs sit at their exact position: (120.4 − 3.5, 140.6 − 3.5).
    EXPECT_NEAR(o[7].rect.left, 116.9f, 1e-4f);
    EXPECT_NEAR(o[7].rect.top, 137.1f, 1e-4f);
    EXPECT_EQ(o[7].rect.width(), 7.0f);
    EXPECT_NEAR(o[7].opacity, 0.25f * 0.45f, 1e-6f);
    EXPECT_NEAR(o[8].ellipse.radius_x, 2.6f, 1e-5f);
    expect_color(o[8].color, 200, 220, 245, 1.0f);
    EXPECT_NEAR(o[8].opacity, 0.51f, 1e-6f);
    EXPECT_EQ(o[9].p0, (PointF{160.0f, 180.0f}));
    // The drip's trail line rises from the drip at (80, 90) × 2 to trail + 1 above it: (90 − 4) ×
    // 2.
    EXPECT_NEAR(o[9].p1.y, (90.0f - 3.0f - 1.0f) * 2.0f, 1e-4f);
    EXPECT_NEAR(o[9].width, 2.8f, 1e-5f);

    // While clearing, clumps fade with their life.
    field.clear_time = 3.0f;
    canvas.ops.clear();
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    // Outside clearing, the first clump lobe has opacity 0.95 despite life 0.4; while clearing, it
    // is multiplied by life.
    EXPECT_NEAR(canvas.of(OpKind::Ellipse)[0].opacity, 0.4f * 0.95f, 1e-6f);
}

// ---- failures -------------------------------------------------------------------------

TEST(SnowPainterFailures, GeometryFailureEndsTheFrameAndKeepsTheCache) {
    SnowField field = empty_field();
    field.ground.heights.assign(field.ground.heights.size(), 2.0f);
    DriftSurface edge = surface("3:0", 10.0f, 50.0f, 20);
    edge.profile.heights.assign(20, 2.0f);
    field.surfaces.push_back(edge);
    SnowParticle crumb;
    crumb.kind = SnowParticleKind::Crumb;
    crumb.size = 1.0f;
    field.particles.push_back(crumb);
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    field.frame = 10;
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    const PathGeometry* kept = painter.drifts.at("3:0").geometry.get();

    // Twenty frames have passed and the edge's version changed, so a rebuild is due, and it fails.
    // The ground is unchanged and needs no new geometry.
    field.frame = 30;
    ++field.surfaces[0].profile.version;
    canvas.fail_geometry = true;
    canvas.ops.clear();
    const auto r = draw_snow(painter, canvas, dots, field);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 0x8007000Eu);
    EXPECT_TRUE(canvas.of(OpKind::Geometry).empty());  // nothing after the failure either
    // The failed rebuild leaves the old geometry and its build frame in place rather than clearing
    // the entry.
    EXPECT_EQ(painter.drifts.at("3:0").geometry.get(), kept);
    EXPECT_EQ(painter.drifts.at("3:0").frame, 10u);

    canvas.fail_geometry = false;
    // Once geometry creation works again, the same pending change is rebuilt and stamped with the
    // current frame.
    ASSERT_TRUE(draw_snow(painter, canvas, dots, field));
    EXPECT_EQ(painter.drifts.at("3:0").frame, 30u);
}

TEST(SnowPainterFailures, DotFailureStopsBeforeTheDrifts) {
    SnowField field = empty_field();
    field.ground.heights.assign(field.ground.heights.size(), 2.0f);
    field.flakes.push_back(still_flake(10.0f, 10.0f, 1.0f, 0.0f));
    field.flakes.push_back(still_flake(20.0f, 10.0f, 1.0f, 0.0f));
    SnowPainter painter;
    GlowDotCache dots;
    RecordingCanvas canvas;
    canvas.fail_bitmap = true;
    // The dot bitmap is needed before anything is drawn, so its failure leaves no ops recorded and
    // no drift entry made.
    EXPECT_FALSE(draw_snow(painter, canvas, dots, field));
    EXPECT_TRUE(canvas.ops.empty());
    EXPECT_TRUE(painter.drifts.empty());
}

// ---- on the software canvas -----------------------------------------------------------

TEST(SnowPainterSoftware, SettledFieldPaintsSnowOnTheGroundAndTheWindow) {
    SnowField field = make_snow_field(480.0f, 270.0f, 1.0f, 7);
    const SurfaceSpec surface{"11:0", 100.0, 150.0, 200.0};
    sync_surfaces(field, std::span<const SurfaceSpec>(&surface, 1));
    // 60 × 40 = 2400 one-tick updates give both drifts time to collect snow before painting.
    for (int i = 0; i < 60 * 40; ++i) update(field, 1.0f, std::nullopt);
    ASSERT_TRUE(has_snow(field.ground));
    ASSERT_TRUE(has_snow(field.surfaces.at(0).profile));

    auto canvas = create_software_canvas({480, 270});
    SnowPainter painter;
    GlowDotCache dots;
    canvas->begin_draw();
    canvas->clear({0, 0, 0, 0});
    ASSERT_TRUE(draw_snow(painter, *canvas, dots, field));
    ASSERT_TRUE(canvas->end_draw());
    const PixelBuffer px = *canvas->target()->read_back();
    // In a Bgra8 buffer the fourth byte of each 4-byte pixel is alpha; pitch is the length of a
    // row in bytes.
    auto alpha = [&](int x, int y) {
        return px
            .bytes[static_cast<std::size_t>(y) * px.pitch + static_cast<std::size_t>(x) * 4 + 3];
    };
    // Wherever the ground holds snow the bottom row is covered by the drift; the
    // window's top edge carries snow along most of its width.
    int covered = 0, edge = 0;
    // Columns are 3 px wide, so x / 3 is the ground column. A pixel counts only if it and both
    // neighbouring columns hold at least 1 px of snow, which leaves out the thin ends of drifts.
    for (int x = 3; x + 3 < 480; ++x) {
        const std::int32_t col = x / 3;
        if (std::min({column_height(field.ground, col - 1), column_height(field.ground, col),
                      column_height(field.ground, col + 1)}) < 1.0f)
            continue;
        ++covered;
        EXPECT_GT(alpha(x, 269), 200) << x;
    }
    // The row just above y = 150 is sampled between x = 110 and 289; more than 150 covered pixels
    // counts as snow along most of the edge.
    for (int x = 110; x < 290; ++x) edge += alpha(x, 149) > 100 ? 1 : 0;
    EXPECT_GT(covered, 100);
    EXPECT_GT(edge, 150);
    // The cache holds two entries: the ground and the one synced window edge.
    EXPECT_EQ(painter.drifts.size(), 2u);
}

}  // namespace
}  // namespace nivora
