#pragma once
// The software canvas's own path geometries and sprite batches.
#include <span>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/software/kept_coverage.h"
#include "render/software/raster.h"

namespace nivora::software {

class SoftwarePathGeometry final : public PathGeometry {
  public:
    explicit SoftwarePathGeometry(PathData path) : path_(std::move(path)) {}
    const PathData& path() const { return path_; }
    // Flattened figures, kept for the tolerance they were made with.
    const std::vector<Polyline>& flattened(float tolerance) const {
        if (tolerance != tolerance_) {
            figures_ = flatten_path(path_, tolerance);
            tolerance_ = tolerance;
        }
        return figures_;
    }
    // The coverage of its last solid fill and what it was made under (see
    // kept_coverage.h); the geometry never changes, so only the key can go stale.
    KeptCoverage& kept_coverage() const { return kept_; }

  private:
    PathData path_;
    mutable KeptCoverage kept_;
    mutable float tolerance_ = -1.0f;
    mutable std::vector<Polyline> figures_;
};

class SoftwareSpriteBatch final : public SpriteBatch {
  public:
    void add_sprites(std::span<const Sprite> sprites) override {
        sprites_.insert(sprites_.end(), sprites.begin(), sprites.end());
    }
    void clear() override { sprites_.clear(); }
    std::uint32_t sprite_count() const override {
        return static_cast<std::uint32_t>(sprites_.size());
    }
    const std::vector<Sprite>& sprites() const { return sprites_; }

  private:
    std::vector<Sprite> sprites_;
};

}  // namespace nivora::software
