// Drawing into kept bitmaps: a scope gives the canvas back as it found it, and each of its
// passes draws into its bitmap alone, from a begin to an end.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/forwarding_canvas.h"
#include "render/software/software_canvas.h"
#include "render/target_scope.h"

namespace nivora {
namespace {

// A software canvas that keeps a buffer precision of its own, counts the begins, ends,
// clips pushed and popped, and fails its ends when told to.
class Recording final : public ForwardingCanvas {
  public:
    // Wraps an 8 × 8 software canvas; each override updates its counter and then forwards the
    // call.
    Recording() : ForwardingCanvas(create_software_canvas({8, 8})) {}

    BufferPrecision buffer_precision() const override { return precision; }
    // Every call is counted, even one that writes the value already held, so a scope that sets the
    // precision shows up in precision_sets.
    void set_buffer_precision(BufferPrecision p) override {
        precision = p;
        ++precision_sets;
    }
    void begin_draw() override {
        ++begins;
        ForwardingCanvas::begin_draw();
    }
    // The inner end_draw always runs first, so the frame is closed even when fail_end swaps the
    // result for an error.
    Result<void> end_draw() override {
        ++ends;
        Result<void> r = ForwardingCanvas::end_draw();
        if (fail_end) return fail("end failed");
        return r;
    }
    void push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) override {
        ++clips;
        ForwardingCanvas::push_axis_aligned_clip(rect, mode);
    }
    // clips rises on each push and falls on each pop, so zero after a pass means every clip pushed
    // was popped.
    void pop_axis_aligned_clip() override {
        --clips;
        ForwardingCanvas::pop_axis_aligned_clip();
    }

