// PNG snapshots decoded again give the straight colours of the premultiplied pixels;
// malformed buffers and paths are refused. Path geometries reject malformed outlines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/image_codec.h"
#include "render/png.h"
#include "test_surface.h"

namespace nivora {
namespace {

using testing::Surface;

// ---- PNG -------------------------------------------------------------------------

struct PngCase {
    // Label printed with any failing channel so the broken case can be found.
    const char* name;
    std::uint8_t bgra[4];  // premultiplied
    std::uint8_t rgba[4];  // straight, as decoded
};

// Each straight channel is the premultiplied one times 255 over alpha, rounded and capped at 255.
// For example, the half-alpha case has B=64, G=32, R=0, A=128, giving G = 32·255/128 = 63.75 → 64
// and B = 64·255/128 = 127.5 → 128. The saturating case has B=200 over A=100, which gives 510 and
// is capped to 255.
const PngCase kPngCases[] = {
    {"opaque keeps its channels in RGB order", {10, 20, 30, 255}, {30, 20, 10, 255}},
    {"half alpha is divided out, rounding to nearest", {64, 32, 0, 128}, {0, 64, 128, 128}},
    {"low alpha", {1, 2, 3, 4}, {191, 128, 64, 4}},
    {"alpha one", {1, 0, 1, 1}, {255, 0, 255, 1}},
    {"transparent drops its colour", {50, 60, 70, 0}, {0, 0, 0, 0}},
    {"colour above alpha saturates", {200, 100, 0, 100}, {0, 255, 255, 100}},
    {"white", {255, 255, 255, 255}, {255, 255, 255, 255}},
};

TEST(Png, RoundTripGivesStraightColors) {
    // All cases in one 3-row image, each row padded, so that row order, pitch and
    // channel order are all exercised.
    constexpr std::uint32_t w = std::size(kPngCases), h = 3, pitch = w * 4 + 12;
    // Filling with 0xEE leaves non-zero bytes in the 12 padding bytes of each row. An encoder that
    // read padding as pixels would then show wrong colours.
    PixelBuffer buf{{w, h}, PixelFormat::Bgra8, pitch, std::vector<std::uint8_t>(pitch * h, 0xEE)};
    // Index (x + y) % w shifts the cases by one column per row, so swapped or repeated rows decode
    // to the wrong case.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                buf.bytes[y * pitch + x * 4 + c] = kPngCases[(x + y) % w].bgra[c];
    auto png = encode_png(buf);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    // The PNG bytes go through the general image decoder, the same path any loaded picture takes.
    auto img = decode_image(*png);
    ASSERT_TRUE(img.has_value()) << img.error().message;
    ASSERT_EQ(img->size.width, w);
    ASSERT_EQ(img->size.height, h);
    ASSERT_EQ(img->channels, 4u);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Uses the same rotated index as the writing loop, so each pixel is checked against
            // the case written there.
            const PngCase& k = kPngCases[(x + y) % w];
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(img->pixels[(y * w + x) * 4 + c], k.rgba[c])
                    << k.name << " at (" << x << ", " << y << ") channel "
                    << "rgba"[c];
        }
}

TEST(Png, CanvasSnapshotDecodesToTheDrawnColor) {
    Surface s({4, 2}, PixelFormat::Bgra8);
    s.canvas->begin_draw();
    s.canvas->clear({0, 0, 0, 0});
    // The brush colour is straight; the canvas stores it premultiplied. The PNG then divides alpha
    // out again, giving roughly {255, 128, 0, 128} within a rounding step.
    s.canvas->fill_rectangle({0, 0, 2, 2}, Brush::solid({1.0f, 0.5f, 0.0f, 0.5f}));
    ASSERT_TRUE(s.canvas->end_draw().has_value());
    auto png = encode_png(*s.bitmap->read_back());
    ASSERT_TRUE(png.has_value());
    auto img = *decode_image(*png);
    // Pixel 0 lies inside the filled rectangle. Pixel 3 of the first row lies outside it and keeps
    // the transparent clear, so all four of its channels are 0.
    const std::uint8_t painted[4] = {255, 128, 0, 128};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(img.pixels[c], painted[c], 1) << "painted, channel " << c;
        EXPECT_EQ(img.pixels[3 * 4 + c], 0) << "untouched, channel " << c;
    }
}

