#pragma once
// Effect graphs of the software backend. An effect is evaluated only over the output
// region that a draw needs; each effect asks its inputs for that region grown by its
// own reach (the blur's kernel, the lighting's Sobel neighbourhood, the scale's
// footprint), so a band of a large image costs a band.
#include <functional>
#include <optional>

#include "render/canvas.h"
#include "render/software/planes.h"

namespace nivora::software {

class SoftwareEffect final : public Effect {
  public:
    explicit SoftwareEffect(const EffectParams& params);
    std::uint32_t input_count() const override;
    void set_input(std::uint32_t index, const Image* input) override;
    Result<void> set_params(const EffectParams& params) override;
    const EffectParams& params() const override { return params_; }
    const Image* input(std::uint32_t i) const { return i < 2 ? inputs_[i] : nullptr; }

  private:
    EffectParams params_;
    const Image* inputs_[2] = {nullptr, nullptr};
};

// Where the image has content: the pixel rectangle outside which it is transparent.
RectI image_bounds(const Image* image);

// The image over `region` as premultiplied RGBA floats.
void evaluate(const Image* image, RectI region, FloatPlane& out);

// Gaussian blur with soft (transparent) borders of the image that `fetch` supplies;
// `fetch` is asked for the region it needs.
// `fetch_row(y, x0, n, out)` supplies n pixels of row y from x0 on (large deviations
// read the input one row at a time).
using FetchFn = std::function<void(RectI, FloatPlane&)>;
using RowFn = std::function<void(std::int32_t, std::int32_t, std::int32_t, float*)>;
void gaussian_blur(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                   FloatPlane& out);

// Distance by which the blur reaches out (half its support), in pixels.
std::int32_t blur_reach(float sigma);

}  // namespace nivora::software
