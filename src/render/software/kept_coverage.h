#pragma once
// The coverage a filled geometry was last rasterised to, kept with the geometry, so that
// drawing it again under the same transform and clip needs no rasteriser: a snow drift
// is filled every frame but its outline changes at most every sixth. Only covered
// pixels are kept: runs at full coverage by their extent alone, the partly covered ones
// with their values. Left-out pixels (coverage 0) are ones every blend leaves alone.
#include <cstdint>
#include <vector>

#include "render/geometry.h"
#include "render/path.h"
#include "render/software/raster.h"

namespace nivora::software {

// What the coverage depends on besides the geometry itself: the device transform, the
// clip's whole-pixel bounds the rasteriser works in, the fill rule, aliasing, and the
// tolerance the curves were flattened with.
struct CoverageKey {
    Matrix3x2 transform;
    RectI clip;
    FillMode mode = FillMode::Winding;
    bool aliased = false;
    float tolerance = 0.0f;
};

bool same_key(const CoverageKey& a, const CoverageKey& b);

// Pixels [x0, x0 + n) of row y: at full coverage when `offset` is negative, otherwise
// with the n values of `KeptCoverage::partial` from `offset` on.
struct CoverageRun {
    std::int32_t y, x0, n, offset;
};

// A geometry filled once is often never filled again (a drift rebuilt every frame while
// snow melts), so the coverage is kept from the second fill under one key on: the first
// only notes the key (`seen`).
struct KeptCoverage {
    bool seen = false;
    bool valid = false;
    CoverageKey key;
    std::vector<CoverageRun> runs;
    std::vector<float> partial;
};

// Past this many partly covered pixels or runs a shape is not kept: a geometry as large
// as the screen would hold megabytes for a draw the rasteriser does about as fast.
inline constexpr std::size_t kMaxKeptPartial = std::size_t{1} << 18;
inline constexpr std::size_t kMaxKeptRuns = std::size_t{1} << 16;

// Passes every span on to `next` and keeps it, split into runs, in `kept` (which ends
// up not valid when the shape is too large to keep).
class CoverageRecorder final : public SpanSink {
  public:
    CoverageRecorder(SpanSink& next, KeptCoverage& kept, const CoverageKey& key);
    void span(std::int32_t y, std::int32_t x0, std::int32_t n, const float* coverage) override;

  private:
    SpanSink& next_;
    KeptCoverage& kept_;
};

}  // namespace nivora::software
