#pragma once
// Plain rectangles and points shared by the snow simulation and its callers. Integer
// rectangles are what the system reports for monitors and work areas; window frames
// and cursor positions arrive as floating-point values.
#include <cstdint>

namespace nivora {

// Physical pixels; right and bottom are exclusive.
struct RectI {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr std::int32_t width() const { return right - left; }
    constexpr std::int32_t height() const { return bottom - top; }
    friend constexpr bool operator==(const RectI&, const RectI&) = default;
};

struct RectD {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    friend constexpr bool operator==(const RectD&, const RectD&) = default;
};

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
    friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct PointD {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const PointD&, const PointD&) = default;
};

// One visible top-level window of a scan, topmost first in a snapshot. The frame is the
// visible one (without invisible resize borders), in virtual-screen physical pixels.
// The handle is only compared and printed, never dereferenced.
struct WindowRect {
    std::intptr_t hwnd = 0;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    friend constexpr bool operator==(const WindowRect&, const WindowRect&) = default;
};

}  // namespace nivora