TEST(Png, DecodingRefusesChunksBeyondTheData) {
    // The reader would size its buffer from an announced length before reading the
    // data; a damaged length or a cut file is refused before it gets there.
    const PixelBuffer px{{3, 2}, PixelFormat::Bgra8, 12, std::vector<std::uint8_t>(24, 200)};
    const std::vector<std::uint8_t> png = *encode_png(px);
    ASSERT_TRUE(decode_image(png));
    // PNG chunks are a 4-byte big-endian length then a 4-byte type, after the 8-byte signature. So
    // `idat` ends up at the first byte of the IDAT length field.
    std::size_t idat = 0;
    for (std::size_t i = 8; i + 8 <= png.size(); ++i)
        if (std::string(png.begin() + i + 4, png.begin() + i + 8) == "IDAT") {
            idat = i;
            break;
        }
    // Zero would mean the search failed, since no chunk can start inside the signature.
    ASSERT_NE(idat, 0u);

    auto huge_length = png;
    huge_length[idat] = 0x7F;  // about 2 GB of compressed data announced
    auto one_too_long = png;
    // The last byte of the big-endian length is its lowest, so this announces exactly one byte
    // more than the chunk holds.
    ++one_too_long[idat + 3];
    auto without_end = png;
    // The end chunk has no data, so its length, type and CRC make 12 bytes; this removes it whole.
    without_end.resize(png.size() - 12);
    auto end_cut = png;
    // Drops the last byte of the end chunk's CRC.
    end_cut.pop_back();
    for (const auto& [name, bytes] :
         {std::pair{"huge length", huge_length}, std::pair{"one byte too long", one_too_long},
          std::pair{"no end chunk", without_end}, std::pair{"end chunk cut", end_cut}}) {
        const auto image = decode_image(bytes);
        ASSERT_FALSE(image) << name;
        EXPECT_EQ(image.error().message, "decode_image: PNG chunk beyond the end of the data")
            << name;
    }
}

TEST(Png, RefusesMalformedBuffers) {
    const PixelBuffer good{{2, 2}, PixelFormat::Bgra8, 8, std::vector<std::uint8_t>(16, 255)};
    ASSERT_TRUE(encode_png(good).has_value());
    struct Case {
        const char* name;
        PixelBuffer buffer;
    };
    PixelBuffer a8 = good;
    a8.format = PixelFormat::A8;
    PixelBuffer empty = good;
    // A zero width with a non-zero height is enough to count as empty.
    empty.size = {0, 2};
    PixelBuffer narrow_pitch = good;
    // Two Bgra8 pixels need 8 bytes a row, so a pitch of 4 would overlap the rows.
    narrow_pitch.pitch = 4;
    PixelBuffer short_bytes = good;
    // Two rows of 8 bytes need 16; one byte short must be refused.
    short_bytes.bytes.resize(15);
    PixelBuffer short_padded = good;
    short_padded.pitch = 12;  // two rows of 12 need 12 + 8 bytes
    short_padded.bytes.resize(19);
    const Case cases[] = {{"not bgra8", a8},
                          {"no width", empty},
                          {"pitch below the row", narrow_pitch},
                          {"bytes missing", short_bytes},
                          {"last row cut short", short_padded}};
    for (const Case& k : cases) EXPECT_FALSE(encode_png(k.buffer).has_value()) << k.name;
    // 20 bytes is the first row's full pitch of 12 plus the 8 bytes of pixels in the last row.
    short_padded.bytes.resize(20);
    EXPECT_TRUE(encode_png(short_padded).has_value()) << "the last row needs no padding";
}

TEST(Png, WritesTheEncodedBytesToTheFile) {
    const PixelBuffer px{{1, 1}, PixelFormat::Bgra8, 4, {0, 0, 128, 128}};
    // The working directory of the test is its build folder, unique to this build.
    const auto dir = std::filesystem::current_path() / "png-test-output";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "snap.png").string();
    ASSERT_TRUE(write_png_file(path, px).has_value());
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, *encode_png(px));
    // The parent folder `missing` is never created, so opening the file fails and an error is
    // returned.
    EXPECT_FALSE(write_png_file((dir / "missing" / "snap.png").string(), px).has_value());
    // A default buffer cannot be encoded. The check after it expects the failure to happen before
    // any file is created.
    EXPECT_FALSE(write_png_file((dir / "bad.png").string(), PixelBuffer{}).has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.png")) << "nothing written on failure";
    std::filesystem::remove_all(dir);
}

// ---- path geometries --------------------------------------------------------------

struct PathCase {
    const char* name;
    // Replays a sequence of PathData calls. `valid` says whether create_path_geometry must accept
    // the result.
    void (*build)(PathData&);
    bool valid;
};

