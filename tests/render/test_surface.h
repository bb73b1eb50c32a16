#pragma once
// A software canvas drawing into a target bitmap of a chosen format, with its pixels
// read back as premultiplied RGBA floats.
#include <array>
#include <cstdint>
#include <memory>

#include "render/software/planes.h"
#include "render/software/software_canvas.h"

namespace nivora::testing {

using Rgba = std::array<float, 4>;

struct Surface {
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<Bitmap> bitmap;
    software::SoftwareBitmap* target = nullptr;
    SizeU size;

    Surface(SizeU s, PixelFormat format) : canvas(create_software_canvas({1, 1})), size(s) {
        bitmap = *canvas->create_bitmap(s, format, {.target = true});
        target = dynamic_cast<software::SoftwareBitmap*>(bitmap.get());
        (void)canvas->set_target(bitmap.get());
    }

    // Premultiplied RGBA of pixel (x, y).
    Rgba at(int x, int y) const {
        if (target->format() == PixelFormat::Float) {
            const float* f = target->row_floats(y) + x * 4;
            return {f[0], f[1], f[2], f[3]};
        }
        if (target->format() == PixelFormat::A8) return {0, 0, 0, target->row_bytes(y)[x] / 255.0f};
        const std::uint8_t* b = target->row_bytes(y) + x * 4;
        return {b[2] / 255.0f, b[1] / 255.0f, b[0] / 255.0f, b[3] / 255.0f};
    }
    float alpha(int x, int y) const { return at(x, y)[3]; }
};

}  // namespace nivora::testing
