#pragma once
// Points and rectangles shared by every layer: the system reports monitors, work areas
// and windows with them, the simulations and the painters work in them.
#include <cstdint>

namespace nivora {

struct PointF {
    float x = 0.0f, y = 0.0f;
    friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct PointD {
    double x = 0.0, y = 0.0;
    friend constexpr bool operator==(const PointD&, const PointD&) = default;
};

struct PointI {
    std::int32_t x = 0, y = 0;
    friend constexpr bool operator==(const PointI&, const PointI&) = default;
};

// Physical pixels; right and bottom are exclusive.
struct RectI {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    constexpr std::int32_t width() const { return right - left; }
    constexpr std::int32_t height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const RectI&, const RectI&) = default;
};

struct RectD {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

    constexpr double width() const { return right - left; }
    constexpr double height() const { return bottom - top; }
    friend constexpr bool operator==(const RectD&, const RectD&) = default;
};

// a contains b: left and top less or equal, right and bottom greater or equal.
constexpr bool contains(const RectD& a, const RectD& b) {
    return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}

// An opaque window handle: only compared and printed, never dereferenced. 0 is none.
using WindowHandle = std::intptr_t;

// One visible top-level window of a scan, topmost first in a snapshot. The frame is the
// visible one (without invisible resize borders), in virtual-screen physical pixels.
struct WindowRect {
    WindowHandle hwnd = 0;
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;

    constexpr RectD rect() const { return {left, top, right, bottom}; }
    friend constexpr bool operator==(const WindowRect&, const WindowRect&) = default;
};

}  // namespace nivora
