// Gaussian blur. Small deviations use the sampled Gaussian kernel directly (two
// separable passes). Large ones run the same exact kernel on a grid coarsened by a
// power of two: every pixel is spread bilinearly onto the two nearest coarse samples
// in each direction (which keeps its mass and its centre exactly), the coarse image is
// blurred with a deviation reduced by the variance that spreading and the final
// bilinear enlargement add ((2f² + 1)/6 together), and enlarged again. The coarse grid is anchored
// at multiples of the factor, so a region gives the same pixels as the whole image would.
#include <algorithm>
#include <climits>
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

void gaussian_blur(const FetchFn& fetch, const RowFn& fetch_row, float sigma, RectI region,
                   FloatPlane& out) {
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
    // Coarse sample j gathers the 2f fine pixels x = f·j − f/2 + k (k < 2f) whose
    // spread reaches it, with tent weights 1 − |(k + ½ − f)/f|, divided by f.
    const std::int32_t taps = 2 * f;
    std::vector<float> tent(static_cast<std::size_t>(taps));
    for (std::int32_t k = 0; k < taps; ++k)
        tent[static_cast<std::size_t>(k)] =
            (1.0f - std::fabs((static_cast<float>(k) + 0.5f - static_cast<float>(f)) /
                              static_cast<float>(f))) /
            static_cast<float>(f);
    const std::int32_t half = f / 2;
    const RectI fine_rect{coarse_in.left * f - half, coarse_in.top * f - half,
                          coarse_in.right * f - half + f, coarse_in.bottom * f - half + f};
    const std::size_t cw = static_cast<std::size_t>(coarse_in.width());
    // Horizontal gather of each fine row, then vertical gather into the coarse rows.
    FloatPlane rows(RectI{coarse_in.left, fine_rect.top, coarse_in.right, fine_rect.bottom});
    std::vector<float> line(static_cast<std::size_t>(fine_rect.width()) * 4);
    for (std::int32_t y = fine_rect.top; y < fine_rect.bottom; ++y) {
        fetch_row(y, fine_rect.left, fine_rect.width(), line.data());
        float* dst = rows.row(y);
        for (std::size_t j = 0; j < cw; ++j) {
            const float* src = line.data() + j * static_cast<std::size_t>(f) * 4;
            float acc[4] = {0, 0, 0, 0};
            for (std::int32_t k = 0; k < taps; ++k) {
                const float wk = tent[static_cast<std::size_t>(k)];
                acc[0] += wk * src[0];
                acc[1] += wk * src[1];
                acc[2] += wk * src[2];
                acc[3] += wk * src[3];
                src += 4;
            }
            std::copy(acc, acc + 4, dst + j * 4);
        }
    }
    FloatPlane coarse(coarse_in);
    for (std::int32_t j = coarse_in.top; j < coarse_in.bottom; ++j) {
        float* d = coarse.row(j);
        for (std::int32_t k = 0; k < taps; ++k) {
            const float* src = rows.row(j * f - half + k);
            const float wk = tent[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < cw * 4; ++i) d[i] += wk * src[i];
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
    // Each coarse row is widened once; fine rows blend two widened rows.
    const std::size_t fw = static_cast<std::size_t>(w) * 4;
    std::vector<float> wide_a(fw), wide_b(fw);
    std::int32_t have_a = INT32_MIN, have_b = INT32_MIN;
    auto widen = [&](std::int32_t cy, std::vector<float>& dst) {
        const float* r = blurred.row(cy);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i0 = static_cast<std::size_t>(x0s[static_cast<std::size_t>(x)]) * 4;
            const float fx = fxs[static_cast<std::size_t>(x)];
            float* o = dst.data() + static_cast<std::size_t>(x) * 4;
            for (int c = 0; c < 4; ++c) o[c] = r[i0 + c] + (r[i0 + 4 + c] - r[i0 + c]) * fx;
        }
    };
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / ff - 0.5f;
        const float vf = std::floor(v);
        const std::int32_t y0 = static_cast<std::int32_t>(vf);
        const float fy = v - vf;
        if (have_a != y0) {
            if (have_b == y0) {
                std::swap(wide_a, wide_b);
                std::swap(have_a, have_b);
            } else {
                widen(y0, wide_a);
                have_a = y0;
            }
        }
        if (have_b != y0 + 1) {
            widen(y0 + 1, wide_b);
            have_b = y0 + 1;
        }
        float* o = out.row(y);
        const float* a = wide_a.data();
        const float* b = wide_b.data();
        for (std::size_t i = 0; i < fw; ++i) o[i] = a[i] + (b[i] - a[i]) * fy;
    }
}

}  // namespace nivora::software
