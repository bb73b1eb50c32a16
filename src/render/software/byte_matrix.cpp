#include "render/software/byte_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/software/bitmap.h"
#include "render/software/effects.h"
#include "render/software/graph_shapes.h"

namespace nivora::software {

namespace {

// The byte a copy writes for v: v · 255 + ½ cut to a whole number, saturated (the
// vector conversion gives 0 for anything it cannot represent).
std::uint8_t copy_byte(float v) {
    const float t = v * 255.0f + 0.5f;
    if (!(t > -2147483648.0f && t < 2147483648.0f)) return 0;
    return static_cast<std::uint8_t>(std::clamp(static_cast<std::int32_t>(t), 0, 255));
}

bool same_matrix(const ColorMatrixEffect& a, const ColorMatrixEffect& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0 && a.clamp_output == b.clamp_output &&
           a.unpremultiply == b.unpremultiply;
}

}  // namespace

bool byte_tables_fit(const ColorMatrixEffect& p) {
    if (!p.unpremultiply) return false;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(p.m[r][c])) return false;
            if (r < 4 && r != c && p.m[r][c] != 0.0f) return false;
        }
    return true;
}

bool prepare_byte_matrix(const ColorMatrixEffect& p, ByteMatrix& tables) {
    if (!byte_tables_fit(p)) return false;
    if (tables.ready && same_matrix(tables.params, p)) return true;
    tables.params = p;
    for (auto& t : tables.color) t.resize(256 * 256);
    // Row a holds the 256 pixels (i, i, i, a) as the float evaluation reads them from
    // bytes; with nothing off the diagonal, channel c of the result depends on channel c
    // and alpha only, so one row fills all three tables for that alpha.
    constexpr float k = 1.0f / 255.0f;
    std::vector<float> in(256 * 4), out(256 * 4);
    for (int a = 0; a < 256; ++a) {
        for (int i = 0; i < 256; ++i) {
            in[i * 4 + 0] = in[i * 4 + 1] = in[i * 4 + 2] = static_cast<float>(i) * k;
            in[i * 4 + 3] = static_cast<float>(a) * k;
        }
        color_matrix_pixels(p, in.data(), out.data(), 256);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) tables.color[c][a * 256 + i] = copy_byte(out[i * 4 + c]);
        tables.alpha[a] = copy_byte(out[3]);
    }
    tables.ready = true;
    return true;
}

void byte_matrix_row(const ByteMatrix& t, const std::uint8_t* src, std::uint8_t* dst,
                     std::int32_t n) {
    const std::uint8_t* red = t.color[0].data();
    const std::uint8_t* green = t.color[1].data();
    const std::uint8_t* blue = t.color[2].data();
    if (!src) {
        const std::uint8_t px[4] = {blue[0], green[0], red[0], t.alpha[0]};
        for (std::int32_t i = 0; i < n; ++i) std::memcpy(dst + i * 4, px, 4);
        return;
    }
    const std::uint8_t empty[4] = {blue[0], green[0], red[0], t.alpha[0]};
    std::uint32_t empty_bits;
    std::memcpy(&empty_bits, empty, 4);
    const std::uint64_t empty_pair = empty_bits | (std::uint64_t{empty_bits} << 32);
    for (std::int32_t i = 0; i < n; ++i) {
        // Four transparent pixels at a time (most of a trail image is dark sky).
        while (i + 4 <= n) {
            std::uint64_t q[2];
            std::memcpy(q, src + i * 4, 16);
            if (q[0] | q[1]) break;
            std::memcpy(dst + i * 4, &empty_pair, 8);
            std::memcpy(dst + i * 4 + 8, &empty_pair, 8);
            i += 4;
        }
        if (i >= n) break;
        const std::uint8_t* s = src + i * 4;
        std::uint8_t* d = dst + i * 4;
        std::uint32_t bits;
        std::memcpy(&bits, s, 4);
        if (bits == 0) {
            std::memcpy(d, &empty_bits, 4);
            continue;
        }
        const std::size_t row = static_cast<std::size_t>(s[3]) * 256;
        const std::uint8_t b = blue[row + s[0]], g = green[row + s[1]], r = red[row + s[2]];
        d[0] = b;
        d[1] = g;
        d[2] = r;
        d[3] = t.alpha[s[3]];
    }
}

bool copy_by_byte_matrix(const Image& image, SoftwareBitmap& target, RectI area, std::int32_t dx,
                         std::int32_t dy) {
    if (target.format() != PixelFormat::Bgra8 || area.empty()) return false;
    const ByteMatrixShape shape = byte_matrix_shape(&image);
    if (!shape) return false;
    const SoftwareBitmap* source = shape.source;
    // One set of tables a thread: the trails' decay changes with the frame time only.
    thread_local ByteMatrix tables;
    if (!prepare_byte_matrix(*shape.matrix, tables)) return false;
    const std::int32_t sw = static_cast<std::int32_t>(source->size().width);
    const std::int32_t sh = static_cast<std::int32_t>(source->size().height);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        std::uint8_t* d = target.write_row_bytes(y);
        const std::int32_t sy = y - dy;
        // The part of the row over the source bitmap; the rest reads transparent.
        const std::int32_t a = std::clamp(dx, area.left, area.right);
        const std::int32_t b = std::clamp(sw + dx, a, area.right);
        if (sy < 0 || sy >= sh || a == b) {
            byte_matrix_row(tables, nullptr, d + area.left * 4, area.width());
            continue;
        }
        byte_matrix_row(tables, nullptr, d + area.left * 4, a - area.left);
        byte_matrix_row(tables, source->row_bytes(sy) + (a - dx) * 4, d + a * 4, b - a);
        byte_matrix_row(tables, nullptr, d + b * 4, area.right - b);
    }
    return true;
}

}  // namespace nivora::software
