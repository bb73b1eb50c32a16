#include "render/software/lighting.h"

#include <algorithm>
#include <cmath>

namespace nivora::software {
namespace {

// x^e for the specular highlight: by repeated squaring when e is a whole number no
// larger than 128 (the usual case, and several times cheaper than a general power per
// pixel).
float specular_power(float x, float e) {
    if (e >= 1.0f && e <= 128.0f && e == std::floor(e)) {
        auto n = static_cast<std::uint32_t>(e);
        float result = 1.0f, base = x;
        while (n) {
            if (n & 1u) result *= base;
            base *= base;
            n >>= 1;
        }
        return result;
    }
    return std::pow(x, e);
}

void light_vector(float azimuth, float elevation, float l[3]) {
    const float az = azimuth * 0.017453292519943295f, el = elevation * 0.017453292519943295f;
    l[0] = std::cos(az) * std::cos(el);
    l[1] = std::sin(az) * std::cos(el);
    l[2] = std::sin(el);
}

// Runs `shade(o, n)` for every pixel of `region` (the mask's zeros skipped and left
// transparent) with n the unit surface normal, then applies the mask.
template <class Shade>
void light(const FloatPlane& in, RectI region, float surface_scale, const float* mask,
           FloatPlane& out, const Shade& shade) {
    out.reshape(region);  // every pixel is written below
    const std::int32_t w = region.width();
    // `in` covers region grown by one pixel, so the neighbours are always inside it.
    const std::int32_t pitch = in.rect.width() * 4;
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        float* o = out.row(y);
        const float* mrow = mask ? mask + static_cast<std::size_t>(y - region.top) * w : nullptr;
        const float* mid = in.row(y) + static_cast<std::size_t>(region.left - in.rect.left) * 4 + 3;
        const float* up = mid - pitch;
        const float* down = mid + pitch;
        for (std::int32_t i = 0; i < w; ++i, o += 4) {
            const float m = mrow ? mrow[i] : 1.0f;
            if (m == 0.0f) {
                o[0] = o[1] = o[2] = o[3] = 0.0f;
                continue;
            }
            const std::int32_t c = i * 4;
            // Sobel kernels over the alpha heights, as SVG lighting computes normals.
            const float tl = up[c - 4], t = up[c], tr = up[c + 4];
            const float l = mid[c - 4], r = mid[c + 4];
            const float bl = down[c - 4], b = down[c], br = down[c + 4];
            const float gx = (tr + 2.0f * r + br) - (tl + 2.0f * l + bl);
            const float gy = (bl + 2.0f * b + br) - (tl + 2.0f * t + tr);
            const float nx = -surface_scale * 0.25f * gx;
            const float ny = -surface_scale * 0.25f * gy;
            const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
            const float n[3] = {nx / len, ny / len, 1.0f / len};
            shade(o, n);
            if (mrow) {
                o[0] *= m;
                o[1] *= m;
                o[2] *= m;
                o[3] *= m;
            }
        }
    }
}

}  // namespace

void distant_diffuse(const DistantDiffuseEffect& p, const FloatPlane& in, RectI region,
                     const float* mask, FloatPlane& out) {
    float l[3];
    light_vector(p.azimuth, p.elevation, l);
    const float col[3] = {p.color.r, p.color.g, p.color.b};
    light(in, region, p.surface_scale, mask, out, [&](float* o, const float* n) {
        const float nl = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
        const float f = p.diffuse_constant * nl;
        for (int c = 0; c < 3; ++c) o[c] = std::clamp(f * col[c], 0.0f, 1.0f);
        o[3] = 1.0f;
    });
}

void distant_specular(const DistantSpecularEffect& p, const FloatPlane& in, RectI region,
                      const float* mask, FloatPlane& out) {
    float l[3];
    light_vector(p.azimuth, p.elevation, l);
    // The halfway vector between the light and the viewer straight above.
    float h[3] = {l[0], l[1], l[2] + 1.0f};
    const float hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    for (float& c : h) c /= hl;
    const float col[3] = {p.color.r, p.color.g, p.color.b};
    light(in, region, p.surface_scale, mask, out, [&](float* o, const float* n) {
        const float nh = std::max(n[0] * h[0] + n[1] * h[1] + n[2] * h[2], 0.0f);
        const float f = p.specular_constant * specular_power(nh, p.specular_exponent);
        float m = 0.0f;
        for (int c = 0; c < 3; ++c) {
            o[c] = std::clamp(f * col[c], 0.0f, 1.0f);
            m = std::max(m, o[c]);
        }
        // The highlight's alpha is its brightest channel, so it is a valid
        // premultiplied colour meant to be added.
        o[3] = m;
    });
}

}  // namespace nivora::software
