// An 8-bit bitmap keeps, per row, which blocks of pixels may hold anything, so that
// clearing, blending and blurring a sparse layer touch only those. Whatever is drawn into
// it, and however it is cleared, every non-zero byte must lie in a block it names, and
// what reads the blocks must give the bytes of a bitmap that knows nothing of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora {
namespace {

// A narrow bitmap, and one wider than 64 blocks, whose rows take several words of bits.
constexpr std::uint32_t kWidths[] = {150, 2100};
constexpr std::uint32_t kH = 40;

const software::SoftwareBitmap& soft(const Bitmap& b) {
    return dynamic_cast<const software::SoftwareBitmap&>(b);
}

// Every non-zero byte of each row inside one of the row's runs of content.
void expect_inside_extent(const Bitmap& bitmap, int step) {
    const auto& b = soft(bitmap);
    const std::uint32_t width = b.size().width;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kH); ++y) {
        std::vector<bool> held(width, false);
        std::int32_t end = 0;
        b.content_runs(y, 0, static_cast<std::int32_t>(width), [&](std::int32_t a, std::int32_t e) {
            ASSERT_TRUE(a >= end && a < e) << "runs out of order or empty: " << a << ", " << e;
            end = e;
            for (std::int32_t x = a; x < e; ++x) held[static_cast<std::size_t>(x)] = true;
        });
        const std::uint8_t* row = b.row_bytes(y);
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(width); ++x) {
            const std::uint8_t* p = row + x * 4;
            if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
            ASSERT_TRUE(held[static_cast<std::size_t>(x)])
                << "step " << step << ": pixel " << x << ", " << y << " outside the row's content";
        }
    }
}

// `layer` drawn with `mode` onto `under`, as bytes: in place, and moved and clipped.
std::vector<std::uint8_t> drawn_onto(Canvas& canvas, const Image& layer,
                                     const std::vector<std::uint8_t>& under, CompositeMode mode) {
    const auto width = static_cast<std::uint32_t>(under.size() / 4 / kH);
    auto target = *canvas.create_bitmap({width, kH}, PixelFormat::Bgra8, {.target = true},
                                        under.data(), width * 4);
    EXPECT_TRUE(canvas.set_target(target.get()).has_value());
    canvas.begin_draw();
    canvas.draw_image(layer, {0, 0}, Interpolation::Nearest, mode);
    canvas.push_axis_aligned_clip(RectF{20, 5, static_cast<float>(width) - 20, 33},
                                  AntialiasMode::Aliased);
    canvas.draw_image(layer, {-17, 6}, Interpolation::Nearest, mode);
    canvas.pop_axis_aligned_clip();
    EXPECT_TRUE(canvas.end_draw().has_value());
    return target->read_back()->bytes;
}

