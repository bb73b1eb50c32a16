// nivora-preview snow: simulates one monitor's snow for some seconds at 60 steps a
// second, with the given windows as places where snow can settle, and writes what the
// overlay shows. Without --background the PNG is the overlay itself (transparent where
// there is no snow); with it the overlay is composited over that colour, and the
// windows are sketched as slightly lighter panels so the snow on their edges makes
// sense to the eye.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "base/numeric.h"
#include "commands.h"
#include "paths.h"
#include "render/glow_dot.h"
#include "render/png.h"
#include "render/software/software_canvas.h"
#include "snow/field.h"
#include "snow/painter.h"
#include "snow/surfaces.h"

namespace nivora::preview {

namespace {

// "A<sep>B<sep>…" into exactly `n` integers.
bool parse_ints(std::string_view text, char sep, std::span<std::int32_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t cut = i + 1 < out.size() ? text.find(sep) : text.size();
        if (cut == std::string_view::npos) return false;
        if (!parse_number(text.substr(0, cut), out[i])) return false;
        text = cut < text.size() ? text.substr(cut + 1) : std::string_view{};
    }
    return true;
}

std::optional<std::uint32_t> parse_rgb(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + 1, text.data() + 7, v, 16);
    if (ec != std::errc() || p != text.data() + 7) return std::nullopt;
    return v;
}

struct SnowOptions {
    std::int32_t width = 1920, height = 1080;
    float scale = 1.0f;
    float seconds = 20.0f;
    std::uint64_t seed = 1;
    std::vector<WindowRect> windows;  // topmost first, work-area pixels
    std::optional<std::uint32_t> background;
    std::string out;
};

bool bad(const char* what) {
    std::fprintf(stderr, "snow: %s\n", what);
    return false;
}

bool read_options(const std::vector<std::string_view>& args, SnowOptions& o) {
    o.out = option(args, "--out");
    if (o.out.empty()) return bad("--out FILE is required");
    if (const std::string v = option(args, "--size"); !v.empty()) {
        std::int32_t wh[2];
        if (!parse_ints(v, 'x', wh) || wh[0] < 1 || wh[1] < 1 || wh[0] > 16384 || wh[1] > 16384)
            return bad("--size wants WIDTHxHEIGHT in pixels, at most 16384 each");
        o.width = wh[0];
        o.height = wh[1];
    }
    if (const std::string v = option(args, "--scale"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.scale) || !(o.scale >= 0.5f && o.scale <= 4.0f))
            return bad("--scale wants a number from 0.5 to 4");
    }
    if (const std::string v = option(args, "--seconds"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.seconds) ||
            !(o.seconds >= 0.0f && o.seconds <= 3600.0f))
            return bad("--seconds wants a number from 0 to 3600");
    }
    if (const std::string v = option(args, "--seed"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.seed)) return bad("--seed wants a whole number");
    }
    if (const std::string v = option(args, "--background"); !v.empty()) {
        o.background = parse_rgb(v);
        if (!o.background) return bad("--background wants #RRGGBB");
    }
    std::intptr_t handle = 0x10010;
    for (const std::string& w : options(args, "--window")) {
        std::int32_t r[4];
        if (!parse_ints(w, ',', r) || r[2] < 1 || r[3] < 1)
            return bad("--window wants LEFT,TOP,WIDTH,HEIGHT in work-area pixels");
        o.windows.push_back(WindowRect{handle, static_cast<double>(r[0]), static_cast<double>(r[1]),
                                       static_cast<double>(r[0]) + r[2],
                                       static_cast<double>(r[1]) + r[3]});
        handle += 0x10;
    }
    return true;
}

// Runs the field the way the main loop does for an uncovered monitor without a cursor:
// a window scan every 250 ms, then update and emphasis every 1/60 s.
SnowField simulate(const SnowOptions& o) {
    SnowField field =
        make_snow_field(static_cast<float>(o.width), static_cast<float>(o.height), o.scale, o.seed);
    set_intensity(field, kIntensityMedium);
    const RectI area{0, 0, o.width, o.height};
    const RectD area_d{0.0, 0.0, static_cast<double>(o.width), static_cast<double>(o.height)};
    const std::vector<SurfaceSpec> specs = compute_surfaces(o.windows, area, area);
    const std::int64_t steps = round_sat<std::int64_t>(o.seconds * 60.0f);
    for (std::int64_t i = 0; i < steps; ++i) {
        if (i % 15 == 0) sync_surfaces(field, specs);
        update(field, 1.0f, std::nullopt);
        update_emphasis(field, 1.0f, false, o.scale, PointD{}, area_d, o.windows);
    }
    return field;
}

// The overlay over a plain desktop colour with the windows sketched on it.
void composite(PixelBuffer& px, std::uint32_t rgb, const std::vector<WindowRect>& windows) {
    const float bg[3] = {static_cast<float>(rgb & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                         static_cast<float>((rgb >> 16) & 0xFF)};  // B, G, R
    const std::int32_t w = static_cast<std::int32_t>(px.size.width);
    const std::int32_t h = static_cast<std::int32_t>(px.size.height);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch;
        for (std::int32_t x = 0; x < w; ++x) {
            // Windows lower in the list are beneath; the first one containing the pixel shows.
            float lift = 0.0f;
            for (const WindowRect& win : windows) {
                if (x >= win.left && x < win.right && y >= win.top && y < win.bottom) {
                    lift = y < win.top + 2 ? 70.0f : 28.0f;
                    break;
                }
            }
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            const float keep = 1.0f - static_cast<float>(p[3]) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                const float under = std::fmin(bg[c] + lift, 255.0f);
                p[c] = static_cast<std::uint8_t>(
                    std::fmin(static_cast<float>(p[c]) + under * keep + 0.5f, 255.0f));
            }
            p[3] = 255;
        }
    }
}

}  // namespace

int snow(const std::vector<std::string_view>& args) {
    SnowOptions o;
    if (!read_options(args, o)) return 2;
    const SnowField field = simulate(o);

    auto canvas = create_software_canvas(
        {static_cast<std::uint32_t>(o.width), static_cast<std::uint32_t>(o.height)});
    GlowDotCache dots;
    SnowPainter painter;
    canvas->begin_draw();
    canvas->clear({0, 0, 0, 0});
    const Result<void> drawn = draw_snow(painter, *canvas, dots, field);
    const Result<void> ended = canvas->end_draw();
    if (!drawn || !ended) {
        std::fprintf(stderr, "snow: %s\n",
                     (!drawn ? drawn.error() : ended.error()).describe().c_str());
        return 1;
    }
    auto pixels = canvas->target()->read_back();
    if (!pixels) {
        std::fprintf(stderr, "snow: %s\n", pixels.error().describe().c_str());
        return 1;
    }
    if (o.background) composite(*pixels, *o.background, o.windows);
    if (auto r = write_png_file(o.out, *pixels); !r) {
        std::fprintf(stderr, "snow: %s\n", r.error().describe().c_str());
        return 1;
    }
    std::printf("%s: %zu flakes, %zu particles, %zu drifting edges\n", o.out.c_str(),
                field.flakes.size(), field.particles.size(), field.surfaces.size());
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

}  // namespace nivora::preview
