/*
 * Makes, caches and draws the white glow dot. glow_dot_pixels samples glow_dot_curve at each pixel
 * centre, GlowDotCache::bitmap uploads the result once per side, and draw_glow_dot stretches that
 * bitmap over the requested square.
 */
#include "render/glow_dot.h"

#include <algorithm>
#include <cmath>

namespace nivora {

std::uint32_t glow_dot_side(std::uint32_t size) {
    // Sizes 0, 1 and 2 all share the 2 × 2 bitmap, which draw_bitmap then scales into the smaller
    // square.
    return size >= 3 ? size : 2;
}

float glow_dot_curve(float r) {
    // Through (0, 1.0), (0.32, 0.90), (0.60, 0.28), (1.0, 0.0).
    if (r <= 0.32f) return 1.0f + (0.90f - 1.0f) * (r / 0.32f);
    if (r <= 0.6f) return 0.90f + (0.28f - 0.90f) * ((r - 0.32f) / (0.6f - 0.32f));
    return 0.28f + (0.0f - 0.28f) * ((r - 0.6f) / (1.0f - 0.6f));
}

std::vector<std::uint8_t> glow_dot_pixels(std::uint32_t n) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
    const float m = static_cast<float>(n) / 2.0f;
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float dx = static_cast<float>(i) + 0.5f - m;
            const float dy = static_cast<float>(j) + 0.5f - m;
            // For n = 4 (m = 2), pixel (1, 1) has r ≈ 0.354, curve ≈ 0.826, so b = 211. Pixel (0,
            // 0) has r ≈ 1.06, which is clamped to 1, so b = 0.
            const float r = std::min(std::sqrt(dx * dx + dy * dy) / m, 1.0f);
            const float v = std::clamp(glow_dot_curve(r), 0.0f, 1.0f);
            const auto b = static_cast<std::uint8_t>(std::round(v * 255.0f));
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(j) * n + i) * 4;
            // Equal colour and alpha bytes are premultiplied white at alpha b.
            p[0] = p[1] = p[2] = p[3] = b;
        }
    }
    return px;
}

Result<const Bitmap*> GlowDotCache::bitmap(Canvas& canvas, std::uint32_t n) {
    const auto key = std::make_pair(n, 0xFFFFFFu);
    auto it = bitmaps_.find(key);
    if (it != bitmaps_.end()) return it->second.get();
    const auto px = glow_dot_pixels(n);
    auto made =
        canvas.create_bitmap(SizeU{n, n}, PixelFormat::Bgra8, BitmapOptions{}, px.data(), 4 * n);
    // A failed upload caches nothing, so the next call tries again.
    if (!made) return std::unexpected(made.error());
    const Bitmap* b = made->get();
    // std::map nodes do not move, so the returned pointer stays valid for the life of the cache.
    bitmaps_.emplace(key, std::move(*made));
    return b;
}

Result<void> draw_glow_dot(Canvas& canvas, GlowDotCache& cache, float x, float y,
                           std::uint32_t size, float opacity) {
    auto b = cache.bitmap(canvas, glow_dot_side(size));
    if (!b) return std::unexpected(b.error());
    const float s = static_cast<float>(size);
    canvas.draw_bitmap(**b, RectF{x, y, x + s, y + s}, opacity, Interpolation::Linear);
    return {};
}

}  // namespace nivora
