#pragma once
// Scan conversion for the software canvas: polygons in device pixels become exact
// per-pixel area coverage. Each edge adds its signed area to an accumulation buffer;
// a running sum along every row then gives the covered fraction of each pixel (the
// non-zero or even-odd rule is applied to the summed winding).
#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/path.h"

namespace nivora::software {

// A closed polygon (the last point connects back to the first).
using Polygon = std::vector<PointF>;

// Receives one row of coverage: pixels [x0, x0 + count) of row y.
class SpanSink {
  public:
    virtual void span(std::int32_t y, std::int32_t x0, std::int32_t count,
                      const float* coverage) = 0;

  protected:
    ~SpanSink() = default;
};

class Rasterizer {
  public:
    // Starts a new shape confined to `clip` (device pixels).
    void reset(RectI clip);
    void add_polygon(const Polygon& polygon);
    void add_edge(PointF a, PointF b);
    // Sweeps the accumulated edges; rows with no coverage are skipped. With `aliased`,
    // a pixel is either in (coverage ≥ ½) or out.
    void sweep(FillMode mode, bool aliased, SpanSink& sink);

  private:
    struct Edge {
        float x0, y0, x1, y1;
    };
    void accumulate(float x0, float y0, float x1, float y1);
    void add_clipped(float x0, float y0, float x1, float y1);

    RectI clip_;
    float min_x_ = 0, min_y_ = 0, max_x_ = 0, max_y_ = 0;
    std::vector<Edge> edges_;
    RectI area_;
    std::int32_t stride_ = 0;
    std::vector<float> accum_;
    std::vector<float> coverage_;
};

// ---- outlines ---------------------------------------------------------------------

// Flattening tolerance in device pixels: the largest distance between a curve and the
// polyline that replaces it.
inline constexpr float kFlattenTolerance = 0.02f;

struct Polyline {
    std::vector<PointF> points;
    bool closed = false;
    bool filled = true;
};

// Largest factor by which the transform stretches a length.
float max_scale(const Matrix3x2& m);

// Figures of a path in its own coordinates, curves replaced by polylines that stay
// within `tolerance` (in the path's units).
std::vector<Polyline> flatten_path(const PathData& path, float tolerance);

// Ellipse and rounded rectangle outlines; the ellipse polygon has the true area.
Polyline ellipse_outline(const Ellipse& e, float tolerance);
Polyline rounded_rect_outline(const RoundedRect& r, float tolerance);

struct StrokeParams {
    float width = 1.0f;
    std::uint8_t start_cap = 0, end_cap = 0, join = 0;  // CapStyle / LineJoin values
    float miter_limit = 10.0f;
};

// The outline polygons of a stroke along `line`; filled with the non-zero rule they
// cover exactly the stroked area.
void stroke_polyline(const Polyline& line, const StrokeParams& params, float tolerance,
                     std::vector<Polygon>& out);

}  // namespace nivora::software
