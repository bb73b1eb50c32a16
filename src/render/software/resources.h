#pragma once
// The software canvas's own path geometries and sprite batches.
#include <span>
#include <utility>
#include <vector>

#include "render/canvas.h"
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

  private:
    PathData path_;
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
