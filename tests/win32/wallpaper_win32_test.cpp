// The live wallpaper's Windows pieces that run under Wine on their own: decoding the
// embedded pictures with WIC (it must agree with the portable decoder) and looking for
// the desktop layer where there is none.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include "render/image_codec.h"
#include "wallpaper/photoscene.h"
#include "win32/wallpaper_win32.h"

namespace nivora {
namespace {

struct ComScope {
    ComScope() { ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    ~ComScope() {
        if (ok) CoUninitialize();
    }
    bool ok = false;
};

TEST(WallpaperWic, DecodesTheEmbeddedPicturesLikeThePortableDecoder) {
    ComScope com;
    const SceneAssets a = embedded_scene_assets();
    struct Case {
        const char* name;
        std::span<const std::uint8_t> bytes;
        bool grey;
        int tolerance;  // JPEG decoders may round their colour conversion differently
    } cases[] = {
        {"photo", a.photo, false, 6}, {"lights", a.lights, true, 0}, {"water", a.water, true, 0}};
    for (const Case& c : cases) {
        auto wic = decode_image_wic(c.bytes, c.grey);
        ASSERT_TRUE(wic.has_value()) << c.name << ": " << wic.error().describe();
        auto stb = decode_image(c.bytes, c.grey);
        ASSERT_TRUE(stb.has_value()) << c.name;
        EXPECT_EQ(wic->size.width, stb->size.width) << c.name;
        EXPECT_EQ(wic->size.height, stb->size.height) << c.name;
        EXPECT_EQ(wic->channels, c.grey ? 1u : 4u) << c.name;
        ASSERT_EQ(wic->pixels.size(), stb->pixels.size()) << c.name;
        int worst = 0;
        for (std::size_t i = 0; i < wic->pixels.size(); i += 997)
            worst = std::max(worst, std::abs(int(wic->pixels[i]) - int(stb->pixels[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
    const std::uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0, 1, 2};
    EXPECT_FALSE(decode_image_wic(junk, false).has_value());
    EXPECT_FALSE(decode_image_wic({}, true).has_value());
}

TEST(WallpaperLayer, NoShellNoLayer) {
    // Wine runs no desktop shell: there is no "Progman" window to ask.
    if (FindWindowW(L"Progman", nullptr)) GTEST_SKIP() << "a shell is running";
    EXPECT_EQ(find_wallpaper_layer(), nullptr);
}

}  // namespace
}  // namespace nivora
