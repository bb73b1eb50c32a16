#pragma once
// Drawing into a bitmap kept between frames without disturbing whoever draws around it.
// A scope remembers the canvas's target, transform and buffer precision and puts them
// back when it ends, whichever way the caller leaves; its passes each draw into one
// bitmap from begin to end.
#include <optional>
#include <type_traits>

#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

class TargetScope {
  public:
    // Remembers the canvas's state. With a precision, the canvas works at it until the
    // scope ends.
    explicit TargetScope(Canvas& canvas, std::optional<BufferPrecision> precision = std::nullopt);
    ~TargetScope();
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;

    Canvas& canvas() const { return canvas_; }
    // The target the canvas had when the scope began.
    Bitmap* saved_target() const { return target_; }

    // One drawing pass into `target`: made the canvas's target, begun with the identity
    // transform, clipped to `clip` where one is given, `draw` run, ended. `draw` may
    // return a Result; the pass is ended either way, and the draw's failure comes before
    // the end's.
    template <class Draw>
    Result<> draw_into(Bitmap& target, const Draw& draw, std::optional<RectF> clip = std::nullopt);

  private:
    Canvas& canvas_;
    Bitmap* target_;
    Matrix3x2 transform_;
    std::optional<BufferPrecision> precision_;  // the canvas's own, where the scope changed it
};

template <class Draw>
Result<> TargetScope::draw_into(Bitmap& target, const Draw& draw, std::optional<RectF> clip) {
    if (auto r = canvas_.set_target(&target); !r) return r;
    canvas_.begin_draw();
    canvas_.set_transform(Matrix3x2::identity());
    if (clip) canvas_.push_axis_aligned_clip(*clip, AntialiasMode::Aliased);
    Result<> drawn;
    if constexpr (std::is_void_v<std::invoke_result_t<const Draw&>>) {
        draw();
    } else {
        drawn = draw();
    }
    if (clip) canvas_.pop_axis_aligned_clip();
    const Result<> ended = canvas_.end_draw();
    return drawn ? ended : drawn;
}

}  // namespace nivora
