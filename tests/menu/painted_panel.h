#pragma once
// The menu panel painted on the software canvas at its own size and scale, with the
// colour checks the paint tests make on its pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "menu/menu_paint.h"
#include "render/software/software_canvas.h"

namespace nivora::test {

struct Pixel {
    int b, g, r, a;
};

// Paints the panel at its size and returns a pixel reader (premultiplied BGRA).
struct Painted {
    explicit Painted(const MenuPanel& panel) : scale(panel.scale) {
        const auto w = static_cast<std::uint32_t>(to_pixels(kPanelWidthDips, panel.scale));
        const auto h = static_cast<std::uint32_t>(panel_height_pixels(panel));
        canvas = create_software_canvas({w, h});
        result = paint_panel(*canvas, panel, {});
        pixels = *canvas->target()->read_back();
    }
    // The pixel under a point given in DIPs, at the panel's scale.
    Pixel at(float x, float y) const {
        const auto px = static_cast<std::uint32_t>(x * scale);
        const auto py = static_cast<std::uint32_t>(y * scale);
        const std::uint8_t* p = pixels.bytes.data() + py * pixels.pitch + px * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    float scale;
    std::unique_ptr<Canvas> canvas;
    Result<void> result;
    PixelBuffer pixels;
};

inline int to8(float v) {
    return static_cast<int>(v * 255.0f + 0.5f);
}

inline void expect_opaque(Pixel p, Color c) {
    EXPECT_EQ(p.a, 255);
    EXPECT_NEAR(p.r, to8(c.r), 2);
    EXPECT_NEAR(p.g, to8(c.g), 2);
    EXPECT_NEAR(p.b, to8(c.b), 2);
}

// The background colour with `top` blended on it (straight colours).
inline Color over(Color base, Color top) {
    return {top.r * top.a + base.r * (1 - top.a), top.g * top.a + base.g * (1 - top.a),
            top.b * top.a + base.b * (1 - top.a), 1.0f};
}

}  // namespace nivora::test