TEST(ContentExtent, EveryWriteIsInsideItAndReadersSeeEverything) {
    for (const std::uint32_t width : kWidths) {
        SCOPED_TRACE(width);
        auto canvas = create_software_canvas({1, 1});
        auto layer = *canvas->create_bitmap({width, kH}, PixelFormat::Bgra8, {.target = true});
        auto atlas = *canvas->create_bitmap({16, 16}, PixelFormat::Bgra8, {});
        {
            std::vector<std::uint8_t> dots(16 * 16 * 4, 0);
            for (int i = 0; i < 16; ++i)
                dots[(i * 16 + i) * 4 + 3] = dots[(i * 16 + i) * 4 + 1] = 200;
            ASSERT_TRUE(atlas->copy_from_memory(dots.data(), 16 * 4, std::nullopt).has_value());
        }
        auto sprites = *canvas->create_sprite_batch();
        std::vector<std::uint8_t> under(static_cast<std::size_t>(width) * kH * 4);
        std::mt19937 rng(0xE87E);
        for (std::size_t i = 0; i < under.size(); ++i)
            under[i] = static_cast<std::uint8_t>(rng() % 120);
        for (std::size_t i = 3; i < under.size(); i += 4) under[i] = 160;
        auto blur = *canvas->create_effect(GaussianBlurEffect{1.6f});
        blur->set_input(0, layer.get());

        auto coord = [&](std::uint32_t n) { return static_cast<float>(rng() % (n + 20)) - 10.0f; };
        const Color colors[] = {{1, 1, 1, 1}, {0.9f, 0.95f, 1, 0.4f}, {1, 0.5f, 0.2f, 0.05f}};
        for (int step = 0; step < 300; ++step) {
            const Brush brush = Brush::solid(colors[rng() % 3]);
            const RectF clip{coord(width), coord(kH), coord(width), coord(kH)};
            const bool clipped = rng() % 3 == 0 && !clip.empty();
            const unsigned op = rng() % 8;
            if (op == 7) {
                // An upload, a few rows of a part of a row.
                const std::uint32_t x = rng() % width, y = rng() % kH;
                const std::uint32_t w = 1 + rng() % (width - x), h = 1 + rng() % (kH - y);
                std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
                for (auto& v : px) v = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
                ASSERT_TRUE(layer->copy_from_memory(px.data(), w * 4, RectU{x, y, x + w, y + h})
                                .has_value());
            } else {
                ASSERT_TRUE(canvas->set_target(layer.get()).has_value());
                canvas->begin_draw();
                if (clipped) canvas->push_axis_aligned_clip(clip, AntialiasMode::Aliased);
                switch (op) {
                    case 0:  // clearing, most often to nothing
                    case 1:
                        canvas->clear(rng() % 4 == 0 ? colors[rng() % 3] : Color{0, 0, 0, 0});
                        break;
                    case 2:
                        canvas->draw_line({coord(width), coord(kH)}, {coord(width), coord(kH)},
                                          brush, 0.5f + static_cast<float>(rng() % 4));
                        break;
                    case 3:
                        canvas->fill_rectangle(
                            RectF{coord(width), coord(kH), coord(width), coord(kH)}, brush);
                        break;
                    case 4:
                        canvas->fill_ellipse(Ellipse{{coord(width), coord(kH)}, 3.0f, 5.0f}, brush);
                        break;
                    case 5:
                        canvas->draw_bitmap(
                            *atlas,
                            RectF{coord(width), coord(kH), coord(width) + 20, coord(kH) + 9}, 0.7f,
                            Interpolation::Linear);
                        break;
                    case 6: {
                        canvas->set_antialias_mode(AntialiasMode::Aliased);
                        sprites->clear();
                        const Sprite s{
                            RectF{coord(width), coord(kH), coord(width) + 16, coord(kH) + 16},
                            RectU{0, 0, 16, 16}};
                        sprites->add_sprites({&s, 1});
                        canvas->draw_sprites(*sprites, 0, 1, *atlas, Interpolation::Nearest);
                        canvas->set_antialias_mode(AntialiasMode::PerPrimitive);
                        break;
                    }
                }
                if (clipped) canvas->pop_axis_aligned_clip();
                ASSERT_TRUE(canvas->end_draw().has_value());
            }
            expect_inside_extent(*layer, step);
            if (::testing::Test::HasFatalFailure()) return;

            if (step % 10 != 9) continue;
            // The layer blended as it is and as the same pixels in floats (blended by
            // another rule), and blurred as it is, as a copy that was uploaded whole (every
            // row taken to hold anything anywhere) and as the floats (blurred as a plane).
            const std::vector<std::uint8_t> bytes = layer->read_back()->bytes;
            const std::vector<float> floats = testing::floats_of_bytes(bytes);
            auto as_floats = *canvas->create_bitmap({width, kH}, PixelFormat::Float, {},
                                                    floats.data(), width * 16);
            auto copy = *canvas->create_bitmap({width, kH}, PixelFormat::Bgra8, {}, bytes.data(),
                                               width * 4);
            auto copy_blur = *canvas->create_effect(GaussianBlurEffect{1.6f});
            copy_blur->set_input(0, copy.get());
            // The blur's own reading of bytes as floats (times 1/255, a unit in the last
            // place away from the quotient now and then, which the blur can carry to a byte).
            std::vector<float> read(floats.size());
            for (std::size_t i = 0; i < read.size(); ++i)
                read[i] = bytes[i / 4 * 4 + (i % 4 == 3 ? 3 : 2 - i % 4)] * (1.0f / 255.0f);
            auto read_floats = *canvas->create_bitmap({width, kH}, PixelFormat::Float, {},
                                                      read.data(), width * 16);
            auto float_blur = *canvas->create_effect(GaussianBlurEffect{1.6f});
            float_blur->set_input(0, read_floats.get());
            for (const CompositeMode mode :
                 {CompositeMode::SourceOver, CompositeMode::Plus, CompositeMode::Copy}) {
                ASSERT_EQ(drawn_onto(*canvas, *layer, under, mode),
                          drawn_onto(*canvas, *as_floats, under, mode))
                    << "step " << step;
                if (mode == CompositeMode::Copy) continue;
                const std::vector<std::uint8_t> blurred = drawn_onto(*canvas, *blur, under, mode);
                ASSERT_EQ(blurred, drawn_onto(*canvas, *copy_blur, under, mode)) << "step " << step;
                ASSERT_EQ(blurred, drawn_onto(*canvas, *float_blur, under, mode))
                    << "step " << step;
            }
        }
    }
}

}  // namespace
}  // namespace nivora