    BufferPrecision precision = BufferPrecision::Unorm8;
    int precision_sets = 0;
    int begins = 0, ends = 0, clips = 0;
    bool fail_end = false;
};

// A bitmap created with the target option, so set_target and passes can draw into it. It returns
// null after a recorded failure so callers can assert on it.
std::unique_ptr<Bitmap> target_bitmap(Canvas& canvas) {
    auto b = canvas.create_bitmap({8, 8}, PixelFormat::Bgra8, {.target = true});
    EXPECT_TRUE(b.has_value());
    return b ? std::move(*b) : nullptr;
}

// The alpha of pixel (x, y) of an 8 × 8 BGRA bitmap.
int alpha(const Bitmap& b, int x, int y) {
    auto px = b.read_back();
    EXPECT_TRUE(px.has_value());
    if (!px) return -1;
    // Alpha is byte 3 of each BGRA pixel, and rows are pitch bytes apart. With a pitch of 32,
    // pixel (1, 5) is byte 5·32 + 4 + 3 = 167.
    return px->bytes[static_cast<std::size_t>(y) * px->pitch + static_cast<std::size_t>(x) * 4 + 3];
}

// Without a precision the scope never sets one, so zero sets. With one, it sets it on entry and
// restores Unorm8 on leaving, so two sets. In both cases the target and transform come back when
// the scope ends.
TEST(TargetScope, GivesBackTheTargetTransformAndPrecision) {
    struct Case {
        std::optional<BufferPrecision> precision;
        BufferPrecision during;
        int sets;  // calls to set the precision: to the scope's and back
    };
    for (const Case& c : {Case{std::nullopt, BufferPrecision::Unorm8, 0},
                          Case{BufferPrecision::Float32, BufferPrecision::Float32, 2}}) {
        Recording canvas;
        auto screen = target_bitmap(canvas), kept = target_bitmap(canvas);
        ASSERT_TRUE(screen && kept);
        ASSERT_TRUE(canvas.set_target(screen.get()).has_value());
        const Matrix3x2 moved = Matrix3x2::translation(5.0f, 7.0f);
        canvas.set_transform(moved);
        {
            TargetScope scope(canvas, c.precision);
            EXPECT_EQ(scope.saved_target(), screen.get());
            EXPECT_EQ(canvas.buffer_precision(), c.during);
            // An empty pass is enough to switch the target to the kept bitmap while the scope
            // lives.
            ASSERT_TRUE(scope.draw_into(*kept, [] {}).has_value());
            EXPECT_EQ(canvas.target(), kept.get());
        }
        EXPECT_EQ(canvas.target(), screen.get());
        EXPECT_EQ(canvas.transform().dx, moved.dx);
        EXPECT_EQ(canvas.transform().dy, moved.dy);
        EXPECT_EQ(canvas.buffer_precision(), BufferPrecision::Unorm8);
        EXPECT_EQ(canvas.precision_sets, c.sets);
    }
}

// During the pass the transform is the identity, so the 3-pixel translation does not shift the
// fill. The clip {0, 0, 2, 8} limits the 4 × 4 fill to columns 0–1.
TEST(TargetScope, APassDrawsIntoItsBitmapAloneUnmovedAndWithinItsClip) {
    Recording canvas;
    auto screen = target_bitmap(canvas), kept = target_bitmap(canvas);
    ASSERT_TRUE(screen && kept);
    ASSERT_TRUE(canvas.set_target(screen.get()).has_value());
    canvas.set_transform(Matrix3x2::translation(3.0f, 0.0f));
    TargetScope scope(canvas);
    bool identity = false;
    ASSERT_TRUE(scope
                    .draw_into(
                        *kept,
                        [&] {
                            identity = canvas.transform().is_identity();
                            canvas.fill_rectangle(RectF{0.0f, 0.0f, 4.0f, 4.0f},
                                                  Brush::solid(Color{1.0f, 0.0f, 0.0f, 1.0f}));
                        },
                        RectF{0.0f, 0.0f, 2.0f, 8.0f})
                    .has_value());
    EXPECT_TRUE(identity);
    EXPECT_EQ(alpha(*kept, 1, 1), 255);  // inside the rectangle and the clip
    EXPECT_EQ(alpha(*kept, 3, 1), 0);    // inside the rectangle, outside the clip
    EXPECT_EQ(alpha(*kept, 1, 5), 0);    // inside the clip, below the rectangle
    EXPECT_EQ(alpha(*screen, 1, 1), 0);  // the target before is untouched
    // A single begin and end for the single pass, and the clip counter is back at zero.
    EXPECT_EQ(canvas.begins, 1);
    EXPECT_EQ(canvas.ends, 1);
    EXPECT_EQ(canvas.clips, 0);
}

// The draw returns Result<>, so it can fail. The pass still ends the frame, and when both fail the
// draw's error is the one reported.
TEST(TargetScope, APassEndsWhateverItsDrawReturnsAndTheDrawsFailureComesFirst) {
    struct Case {
        bool draw_fails, end_fails;
        const char* error;  // nullptr: the pass succeeds
    };
    for (const Case& c : {Case{false, false, nullptr}, Case{true, false, "draw failed"},
                          Case{false, true, "end failed"}, Case{true, true, "draw failed"}}) {
        Recording canvas;
        auto kept = target_bitmap(canvas);
        ASSERT_TRUE(kept);
        canvas.fail_end = c.end_fails;
        TargetScope scope(canvas);
        const Result<> r = scope.draw_into(
            *kept,
            [&]() -> Result<> {
                if (c.draw_fails) return fail("draw failed");
                return {};
            },
            RectF{0.0f, 0.0f, 4.0f, 4.0f});
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.error);
        } else {
            EXPECT_TRUE(r.has_value());
        }
        EXPECT_EQ(canvas.begins, 1);
        EXPECT_EQ(canvas.ends, 1);
        EXPECT_EQ(canvas.clips, 0);
    }
}

TEST(TargetScope, APassIntoABitmapThatCannotBeATargetDrawsNothing) {
    Recording canvas;
    auto screen = target_bitmap(canvas);
    // Created without the target option, so it cannot be drawn into.
    auto plain = canvas.create_bitmap({8, 8}, PixelFormat::Bgra8, BitmapOptions{}, nullptr, 0);
    ASSERT_TRUE(screen && plain.has_value());
    ASSERT_TRUE(canvas.set_target(screen.get()).has_value());
    bool drawn = false;
    {
        TargetScope scope(canvas);
        // The pass fails before begin_draw. The draw never runs, no begin is counted and the
        // screen remains the target.
        EXPECT_FALSE(scope.draw_into(**plain, [&] { drawn = true; }).has_value());
    }
    EXPECT_FALSE(drawn);
    EXPECT_EQ(canvas.begins, 0);
    EXPECT_EQ(canvas.target(), screen.get());
}

}  // namespace
}  // namespace nivora
