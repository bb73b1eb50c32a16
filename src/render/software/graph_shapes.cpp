#include "render/software/graph_shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/software/bitmap.h"
#include "render/software/byte_matrix.h"
#include "render/software/interval_index.h"

namespace nivora::software {
namespace {

// How far outside a region the graph below `image` reads, at most `limit` (enough to
// tell a point-wise graph from one that blurs).
std::int32_t graph_reach(const Image* image, std::int32_t limit) {
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (!e) return 0;
    std::int32_t own = 0;
    if (auto* b = std::get_if<GaussianBlurEffect>(&e->params()))
        own = blur_reach(b->standard_deviation, b->optimization);
    if (std::holds_alternative<DistantDiffuseEffect>(e->params()) ||
        std::holds_alternative<DistantSpecularEffect>(e->params()))
        own = 1;
    if (own >= limit) return limit;
    std::int32_t below = graph_reach(e->input(0), limit);
    if (e->input_count() > 1) below = std::max(below, graph_reach(e->input(1), limit));
    return std::min(own + below, limit);
}

// `image` as an effect node of kind P, with its parameters; both null for anything else.
template <class P>
std::pair<const SoftwareEffect*, const P*> node_of(const Image* image) {
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    const P* p = e ? std::get_if<P>(&e->params()) : nullptr;
    return p ? std::pair{e, p} : std::pair<const SoftwareEffect*, const P*>{};
}

// The reach up to which a graph counts as reading about its pixel only.
constexpr std::int32_t kNearReach = 2;

// The premultiplied per-channel factors of a matrix that only scales: no offset, nothing
// off the diagonal, no clamping, finite factors ≥ 0. On straight colour with factors
// (r, g, b, a) it scales premultiplied colour by (r·a, g·a, b·a, a), a linear map (up to
// rounding).
bool linear_scale(const ColorMatrixEffect& p, float out[4]) {
    if (p.clamp_output) return false;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            if (r != c && p.m[r][c] != 0.0f) return false;
    for (int c = 0; c < 4; ++c)
        if (!(p.m[c][c] >= 0.0f) || !std::isfinite(p.m[c][c])) return false;
    const float a = p.m[3][3];
    for (int c = 0; c < 3; ++c) out[c] = p.unpremultiply ? p.m[c][c] * a : p.m[c][c];
    out[3] = a;
    return true;
}

}  // namespace

bool reads_near_its_pixel(const Image* image) {
    return graph_reach(image, kNearReach + 1) <= kNearReach;
}

MaskedBitmapShape masked_bitmap_shape(const Image* image) {
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (!e || !std::holds_alternative<AlphaMaskEffect>(e->params())) return {};
    auto* source = dynamic_cast<const SoftwareBitmap*>(e->input(0));
    if (!source || !reads_near_its_pixel(e->input(1))) return {};
    return {e, source, e->input(1)};
}

bool MaskedBitmapShape::bytes_cover(RectI region) const {
    return source && source->format() == PixelFormat::Bgra8 && region.left >= 0 &&
           region.top >= 0 && region.right <= static_cast<std::int32_t>(source->size().width) &&
           region.bottom <= static_cast<std::int32_t>(source->size().height);
}

IndexedMaskShape indexed_mask_shape(const Image* image) {
    const auto [table, t] = node_of<TableTransferEffect>(image);
    if (!t) return {};
    const auto [matrix, m] = node_of<ColorMatrixEffect>(table->input(0));
    auto* b = m ? dynamic_cast<const SoftwareBitmap*>(matrix->input(0)) : nullptr;
    if (!b || b->format() != PixelFormat::Float) return {};
    const std::vector<TableAlpha>& classes = table->table_classes();
    if (classes.empty() || classes.size() >= IntervalIndex::kUnknown) return {};
    return {table, t, m, b, &classes};
}

RectI IndexedMaskShape::bounds() const {
    return RectI{0, 0, static_cast<std::int32_t>(bitmap->size().width),
                 static_cast<std::int32_t>(bitmap->size().height)};
}

FoldedBlurShape folded_blur_shape(const Image* image) {
    const auto [e, p] = node_of<ColorMatrixEffect>(image);
    if (!p) return {};
    const auto [blur, b] = node_of<GaussianBlurEffect>(e->input(0));
    if (!b) return {};
    FoldedBlurShape shape;
    if (!linear_scale(*p, shape.scale)) return {};
    shape.blur = blur;
    shape.params = b;
    return shape;
}

MaskedLightingShape masked_lighting_shape(const Image* image) {
    auto* e = dynamic_cast<const SoftwareEffect*>(image);
    if (!e || !std::holds_alternative<AlphaMaskEffect>(e->params())) return {};
    auto* lighting = dynamic_cast<const SoftwareEffect*>(e->input(0));
    if (!lighting || !reads_near_its_pixel(e->input(1))) return {};
    const auto* diffuse = std::get_if<DistantDiffuseEffect>(&lighting->params());
    const auto* specular = std::get_if<DistantSpecularEffect>(&lighting->params());
    if (!diffuse && !specular) return {};
    return {lighting, diffuse, specular, lighting->input(0), e->input(1)};
}

ByteMatrixShape byte_matrix_shape(const Image* image) {
    const auto [e, p] = node_of<ColorMatrixEffect>(image);
    auto* source = p ? dynamic_cast<const SoftwareBitmap*>(e->input(0)) : nullptr;
    if (!source || source->format() != PixelFormat::Bgra8 || !byte_tables_fit(*p)) return {};
    return {e, p, source};
}

}  // namespace nivora::software
