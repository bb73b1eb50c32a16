#pragma once
// Effect graphs of the software backend. An effect is evaluated only over the output
// region that a draw needs; each effect asks its inputs for that region grown by its
// own reach (the blur's kernel, the lighting's Sobel neighbourhood, the scale's
// footprint), so a band of a large image costs a band.
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/effect_alpha.h"

namespace nivora::software {

// Working storage of a Gaussian blur, kept by its effect so that drawing it frame after
// frame reuses the same memory. Every buffer is overwritten before it is read.
struct BlurScratch {
    FloatPlane rows, coarse, blurred;
    std::vector<float> line, tmp, zero, tent, wide_a, wide_b, fxs;
    std::vector<std::int32_t> x0s;
    std::vector<std::uint16_t> sums;
    std::vector<std::uint64_t> blocks;      // which blocks of the held rows are not all zero
    std::vector<std::uint64_t> marks;       // the same for the rows of a separable blur
    std::vector<std::uint64_t> row_blocks;  // the same for the rows a byte spread holds
    std::vector<std::uint64_t> touched;     // which blocks of a row of byte sums were added to
    std::vector<const float*> up, down;
};

// What a table transfer's alpha table gives over one interval of its input.
enum class TableAlpha : std::uint8_t {
    Clear,   // +0 throughout
    Opaque,  // exactly 1 throughout
    Varies,  // anything else: the value must be worked out
};

// A table's intervals by what it gives over them: anything but 0, exactly 1, exactly 0.
struct TableRanges {
    SlotRanges shown, opaque, clear;
};

class SoftwareEffect final : public Effect {
  public:
    explicit SoftwareEffect(const EffectParams& params);
    std::uint32_t input_count() const override;
    void set_input(std::uint32_t index, const Image* input) override;
    Result<void> set_params(const EffectParams& params) override;
    const EffectParams& params() const override { return params_; }
    const Image* input(std::uint32_t i) const { return i < 2 ? inputs_[i] : nullptr; }
    // Scratch memory of evaluations; an effect is evaluated by one thread at a time.
    BlurScratch& blur_scratch() const { return scratch_; }
    // For a table transfer: what its alpha table gives over each interval i (values from
    // entry i on). Worked out on first use after the parameters were set.
    const std::vector<TableAlpha>& table_classes() const;
    // The same as runs of intervals of each kind, for telling several pixels apart at
    // once; made with the classes.
    const TableRanges& table_ranges() const;

  private:
    EffectParams params_;
    mutable std::vector<TableAlpha> classes_;
    mutable TableRanges ranges_;
    mutable bool classes_ready_ = false;
    const Image* inputs_[2] = {nullptr, nullptr};
    mutable BlurScratch scratch_;
};

// Straight colour of one premultiplied pixel (transparent gives black), alpha kept.
void unpremultiply(const float* premultiplied, float* straight);

// n premultiplied RGBA pixels through a colour matrix, exactly as an evaluation does it.
void color_matrix_pixels(const ColorMatrixEffect& p, const float* in, float* out, std::size_t n);

// Where the image has content: the pixel rectangle outside which it is transparent.
RectI image_bounds(const Image* image);

// A table transfer's lookup: linear between the entries, the input clamped to [0, 1];
// an empty table passes the value through. Inline: it runs once per pixel.
inline float table_lookup(const std::vector<float>& t, float v) {
    if (t.empty()) return v;
    if (t.size() == 1) return t[0];
    v = std::clamp(v, 0.0f, 1.0f);
    const float pos = v * static_cast<float>(t.size() - 1);
    std::size_t i = static_cast<std::size_t>(pos);
    if (i >= t.size() - 1) return t.back();
    const float f = pos - static_cast<float>(i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

// The image over `region` as premultiplied RGBA floats.
void evaluate(const Image* image, RectI region, FloatPlane& out);

// Receives one row of an evaluated region: region.width() premultiplied RGBA pixels of
// row y, which are `a` itself when `b` is null and otherwise a + (b − a)·t value by value
// (a blur hands over the two coarse rows it enlarges, so the row is never stored). The
// rows are valid only during the call.
using RowSink = std::function<void(std::int32_t y, const float* a, const float* b, float t)>;

// The image over `region`, handed over row by row. A blur streams its rows without
// ever holding the whole region.
void evaluate_rows(const Image* image, RectI region, const RowSink& sink);

// Receives n premultiplied RGBA pixels of row y from x0 on; valid only during the call.
using RunSink =
    std::function<void(std::int32_t y, std::int32_t x0, std::int32_t n, const float* px)>;

// The image over `region` as runs of pixels, where that saves work: what lies outside
// the runs handed over is transparent (all zero bits). A bitmap masked by a graph that
// reads only about the pixel it makes hands over only the runs where the bitmap has
// content. Returns false, having handed over nothing, for any other image.
bool evaluate_runs(const Image* image, RectI region, const RunSink& sink);

// For an 8-bit bitmap masked by a graph that reads only about the pixel it makes: the
// runs of evaluate_runs, except that where the mask is exactly 1 the bitmap's own bytes
// go to `bytes` (the masked pixels are those bytes, unchanged), and only the rest goes
// to `sink` as floats. Grown frost is shown at exactly 1 nearly everywhere. Returns
// false, having handed over nothing, for any other image.
bool evaluate_masked_byte_runs(const Image* image, RectI region, const ByteRows& bytes,
                               const RunSink& sink);

// Gaussian blur with soft (transparent) borders of the image that `fetch` supplies;
// `fetch` is asked for the region it needs.
// `fetch_row(y, x0, n, out)` supplies n pixels of row y from x0 on (large deviations
// read the input one row at a time).
using FetchFn = std::function<void(RectI, FloatPlane&)>;
using RowFn = std::function<void(std::int32_t, std::int32_t, std::int32_t, float*)>;
// `bgra`, when given, is the input bitmap itself, which large blurs may read as bytes.
// `scale`, when given, multiplies the premultiplied RGBA of the result channel by
// channel (a coarse grid is scaled before it is enlarged, which rounds a little
// differently from scaling the result).
void gaussian_blur_rows(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                        BlurScratch& scratch, const RowSink& sink,
                        const SoftwareBitmap* bgra = nullptr,
                        BlurOptimization optimization = BlurOptimization::Balanced,
                        const float* scale = nullptr);
void gaussian_blur(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                   BlurScratch& scratch, FloatPlane& out, const SoftwareBitmap* bgra = nullptr,
                   BlurOptimization optimization = BlurOptimization::Balanced,
                   const float* scale = nullptr);

// The blur of a BGRA8 bitmap as runs of pixels (see evaluate_runs): only the parts of
// rows near anything in the bitmap. Returns false, having handed over nothing, for the
// deviations that blur on a coarser grid (large ones, or smaller ones asking for speed).
bool gaussian_blur_runs(const SoftwareBitmap& bgra, float sigma, BlurOptimization optimization,
                        RectI region, BlurScratch& scratch, const RunSink& runs);

// Distance by which the blur reaches out (half its support), in pixels.
std::int32_t blur_reach(float sigma, BlurOptimization optimization = BlurOptimization::Balanced);

}  // namespace nivora::software
