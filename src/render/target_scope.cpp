/*
 * Saves the canvas's target and transform, and its precision only when one is given, so
 * destruction restores exactly what the scope changed.
 */
#include "render/target_scope.h"

namespace nivora {

TargetScope::TargetScope(Canvas& canvas, std::optional<BufferPrecision> precision)
    : canvas_(canvas), target_(canvas.target()), transform_(canvas.transform()) {
    if (precision) {
        precision_ = canvas.buffer_precision();
        canvas.set_buffer_precision(*precision);
    }
}

TargetScope::~TargetScope() {
    (void)canvas_.set_target(target_);
    canvas_.set_transform(transform_);
    if (precision_) canvas_.set_buffer_precision(*precision_);
}

}  // namespace nivora
