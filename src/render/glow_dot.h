#pragma once
// The soft white dot that snow flakes, crumbs and glints are drawn with: a round
// sprite whose brightness falls off along a piecewise-linear curve from the centre to
// the rim. One bitmap per side length is made on first use and kept for the life of
// the cache (it belongs to one overlay).
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/result.h"
#include "render/canvas.h"

namespace nivora {

// Side length of the sprite bitmap for a dot of `size` pixels: size itself from 3 on,
// otherwise 2.
std::uint32_t glow_dot_side(std::uint32_t size);

// Premultiplied white BGRA8 pixels (rows of 4·n bytes) of the n × n dot.
std::vector<std::uint8_t> glow_dot_pixels(std::uint32_t n);

// Brightness of the dot at relative radius r (0 centre, 1 rim and beyond).
float glow_dot_curve(float r);

class GlowDotCache {
  public:
    // The bitmap for side n, made with `canvas` on first use.
    Result<const Bitmap*> bitmap(Canvas& canvas, std::uint32_t n);
    std::size_t size() const { return bitmaps_.size(); }

  private:
    // Keyed by side and colour; every dot is white (0xFFFFFF).
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<Bitmap>> bitmaps_;
};

// Draws the dot with its top-left corner at (x, y) into a size × size square at
// `opacity`, linear interpolation, the whole sprite as source.
Result<void> draw_glow_dot(Canvas& canvas, GlowDotCache& cache, float x, float y,
                           std::uint32_t size, float opacity);

}  // namespace nivora
