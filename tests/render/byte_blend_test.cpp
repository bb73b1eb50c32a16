// An 8-bit bitmap drawn with draw_image onto an 8-bit target at a whole-pixel offset is
// blended in whole numbers. Every source byte, source alpha and target byte must give
// the byte the blend rule gives: over s + d·(1 − sa), add s + d, rounded to the nearest
// byte and saturated; copy s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(ByteBlend, EverySourceAlphaAndTargetByteFollowsTheRule) {
    // Source texel (x, y): colour byte x in all three channels, alpha byte y, so the
    // bitmap holds every pair once (colours above their alpha too: saturation).
    constexpr std::uint32_t n = 256;
    std::vector<std::uint8_t> src(n * n * 4);
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            std::uint8_t* p = &src[(y * n + x) * 4];
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x);
            p[3] = static_cast<std::uint8_t>(y);
        }
    auto canvas = create_software_canvas({1, 1});
    auto bitmap = *canvas->create_bitmap({n, n}, PixelFormat::Bgra8, {}, src.data(), n * 4);
    // The target is one pixel wider and taller: the bitmap lands at offset (1, 1).
    auto target = *canvas->create_bitmap({n + 1, n + 1}, PixelFormat::Bgra8, {.target = true});
    ASSERT_TRUE(canvas->set_target(target.get()).has_value());
    auto* t = dynamic_cast<software::SoftwareBitmap*>(target.get());
    for (CompositeMode mode :
         {CompositeMode::SourceOver, CompositeMode::Plus, CompositeMode::Copy}) {
        for (int d = 0; d < 256; ++d) {
            // Target bytes d in every channel; the target alpha also d.
            const std::vector<std::uint8_t> fill((n + 1) * (n + 1) * 4,
                                                 static_cast<std::uint8_t>(d));
            ASSERT_TRUE(target->copy_from_memory(fill.data(), (n + 1) * 4).has_value());
            canvas->begin_draw();
            canvas->draw_image(*bitmap, {1.0f, 1.0f}, Interpolation::Nearest, mode);
            ASSERT_TRUE(canvas->end_draw().has_value());
            for (std::uint32_t sa = 0; sa < n; ++sa) {
                const std::uint8_t* row = t->row_bytes(static_cast<std::int32_t>(sa) + 1) + 4;
                for (std::uint32_t s = 0; s < n; ++s) {
                    auto rule = [&](double sv, double dv) {
                        const double v = mode == CompositeMode::Plus ? sv + dv
                                         : mode == CompositeMode::Copy
                                             ? sv
                                             : sv + dv * (255.0 - sa) / 255.0;
                        return static_cast<int>(std::min(std::floor(v + 0.5), 255.0));
                    };
                    const std::uint8_t* px = row + s * 4;
                    ASSERT_EQ(px[0], rule(s, d)) << "s " << s << " sa " << sa << " d " << d;
                    ASSERT_EQ(px[3], rule(sa, d)) << "s " << s << " sa " << sa << " d " << d;
                }
            }
            // Row and column 0 lie outside the drawn bitmap and keep the target's bytes.
            ASSERT_EQ(t->row_bytes(0)[7], d);
            ASSERT_EQ(t->row_bytes(5)[0], d);
        }
    }
}

}  // namespace
}  // namespace nivora
