// The dot atlas's cells have empty margins that the software canvas leaves out of each
// sprite; a real show's sprites must come out byte for byte as with every pixel drawn,
// at the seams between a streak and its end dots too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "fireworks/fireworksdraw.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

TEST(DotSpriteMargins, AShowsSpritesAreTheSameWithoutTheEmptyMargins) {
    constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
    Fireworks show = make_fireworks(kWidth, kHeight, 1.0f, kShowDuration,
                                    fireworks_seed(std::chrono::nanoseconds(2026)));
    const std::vector<std::uint8_t> atlas = dot_atlas_pixels();
    // Over a lit sky, as the trails are.
    std::vector<std::uint8_t> sky(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < sky.size(); i += 4) {
        const std::uint8_t a = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
        sky[i] = sky[i + 1] = static_cast<std::uint8_t>(a / 2);
        sky[i + 2] = static_cast<std::uint8_t>(a / 3);
        sky[i + 3] = a;
    }
    std::unique_ptr<Canvas> canvas[2] = {create_software_canvas({kWidth, kHeight}),
                                         create_software_canvas({kWidth, kHeight})};
    std::unique_ptr<Bitmap> dots[2];
    for (int i = 0; i < 2; ++i)
        // An atlas that is also a drawing target is drawn with its margins.
        dots[i] = *canvas[i]->create_bitmap({kDotAtlasWidth, kDotAtlasHeight}, PixelFormat::Bgra8,
                                            {.target = i == 1}, atlas.data(), kDotAtlasWidth * 4);
    std::vector<Sprite> sprites;
    int compared = 0;
    while (show.t < 40.6f) {
        step_fireworks(show, 1.0f / 60.0f);
        if (show.t < 40.0f) continue;
        sprites.clear();
        append_dot_sprites(show.particles, show.t, sprites);
        std::vector<std::uint8_t> out[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(canvas[i]->target()->copy_from_memory(sky.data(), kWidth * 4));
            auto batch = *canvas[i]->create_sprite_batch();
            batch->add_sprites(sprites);
            canvas[i]->begin_draw();
            canvas[i]->set_antialias_mode(AntialiasMode::Aliased);
            canvas[i]->draw_sprites(*batch, 0, batch->sprite_count(), *dots[i],
                                    Interpolation::Linear);
            ASSERT_TRUE(canvas[i]->end_draw());
            out[i] = canvas[i]->target()->read_back()->bytes;
        }
        for (std::size_t i = 0; i < out[0].size(); ++i)
            ASSERT_EQ(out[0][i], out[1][i])
                << "t " << show.t << " pixel " << (i / 4) % kWidth << "," << (i / 4) / kWidth;
        ++compared;
    }
    EXPECT_GT(compared, 30);
    EXPECT_GT(sprites.size(), 1000u);
}

}  // namespace
}  // namespace nivora
