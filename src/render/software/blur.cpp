// Gaussian blur. Small deviations use the sampled Gaussian kernel directly (two
// separable passes). Large ones run the same exact kernel on a grid coarsened by a
// power of two: every pixel is spread bilinearly onto the two nearest coarse samples
// in each direction (which keeps its mass and its centre exactly), the coarse image is
// blurred with a deviation reduced by the variance that spreading and the final
// bilinear enlargement add ((2f² + 1)/6 together), and enlarged again. The coarse grid is anchored
// at multiples of the factor, so a region gives the same pixels as the whole image would.
#include <algorithm>
#include <cmath>
#include <vector>

#include "render/software/effects.h"

namespace nivora::software {

namespace {

constexpr float kDirectLimit = 6.0f;  // below this deviation the full grid is used

std::int32_t decimation(float sigma) {
    std::int32_t f = 1;
    while (sigma / static_cast<float>(f * 2) >= 3.0f && sigma >= kDirectLimit) f *= 2;
    return f;
}

float reduced_sigma(float sigma, std::int32_t f) {
    const float ff = static_cast<float>(f);
    if (f == 1) return sigma;
    return std::sqrt(std::max(sigma * sigma - (2.0f * ff * ff + 1.0f) / 6.0f, 0.25f)) / ff;
}

std::vector<float> kernel(float sigma, std::int32_t& radius) {
    radius = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(3.0f * sigma)));
    std::vector<float> k(static_cast<std::size_t>(radius) + 1);
    double sum = 0.0;
    for (std::int32_t i = 0; i <= radius; ++i) {
        const double v = std::exp(-0.5 * (i * i) / (static_cast<double>(sigma) * sigma));
        k[static_cast<std::size_t>(i)] = static_cast<float>(v);
        sum += i == 0 ? v : 2.0 * v;
    }
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// Exact separable blur of `in` (which covers `region` grown by the radius) into `out`.
void separable(const FloatPlane& in, float sigma, RectI region, FloatPlane& out) {
    std::int32_t r = 0;
    const std::vector<float> k = kernel(sigma, r);
    out = FloatPlane(region);
    if (region.empty()) return;
    // Vertical pass over the columns the horizontal pass will read.
    const std::int32_t wide_left = region.left - r, wide_right = region.right + r;
    const std::int32_t ww = wide_right - wide_left;
    const std::size_t n = static_cast<std::size_t>(ww) * 4;
    std::vector<float> tmp(n);
    std::vector<float> zero(n, 0.0f);
    auto in_row = [&](std::int32_t y) -> const float* {
        if (y < in.rect.top || y >= in.rect.bottom) return zero.data();
        return in.row(y) + static_cast<std::size_t>(wide_left - in.rect.left) * 4;
    };
    // The input must span the wide columns; callers fetch it that way.
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        const float* c = in_row(y);
        float* t = tmp.data();
        const float k0 = k[0];
        for (std::size_t i = 0; i < n; ++i) t[i] = k0 * c[i];
        for (std::int32_t j = 1; j <= r; ++j) {
            const float* a = in_row(y - j);
            const float* b = in_row(y + j);
            const float kj = k[static_cast<std::size_t>(j)];
            for (std::size_t i = 0; i < n; ++i) t[i] += kj * (a[i] + b[i]);
        }
        float* o = out.row(y);
        const std::size_t m = static_cast<std::size_t>(region.width()) * 4;
        const float* centre = tmp.data() + static_cast<std::size_t>(r) * 4;
        for (std::size_t i = 0; i < m; ++i) o[i] = k0 * centre[i];
        for (std::int32_t j = 1; j <= r; ++j) {
            const float* a = centre - static_cast<std::size_t>(j) * 4;
            const float* b = centre + static_cast<std::size_t>(j) * 4;
            const float kj = k[static_cast<std::size_t>(j)];
            for (std::size_t i = 0; i < m; ++i) o[i] += kj * (a[i] + b[i]);
        }
    }
}

std::int32_t floor_div(std::int32_t a, std::int32_t f) {
    return a >= 0 ? a / f : -((-a + f - 1) / f);
}

}  // namespace

std::int32_t blur_reach(float sigma) {
    if (!(sigma > 0.0f)) return 0;
    const std::int32_t f = decimation(sigma);
    std::int32_t r = 0;
    kernel(reduced_sigma(sigma, f), r);
    return (r + 2) * f;
}

