#pragma once
// The span painter: the rasteriser's spans of coverage, weighed by the clip's partly
// covered edge pixels, shaded and blended into the target.
#include <cstdint>
#include <vector>

#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/blend.h"
#include "render/software/raster.h"
#include "render/software/shaders.h"

namespace nivora::software {

// The effective clip: whole pixels plus partial weights of the edge rows and columns.
struct ClipState {
    RectI bounds;
    float wl = 1, wr = 1, wt = 1, wb = 1;
};

// The colour and coverage rows of a span painter, kept by the canvas so that painting
// many small shapes (a sprite batch) does not allocate them for every shape.
struct SpanBuffers {
    std::vector<float> colors, cov;
};

class Painter final : public SpanSink {
  public:
    Painter(SoftwareBitmap& target, const ClipState& clip, Shader& shader, Blend blend,
            SpanBuffers& buffers)
        : t_(target),
          clip_(clip),
          shader_(shader),
          blend_(blend),
          colors_(buffers.colors),
          cov_(buffers.cov) {}

    void span(std::int32_t y, std::int32_t x0, std::int32_t n, const float* coverage) override;

  private:
    SoftwareBitmap& t_;
    const ClipState& clip_;
    Shader& shader_;
    Blend blend_;
    std::vector<float>& colors_;
    std::vector<float>& cov_;
};

}  // namespace nivora::software
