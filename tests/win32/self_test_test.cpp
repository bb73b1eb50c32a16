// The self-test's command line, and the sprite colours the Direct2D batch is handed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/software/software_canvas.h"
#include "win32/com_ptr.h"
#include "win32/d2d_canvas.h"
#include "win32/self_test.h"

namespace nivora {
namespace {

// parse_self_test_arguments returns nothing when --self-test is not the first argument, as the
// {out, --self-test} row shows. Otherwise it returns either a request with a folder and a warp
// flag, or an error message.
TEST(SelfTestArguments, FolderAndWarpOrAClearMessage) {
    struct Case {
        std::vector<std::wstring> args;
        bool self_test;
        std::wstring folder;
        bool warp;
        const char* error;  // part of the message; null when the request is good
    };
    // The rows show that --warp may come before or after the folder, and that the folder may hold
    // spaces and non-ASCII letters. A missing folder, a second folder or an unknown option each
    // give an error.
    const Case cases[] = {
        {{}, false, L"", false, nullptr},
        {{L"--after-update"}, false, L"", false, nullptr},
        {{L"out", L"--self-test"}, false, L"", false, nullptr},
        {{L"--self-test", L"out"}, true, L"out", false, nullptr},
        {{L"--self-test", L"C:\\check me\\\u0441\u043d\u0435\u0433"},
         true,
         L"C:\\check me\\\u0441\u043d\u0435\u0433",
         false,
         nullptr},
        {{L"--self-test", L"out", L"--warp"}, true, L"out", true, nullptr},
        {{L"--self-test", L"--warp", L"out"}, true, L"out", true, nullptr},
        {{L"--self-test"}, true, L"", false, "name the folder"},
        {{L"--self-test", L"--warp"}, true, L"", false, "name the folder"},
        {{L"--self-test", L"a", L"b"}, true, L"", false, "one folder only"},
        {{L"--self-test", L"out", L"--fast"}, true, L"", false, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_self_test_arguments(c.args);
        // The argument count identifies the failing row.
        ASSERT_EQ(parsed.has_value(), c.self_test) << c.args.size();
        // Rows that are not self-test requests have nothing more to check.
        if (!parsed) continue;
        if (c.error) {
            EXPECT_FALSE(parsed->request.has_value());
            EXPECT_NE(parsed->error.find(c.error), std::string::npos) << parsed->error;
            // Every error carries the usage line as well as its specific message.
            EXPECT_NE(parsed->error.find("usage: nivora.exe --self-test FOLDER [--warp]"),
                      std::string::npos);
        } else {
            ASSERT_TRUE(parsed->request.has_value()) << parsed->error;
            EXPECT_EQ(parsed->request->folder, c.folder);
            EXPECT_EQ(parsed->request->warp, c.warp);
            EXPECT_TRUE(parsed->error.empty());
        }
    }
}

TEST(SpriteTint, StraightColorsArePremultipliedForTheBatch) {
    struct Case {
        Color straight;
        D2D1_COLOR_F handed;
    };
    // sprite_tint multiplies r, g and b by alpha and keeps alpha. So (1, 0.68, 0.28) at 0.5
    // becomes (0.5, 0.34, 0.14, 0.5), and alpha 0 zeroes every channel.
    const Case cases[] = {
        {{1, 1, 1, 1}, {1, 1, 1, 1}},
        {{1, 1, 1, 0.3f}, {0.3f, 0.3f, 0.3f, 0.3f}},
        {{1.0f, 0.68f, 0.28f, 0.5f}, {0.5f, 0.34f, 0.14f, 0.5f}},
        {{0.2f, 0.4f, 0.8f, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const D2D1_COLOR_F got = sprite_tint(c.straight);
        EXPECT_FLOAT_EQ(got.r, c.handed.r);
        EXPECT_FLOAT_EQ(got.g, c.handed.g);
        EXPECT_FLOAT_EQ(got.b, c.handed.b);
        EXPECT_FLOAT_EQ(got.a, c.handed.a);
    }
}

// Whether this system's Direct2D batches sprites natively (ID2D1DeviceContext3).
bool system_has_native_sprite_batches() {
    // Builds a Direct3D device, then a Direct2D 1.1 factory and a device context on it. A failure
    // at any step counts as no native batches.
    auto device = create_d3d_device();
    if (!device) return false;
    Com<IDXGIDevice> dxgi = device->query<IDXGIDevice>(IID_IDXGIDevice);
    Com<ID2D1Factory1> factory;
    D2D1_FACTORY_OPTIONS options{};
    if (!dxgi || FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory1,
                                          &options, factory.put_void())))
        return false;
    Com<ID2D1Device> d2d;
    Com<ID2D1DeviceContext> context;
    if (FAILED(factory->CreateDevice(dxgi.get(), d2d.put())) ||
        FAILED(d2d->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context.put())))
        return false;
    return has_native_sprite_batches(context.get());
}

// A faded sprite of a white texel is white at the sprite's alpha on Direct2D as in
// software, natively batched or drawn one by one.
TEST(SpriteTint, FadedSpritesMatchTheSoftwareCanvas) {
    // Three 4 × 4 sprites side by side take 12 of the 16 columns.
    constexpr SizeU size{16, 4};
    auto d2d = create_d2d_offscreen_canvas(size);
    ASSERT_TRUE(d2d.has_value()) << d2d.error().describe();
    auto software = create_software_canvas(size);
    // A 4 × 4 texture of white BGRA texels, with a stride of 16 bytes.
    std::vector<std::uint8_t> white(4 * 4 * 4, 255);
    const bool native = system_has_native_sprite_batches();
    // The same bitmap, batch and drawing are made on each canvas in turn, so their results can be
    // held to the same numbers.
    for (Canvas* canvas : {d2d->get(), software.get()}) {
        auto bitmap = canvas->create_bitmap({4, 4}, PixelFormat::Bgra8, {}, white.data(), 16);
        ASSERT_TRUE(bitmap.has_value());
        auto batch = canvas->create_sprite_batch();
        ASSERT_TRUE(batch.has_value());
        const Sprite sprites[] = {
            {{0, 0, 4, 4}, {0, 0, 4, 4}, {1, 1, 1, 0.3f}, Matrix3x2::identity()},
            {{4, 0, 8, 4}, {0, 0, 4, 4}, {1.0f, 0.5f, 0.2f, 0.4f}, Matrix3x2::identity()},
            {{8, 0, 12, 4}, {0, 0, 4, 4}, {1, 1, 1, 1}, Matrix3x2::identity()},
        };
        (*batch)->add_sprites(sprites);
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        canvas->set_antialias_mode(AntialiasMode::Aliased);
        // Nearest sampling keeps the white texels exact right up to the sprite edges.
        canvas->draw_sprites(**batch, 0, 3, **bitmap, Interpolation::Nearest);
        ASSERT_TRUE(canvas->end_draw().has_value());
        auto px = canvas->target()->read_back();
        ASSERT_TRUE(px.has_value());
        // Reads channel c of pixel x in the second row, indexing as if rows were 4 × width bytes
        // apart.
        auto at = [&](std::uint32_t x, int c) {
            return static_cast<int>(px->bytes[(size.width + x) * 4 + c]);
        };
        // BGRA: white at 0.3; (1, 0.5, 0.2) at 0.4; white at 1.
        const int want[3][4] = {{77, 77, 77, 77}, {20, 51, 102, 102}, {255, 255, 255, 255}};
        // Wine's Direct2D has no sprite batches and draws nothing for FillOpacityMask,
        // which tints a sprite drawn one by one: there only the white ones are held to
        // it (the self-test's probe reports the missing tint).
        const bool tints = canvas == software.get() || native;
        // Pixel 4s + 1 lies inside sprite s. Sprite 1, the only coloured one, is skipped when
        // tints is false.
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < 4 && (s != 1 || tints); ++c)
                EXPECT_NEAR(at(static_cast<std::uint32_t>(4 * s + 1), c), want[s][c], 1)
                    << (canvas == software.get() ? "software" : "Direct2D") << " sprite " << s
                    << " channel " << c;
    }
}

}  // namespace
}  // namespace nivora