void gaussian_blur(const FetchFn& fetch, float sigma, RectI region, FloatPlane& out) {
    if (!(sigma > 0.0f) || !std::isfinite(sigma)) {
        fetch(region, out);
        return;
    }
    const std::int32_t f = decimation(sigma);
    if (f == 1) {
        std::int32_t r = 0;
        kernel(sigma, r);
        FloatPlane in;
        fetch(grow(region, r), in);
        separable(in, sigma, region, out);
        return;
    }
    const float sl = reduced_sigma(sigma, f);
    std::int32_t r = 0;
    kernel(sl, r);
    // Coarse pixel i covers fine pixels [i·f, (i + 1)·f) and sits at their centre, so a
    // fine pixel x reads coarse positions (x + ½)/f − ½ and its neighbour.
    const RectI coarse_out{floor_div(region.left, f) - 1, floor_div(region.top, f) - 1,
                           floor_div(region.right - 1, f) + 2, floor_div(region.bottom - 1, f) + 2};
    const RectI coarse_in = grow(coarse_out, r);
    // Fine pixels whose spread reaches the coarse samples [c0, c1): [(c0 − 1)·f, (c1 + 1)·f).
    const RectI fine_rect{(coarse_in.left - 1) * f, (coarse_in.top - 1) * f,
                          (coarse_in.right + 1) * f, (coarse_in.bottom + 1) * f};
    FloatPlane fine;
    fetch(fine_rect, fine);
    // Weight of fine pixel phase p (x mod f) on its lower coarse neighbour, and the
    // offset of that neighbour: position (p + ½)/f − ½.
    std::vector<float> lower_w(static_cast<std::size_t>(f));
    std::vector<std::int32_t> lower_off(static_cast<std::size_t>(f));
    for (std::int32_t p = 0; p < f; ++p) {
        const float u = (static_cast<float>(p) + 0.5f) / static_cast<float>(f) - 0.5f;
        const float uf = std::floor(u);
        lower_off[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(uf);
        lower_w[static_cast<std::size_t>(p)] = 1.0f - (u - uf);
    }
    const float inv = 1.0f / static_cast<float>(f);
    // Horizontal spread: fine rows → rows of coarse columns [coarse_in.left − 1, right + 1).
    const std::int32_t hx0 = coarse_in.left - 1;
    const std::int32_t hw = coarse_in.width() + 2;
    FloatPlane rows(RectI{hx0, fine_rect.top, hx0 + hw, fine_rect.bottom});
    for (std::int32_t y = fine_rect.top; y < fine_rect.bottom; ++y) {
        const float* src = fine.row(y);
        float* dst = rows.row(y);
        for (std::int32_t x = fine_rect.left; x < fine_rect.right; ++x, src += 4) {
            const std::int32_t q = x - (fine_rect.left);
            const std::size_t ph = static_cast<std::size_t>(q % f);
            const std::int32_t lo = (x - static_cast<std::int32_t>(ph)) / f + lower_off[ph] - hx0;
            const float wl = lower_w[ph] * inv, wh = (1.0f - lower_w[ph]) * inv;
            if (lo >= 0 && lo < hw) {
                float* d = dst + static_cast<std::size_t>(lo) * 4;
                for (int c = 0; c < 4; ++c) d[c] += wl * src[c];
            }
            if (lo + 1 >= 0 && lo + 1 < hw) {
                float* d = dst + static_cast<std::size_t>(lo + 1) * 4;
                for (int c = 0; c < 4; ++c) d[c] += wh * src[c];
            }
        }
    }
    // Vertical spread of those rows into the coarse plane.
    FloatPlane coarse(coarse_in);
    const std::size_t cw = static_cast<std::size_t>(coarse_in.width()) * 4;
    for (std::int32_t y = fine_rect.top; y < fine_rect.bottom; ++y) {
        const std::size_t ph = static_cast<std::size_t>((y - fine_rect.top) % f);
        const std::int32_t lo = (y - static_cast<std::int32_t>(ph)) / f + lower_off[ph];
        const float wl = lower_w[ph] * inv, wh = (1.0f - lower_w[ph]) * inv;
        const float* src = rows.row(y) + 4;  // skip column hx0: coarse_in.left is next
        if (lo >= coarse_in.top && lo < coarse_in.bottom) {
            float* d = coarse.row(lo);
            for (std::size_t i = 0; i < cw; ++i) d[i] += wl * src[i];
        }
        if (lo + 1 >= coarse_in.top && lo + 1 < coarse_in.bottom) {
            float* d = coarse.row(lo + 1);
            for (std::size_t i = 0; i < cw; ++i) d[i] += wh * src[i];
        }
    }
    FloatPlane blurred;
    separable(coarse, sl, coarse_out, blurred);
    // Bilinear enlargement back to the fine grid.
    out = FloatPlane(region);
    const float ff = static_cast<float>(f);
    const std::int32_t w = region.width();
    std::vector<std::int32_t> x0s(static_cast<std::size_t>(w));
    std::vector<float> fxs(static_cast<std::size_t>(w));
    for (std::int32_t x = 0; x < w; ++x) {
        const float u = (static_cast<float>(region.left + x) + 0.5f) / ff - 0.5f;
        const float uf = std::floor(u);
        x0s[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(uf) - coarse_out.left;
        fxs[static_cast<std::size_t>(x)] = u - uf;
    }
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / ff - 0.5f;
        const float vf = std::floor(v);
        const std::int32_t y0 = static_cast<std::int32_t>(vf);
        const float fy = v - vf;
        const float* r0 = blurred.row(y0);
        const float* r1 = blurred.row(y0 + 1);
        float* o = out.row(y);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i0 = static_cast<std::size_t>(x0s[static_cast<std::size_t>(x)]) * 4;
            const float fx = fxs[static_cast<std::size_t>(x)];
            for (int c = 0; c < 4; ++c) {
                const float top = r0[i0 + c] + (r0[i0 + 4 + c] - r0[i0 + c]) * fx;
                const float bot = r1[i0 + c] + (r1[i0 + 4 + c] - r1[i0 + c]) * fx;
                o[static_cast<std::size_t>(x) * 4 + c] = top + (bot - top) * fy;
            }
        }
    }
}

}  // namespace nivora::software
