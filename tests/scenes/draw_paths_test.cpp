// Frost, fireworks and the wallpaper draw through the paths of the software canvas they
// were built for: a change to a painter's graph or placement that falls off a fast path
// fails here, not only in a benchmark.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "render/software/draw_paths.h"
#include "render/software/software_canvas.h"
#include "scenes/scene_list.h"

namespace nivora {
namespace {

using software::DrawPath;

std::string describe(const software::DrawPathTally& t) {
    std::string s;
    for (std::size_t p = 0; p < static_cast<std::size_t>(DrawPath::kCount); ++p) {
        const auto path = static_cast<DrawPath>(p);
        if (t[path] == 0) continue;
        s += std::string(software::draw_path_name(path)) + "=" + std::to_string(t[path]) + " ";
    }
    return s;
}

TEST(PainterDrawPaths, EachPainterDrawsThroughItsFastPaths) {
    struct Case {
        const char* scene;
        std::initializer_list<DrawPath> taken;  // each at least once
        std::initializer_list<DrawPath> never;  // the plain paths it must not fall to
    } cases[] = {
        // Frost's layers are effect graphs and bitmaps put down at whole pixels: byte
        // rows, masked byte runs, runs of content and streamed rows, never a plane.
        {"frost-030",
         {DrawPath::ImageBitmapBytes, DrawPath::ImageMaskedBytes, DrawPath::ImageRuns,
          DrawPath::ImageRows},
         {DrawPath::ImageGeneral, DrawPath::ImagePlaneSpans}},
        {"frost-100",
         {DrawPath::ImageBitmapBytes, DrawPath::ImageMaskedBytes, DrawPath::ImageRuns,
          DrawPath::ImageRows},
         {DrawPath::ImageGeneral, DrawPath::ImagePlaneSpans}},
        // Fireworks' dots are sprites of an atlas drawn over their content only; the
        // trails fade through a byte matrix and come back byte for byte.
        {"fireworks-burst",
         {DrawPath::SpriteContent, DrawPath::ImageBitmapBytes, DrawPath::ImageByteMatrix,
          DrawPath::ImageRows},
         {DrawPath::SpriteWhole, DrawPath::ImageGeneral, DrawPath::ImagePlaneSpans,
          DrawPath::BitmapGeneral}},
        {"fireworks-finale",
         {DrawPath::SpriteContent, DrawPath::ImageBitmapBytes, DrawPath::ImageByteMatrix,
          DrawPath::ImageRows},
         {DrawPath::SpriteWhole, DrawPath::ImageGeneral, DrawPath::ImagePlaneSpans,
          DrawPath::BitmapGeneral}},
        // Snow's glow dots land on whole pixels of a cleared overlay: mostly written
        // straight as bytes, texel for pixel where they meet something drawn before.
        {"snow", {DrawPath::BitmapOntoTransparent}, {DrawPath::BitmapGeneral}},
        // The wallpaper puts its kept pictures back texel for pixel and its scaled
        // layers onto whole pixels; only what moves freely (the sleigh) is rasterised.
        {"wallpaper-sleigh",
         {DrawPath::BitmapTexelAligned, DrawPath::BitmapWholePixelRows, DrawPath::ImageRuns},
         {DrawPath::ImagePlaneSpans, DrawPath::BitmapWholePixelSpans}},
    };
    for (const Case& c : cases) {
        const Scene* scene = nullptr;
        for (const Scene& s : scene_list())
            if (s.name == c.scene) scene = &s;
        ASSERT_NE(scene, nullptr) << c.scene;
        auto canvas = create_software_canvas(scene->size);
        ASSERT_TRUE(scene->draw(*canvas)) << c.scene;
        const software::DrawPathTally* tally = software_draw_paths(*canvas);
        ASSERT_NE(tally, nullptr);
        const std::string seen = describe(*tally);
        for (DrawPath p : c.taken)
            EXPECT_GT((*tally)[p], 0u) << c.scene << " no longer takes "
                                       << software::draw_path_name(p) << "; it took " << seen;
        for (DrawPath p : c.never)
            EXPECT_EQ((*tally)[p], 0u)
                << c.scene << " fell to " << software::draw_path_name(p) << "; it took " << seen;
    }
}

}  // namespace
}  // namespace nivora
