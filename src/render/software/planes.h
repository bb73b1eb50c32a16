#pragma once
// The float planes (premultiplied RGBA) in which the software backend evaluates effects,
// and the small pixel helpers shared by its loops.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "render/canvas.h"

namespace nivora::software {

// Bilinear mix of four RGBA texels: a and b on the upper row, c and d below, fx and fy
// the fractions across and down.
inline void bilerp(const float* a, const float* b, const float* c, const float* d, float fx,
                   float fy, float* out) {
    for (int k = 0; k < 4; ++k) {
        const float t = a[k] + (b[k] - a[k]) * fx;
        const float bt = c[k] + (d[k] - c[k]) * fx;
        out[k] = t + (bt - t) * fy;
    }
}

// Leaves new elements of a growing vector uninitialised: planes that are written in
// full before they are read need no zeroing (for whole screens that would be a large
// share of the work).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Premultiplied RGBA floats over `rect`; pixels outside the rect are transparent.
struct FloatPlane {
    RectI rect;
    std::vector<float, UninitializedAllocator<float>> px;

    FloatPlane() = default;
    explicit FloatPlane(RectI r)
        : rect(r),
          px(static_cast<std::size_t>(r.empty() ? 0 : r.width()) * (r.empty() ? 0 : r.height()) * 4,
             0.0f) {}
    float* row(std::int32_t y) {
        return px.data() + (static_cast<std::size_t>(y - rect.top) * rect.width()) * 4;
    }
    const float* row(std::int32_t y) const {
        return px.data() + (static_cast<std::size_t>(y - rect.top) * rect.width()) * 4;
    }
    // Takes the shape of `r` keeping the storage (and whatever it holds): for scratch
    // planes reused from frame to frame whose every pixel is written before it is read.
    void reshape(RectI r) {
        rect = r;
        const std::size_t n =
            static_cast<std::size_t>(r.empty() ? 0 : r.width()) * (r.empty() ? 0 : r.height()) * 4;
        if (px.size() < n) px.resize(n);
    }
    // The pixel at (x, y), or transparent outside.
    const float* at(std::int32_t x, std::int32_t y) const {
        static const float zero[4] = {0, 0, 0, 0};
        if (x < rect.left || y < rect.top || x >= rect.right || y >= rect.bottom) return zero;
        return row(y) + static_cast<std::size_t>(x - rect.left) * 4;
    }
};

inline std::uint8_t to_byte(float v) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace nivora::software