// PathData records even out-of-order calls. Only create_path_geometry judges the sequence, so each
// invalid case must reach it and be refused there.
const PathCase kPathCases[] = {
    {"empty", [](PathData&) {}, true},
    {"closed triangle",
     [](PathData& p) {
         p.begin_figure({1, 1});
         p.add_line({5, 1});
         p.add_line({1, 5});
         p.end_figure();
     },
     true},
    {"two figures with a curve",
     [](PathData& p) {
         p.begin_figure({0, 0});
         p.add_quadratic_bezier({2, 4}, {4, 0});
         p.end_figure(FigureEnd::Open);
         p.begin_figure({5, 5}, FigureBegin::Hollow);
         p.add_line({6, 6});
         p.end_figure();
     },
     true},
    {"figure without segments",
     [](PathData& p) {
         p.begin_figure({2, 2});
         p.end_figure();
     },
     true},
    {"line before begin_figure",
     [](PathData& p) {
         p.add_line({1, 1});
     },
     false},
    {"curve before begin_figure",
     [](PathData& p) {
         p.add_quadratic_bezier({1, 1}, {2, 0});
     },
     false},
    {"figure never ended",
     [](PathData& p) {
         p.begin_figure({1, 1});
         p.add_line({5, 1});
         p.add_line({1, 5});
     },
     false},
    {"figure begun inside a figure",
     [](PathData& p) {
         p.begin_figure({1, 1});
         p.add_line({5, 1});
         p.begin_figure({2, 2});
         p.add_line({3, 3});
         p.end_figure();
     },
     false},
    {"end without a figure", [](PathData& p) { p.end_figure(); }, false},
    {"line after the figure ended",
     [](PathData& p) {
         p.begin_figure({1, 1});
         p.add_line({5, 1});
         p.end_figure();
         p.add_line({1, 5});
     },
     false},
};

TEST(PathGeometry, MalformedOutlinesAreRefused) {
    auto canvas = create_software_canvas({8, 8});
    for (const PathCase& k : kPathCases) {
        PathData path;
        k.build(path);
        auto g = canvas->create_path_geometry(path);
        EXPECT_EQ(g.has_value(), k.valid) << k.name;
        // Refused outlines yield no geometry, so there is nothing to draw.
        if (!g) continue;
        // Valid geometries, even empty ones, draw without reporting anything.
        canvas->begin_draw();
        // Fill and stroke run inside one begin/end pair. The end_draw result shows whether either
        // of them reported a failure.
        canvas->fill_geometry(**g, Brush::solid({1, 1, 1, 1}));
        canvas->draw_geometry(**g, Brush::solid({1, 1, 1, 1}), 1.0f);
        EXPECT_TRUE(canvas->end_draw().has_value()) << k.name;
    }
}

// A fully covered pixel adds 1. The sum is therefore the area inked, in pixels, including partly
// covered edge pixels.
float total_alpha(const Surface& s) {
    float sum = 0.0f;
    for (int y = 0; y < static_cast<int>(s.size.height); ++y)
        for (int x = 0; x < static_cast<int>(s.size.width); ++x) sum += s.alpha(x, y);
    return sum;
}

TEST(PathGeometry, FigureKindsDecideWhatIsFilledAndStroked) {
    struct Case {
        const char* name;
        FigureBegin begin;
        FigureEnd end;
        bool stroke;
        float expected_ink;  // total alpha in pixels
    };
    // A 4 × 4 square; filled at whole pixels, stroked with width 1 along pixel centres so
    // that the strokes cover whole pixels (and mitred corners whole pixels too).
    const Case cases[] = {
        {"filled, closed", FigureBegin::Filled, FigureEnd::Closed, false, 16.0f},
        {"filled, open: filling closes it", FigureBegin::Filled, FigureEnd::Open, false, 16.0f},
        {"hollow is never filled", FigureBegin::Hollow, FigureEnd::Closed, false, 0.0f},
        {"closed stroke: four sides", FigureBegin::Filled, FigureEnd::Closed, true, 16.0f},
        // Flat caps: the open end at the start covers half a pixel column.
        {"open stroke: three sides", FigureBegin::Hollow, FigureEnd::Open, true, 12.0f},
    };
    for (const Case& k : cases) {
        Surface s({8, 8}, PixelFormat::Float);
        // A stroke of width 1 centred at 2.5 spans 2..3, covering whole pixels. Fills start at 2
        // so the square's edges fall on pixel boundaries.
        const float o = k.stroke ? 2.5f : 2.0f;
        PathData p;
        p.begin_figure({o, o}, k.begin);
        p.add_line({o + 4, o});
        p.add_line({o + 4, o + 4});
        p.add_line({o, o + 4});
        // The open case leaves out the left side. The ring of 16 pixels loses the 3 whole left
        // pixels and half of each of the two left corners, giving 12.
        p.end_figure(k.end);
        auto g = *s.canvas->create_path_geometry(p);
        s.canvas->begin_draw();
        if (k.stroke)
            s.canvas->draw_geometry(*g, Brush::solid({1, 1, 1, 1}), 1.0f);
        else
            s.canvas->fill_geometry(*g, Brush::solid({1, 1, 1, 1}));
        ASSERT_TRUE(s.canvas->end_draw().has_value());
        // The 0.05 margin allows for float rounding in the coverage. A whole pixel too many or too
        // few still fails.
        EXPECT_NEAR(total_alpha(s), k.expected_ink, 0.05f) << k.name;
    }
}

}  // namespace
}  // namespace nivora
