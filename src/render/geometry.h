#pragma once
// Plain geometric records shared by every painter and both canvas backends. They
// mirror the Direct2D records (D2D1_COLOR_F, D2D1_POINT_2F, D2D1_RECT_F,
// D2D1_MATRIX_3X2_F, D2D1_ELLIPSE, D2D1_ROUNDED_RECT) field for field, so the Direct2D
// backend can pass them through unchanged.
#include <cmath>
#include <cstdint>

#include "base/geometry.h"

namespace nivora {

// Straight (not premultiplied) colour, components 0..1.
struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// A colour given as 0..255 components, as the painters describe them.
constexpr Color rgb255(int r, int g, int b, float a = 1.0f) {
    return Color{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

struct SizeU {
    std::uint32_t width = 0, height = 0;
};

struct RectF {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool empty() const { return !(right > left && bottom > top); }
};

// Integer rectangle in pixels (source rectangles of sprites, effect regions).
struct RectU {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline RectI intersect(RectI a, RectI b) {
    RectI r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.empty()) return RectI{};
    return r;
}

inline RectI grow(RectI r, std::int32_t by) {
    return RectI{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

inline RectF grow(RectF r, float by) {
    return RectF{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

inline RectF intersect(RectF a, RectF b) {
    return RectF{std::fmax(a.left, b.left), std::fmax(a.top, b.top), std::fmin(a.right, b.right),
                 std::fmin(a.bottom, b.bottom)};
}

struct Ellipse {
    PointF center;
    float radius_x = 0.0f, radius_y = 0.0f;
};

struct RoundedRect {
    RectF rect;
    float radius_x = 0.0f, radius_y = 0.0f;
};

// Row-vector affine transform, as Direct2D writes it: a point (x, y) maps to
// (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy). `a * b` applies a first, then b.
// What a matrix does to the pixel grid, from the most particular to the most general:
// nothing; a shift by whole pixels (every pixel lands on a pixel); scaling and shifting
// along the axes (rows stay rows); anything else (rotation, shear).
enum class MatrixKind : std::uint8_t { Identity, WholeTranslation, AxisAligned, General };

struct Matrix3x2 {
    float m11 = 1.0f, m12 = 0.0f, m21 = 0.0f, m22 = 1.0f, dx = 0.0f, dy = 0.0f;

    static Matrix3x2 identity() { return {}; }
    static Matrix3x2 translation(float x, float y) { return {1.0f, 0.0f, 0.0f, 1.0f, x, y}; }
    static Matrix3x2 scale(float sx, float sy, PointF center = {}) {
        return {sx, 0.0f, 0.0f, sy, center.x - sx * center.x, center.y - sy * center.y};
    }
    // Clockwise on screen (y down) for positive degrees, like D2D1::Matrix3x2F::Rotation.
    static Matrix3x2 rotation(float degrees, PointF center = {}) {
        const float rad = degrees * 0.017453292519943295f;
        const float c = std::cos(rad), s = std::sin(rad);
        return {c,
                s,
                -s,
                c,
                center.x - c * center.x + s * center.y,
                center.y - s * center.x - c * center.y};
    }

    PointF transform(PointF p) const {
        return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
    }
    float determinant() const { return m11 * m22 - m12 * m21; }
    bool is_identity() const {
        return m11 == 1.0f && m12 == 0.0f && m21 == 0.0f && m22 == 1.0f && dx == 0.0f && dy == 0.0f;
    }
    MatrixKind kind() const {
        if (m12 != 0.0f || m21 != 0.0f) return MatrixKind::General;
        if (m11 != 1.0f || m22 != 1.0f) return MatrixKind::AxisAligned;
        if (dx == 0.0f && dy == 0.0f) return MatrixKind::Identity;
        const bool whole =
            std::isfinite(dx) && std::isfinite(dy) && dx == std::floor(dx) && dy == std::floor(dy);
        return whole ? MatrixKind::WholeTranslation : MatrixKind::AxisAligned;
    }
    // Inverse; a singular matrix gives all zeros (nothing will be drawn through it).
    Matrix3x2 inverted() const {
        const float det = determinant();
        if (det == 0.0f || !std::isfinite(det)) return {0, 0, 0, 0, 0, 0};
        const float inv = 1.0f / det;
        Matrix3x2 r;
        r.m11 = m22 * inv;
        r.m12 = -m12 * inv;
        r.m21 = -m21 * inv;
        r.m22 = m11 * inv;
        r.dx = (m21 * dy - m22 * dx) * inv;
        r.dy = (m12 * dx - m11 * dy) * inv;
        return r;
    }
};

inline Matrix3x2 operator*(const Matrix3x2& a, const Matrix3x2& b) {
    return {a.m11 * b.m11 + a.m12 * b.m21,      a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21,      a.m21 * b.m12 + a.m22 * b.m22,
            a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

inline bool operator==(const Matrix3x2& a, const Matrix3x2& b) {
    return a.m11 == b.m11 && a.m12 == b.m12 && a.m21 == b.m21 && a.m22 == b.m22 && a.dx == b.dx &&
           a.dy == b.dy;
}

}  // namespace nivora
