// nivora-preview frost: grows the frost of one display to a chosen progress the way the
// main loop does (60 steps a second, "Freeze now" speed, the painter prepared every
// frame), optionally wipes paths across the frozen glass with the pointer and lets the
// drops run, and writes what the frost overlay shows. Without --background the PNG is
// the overlay itself; with it the overlay is composited over that colour.
//
// For looking into the painter's partial redraw (and for pictures in a bug report):
// --show-stale prints the parts of the picture each frame redrew and outlines those of
// the last frame that redrew any; --no-partial has the painter redraw its kept images
// whole, as on a canvas that does not redraw in parts, which must give the same picture.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

#include "commands.h"
#include "frost/frost.h"
#include "frost/frostdraw.h"
#include "frost/frostgen.h"
#include "paths.h"
#include "render/forwarding_canvas.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

namespace nivora::preview {
namespace {

constexpr float kFreezeNowRate = 0.125f;

bool parse_floats(std::string_view text, char sep, std::span<float> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t cut = i + 1 < out.size() ? text.find(sep) : text.size();
        if (cut == std::string_view::npos) return false;
        if (!parse_number(text.substr(0, cut), out[i]) || !std::isfinite(out[i])) return false;
        text = cut < text.size() ? text.substr(cut + 1) : std::string_view{};
    }
    return true;
}

struct FrostOptions {
    std::uint32_t width = 1920, height = 1080;
    float scale = 1.0f;
    float progress = 1.0f;
    std::uint64_t seed = 0x10A2B;
    std::vector<std::array<float, 4>> wipes;  // x0, y0, x1, y1 in overlay pixels
    float after = 1.0f;                       // seconds the drops run after the wipes
    std::optional<std::uint32_t> background;
    bool show_stale = false;
    bool whole_redraw = false;
    std::string out;
};

// The software canvas taken as one that does not redraw kept pictures in parts.
class WholeRedrawCanvas final : public ForwardingCanvas {
  public:
    using ForwardingCanvas::ForwardingCanvas;
    bool prefers_partial_redraw() const override { return false; }
};

// Outlines of the rectangles, a pixel wide inside their edges, in a colour no frost has.
void outline(Canvas& canvas, const std::vector<RectF>& rects) {
    const Brush ink = Brush::solid(Color{1.0f, 0.0f, 1.0f, 1.0f});
    for (const RectF& r : rects) {
        canvas.fill_rectangle(RectF{r.left, r.top, r.right, r.top + 1.0f}, ink);
        canvas.fill_rectangle(RectF{r.left, r.bottom - 1.0f, r.right, r.bottom}, ink);
        canvas.fill_rectangle(RectF{r.left, r.top, r.left + 1.0f, r.bottom}, ink);
        canvas.fill_rectangle(RectF{r.right - 1.0f, r.top, r.right, r.bottom}, ink);
    }
}

// One line per frame that redrew any of the picture: its parts and their area.
void print_stale(int frame, const std::vector<RectF>& rects) {
    double area = 0.0;
    for (const RectF& r : rects) area += static_cast<double>(r.width()) * r.height();
    std::printf("frame %d: %zu parts, %.0f pixels:", frame, rects.size(), area);
    for (const RectF& r : rects)
        std::printf(" %g,%g,%g,%g", static_cast<double>(r.left), static_cast<double>(r.top),
                    static_cast<double>(r.right), static_cast<double>(r.bottom));
    std::printf("\n");
}

bool bad(const char* what) {
    std::fprintf(stderr, "frost: %s\n", what);
    return false;
}

bool read_options(const std::vector<std::string_view>& args, FrostOptions& o) {
    o.out = option(args, "--out");
    if (o.out.empty()) return bad("--out FILE is required");
    if (const std::string v = option(args, "--size"); !v.empty()) {
        float wh[2];
        if (!parse_floats(v, 'x', wh) || wh[0] < 16 || wh[1] < 16 || wh[0] > 8192 || wh[1] > 8192 ||
            wh[0] != std::floor(wh[0]) || wh[1] != std::floor(wh[1]))
            return bad("--size wants WIDTHxHEIGHT in pixels, 16 to 8192 each");
        o.width = static_cast<std::uint32_t>(wh[0]);
        o.height = static_cast<std::uint32_t>(wh[1]);
    }
    if (const std::string v = option(args, "--scale"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.scale) || !(o.scale >= 0.5f && o.scale <= 4.0f))
            return bad("--scale wants a number from 0.5 to 4");
    }
    if (const std::string v = option(args, "--progress"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.progress) ||
            !(o.progress > 0.0f && o.progress <= 1.0f))
            return bad("--progress wants a number above 0, at most 1");
    }
    if (const std::string v = option(args, "--seed"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.seed)) return bad("--seed wants a whole number");
    }
    if (const std::string v = option(args, "--after"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.after) || !(o.after >= 0.0f && o.after <= 60.0f))
            return bad("--after wants seconds from 0 to 60");
    }
    if (const std::string v = option(args, "--background"); !v.empty()) {
        std::uint32_t rgb = 0;
        auto [p, ec] =
            std::from_chars(v.data() + (v.empty() ? 0 : 1), v.data() + v.size(), rgb, 16);
        if (v.size() != 7 || v[0] != '#' || ec != std::errc() || p != v.data() + v.size())
            return bad("--background wants #RRGGBB");
        o.background = rgb;
    }
    o.show_stale = flag(args, "--show-stale");
    o.whole_redraw = flag(args, "--no-partial");
    for (const std::string& w : options(args, "--wipe")) {
        std::array<float, 4> line{};
        if (!parse_floats(w, ',', line)) return bad("--wipe wants X0,Y0,X1,Y1 in overlay pixels");
        o.wipes.push_back(line);
    }
    return true;
}

// The overlay over a plain desktop colour, a little lighter towards the top as a
// wallpaper sky would be, so that both the white crystals and the haze show.
void composite(PixelBuffer& px, std::uint32_t rgb) {
    const float bg[3] = {static_cast<float>(rgb & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                         static_cast<float>((rgb >> 16) & 0xFF)};  // B, G, R
    const auto h = static_cast<float>(px.size.height);
    for (std::uint32_t y = 0; y < px.size.height; ++y) {
        std::uint8_t* row = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch;
        const float lift = 1.25f - 0.45f * static_cast<float>(y) / h;
        for (std::uint32_t x = 0; x < px.size.width; ++x) {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            const float keep = 1.0f - static_cast<float>(p[3]) / 255.0f;
            for (int c = 0; c < 3; ++c) {
                const float under = std::fmin(bg[c] * lift, 255.0f);
                p[c] = static_cast<std::uint8_t>(
                    std::fmin(static_cast<float>(p[c]) + under * keep + 0.5f, 255.0f));
            }
            p[3] = 255;
        }
    }
}

int failed(const Error& e) {
    std::fprintf(stderr, "frost: %s\n", e.describe().c_str());
    return 1;
}

}  // namespace

int frost(const std::vector<std::string_view>& args) {
    FrostOptions o;
    if (!read_options(args, o)) return 2;
    std::unique_ptr<Canvas> canvas = create_software_canvas({o.width, o.height});
    if (o.whole_redraw) canvas = std::make_unique<WholeRedrawCanvas>(std::move(canvas));
    FrostState state = new_frost_state(o.width, o.height, o.scale, o.seed);
    // The pattern is generated here and now: a picture must not depend on a thread.
    auto made = FrostPainter::create(*canvas, {o.width, o.height}, state, o.scale, o.seed ^ 0x5EED,
                                     {}, [](float w, float h, std::uint64_t seed) {
                                         return FrostGenerator::ready(generate_frost(w, h, seed));
                                     });
    if (!made) return failed(made.error());
    FrostPainter& painter = **made;

    // Growth at "Freeze now" speed, held at the chosen progress.
    freeze(state, kFreezeNowRate);
    int frames = 0;
    std::vector<RectF> last_redrawn;
    auto frame = [&](std::optional<FrostPoint> cursor) -> Result<> {
        step(state, 1.0f, cursor);
        if (state.progress > o.progress) state.progress = o.progress;
        Result<> prepared = painter.prepare(state, *canvas);
        if (o.show_stale && !painter.redrawn().empty()) {
            print_stale(frames, painter.redrawn());
            last_redrawn = painter.redrawn();
        }
        ++frames;
        return prepared;
    };
    while (state.progress < o.progress && frames < 100000) {
        if (auto r = frame(std::nullopt); !r) return failed(r.error());
    }
    // A full-grown picture settles; a growing one is shown as it is at that moment.
    for (int i = 0; o.progress >= 1.0f && !painter.is_complete() && i < 100; ++i) {
        if (auto r = frame(std::nullopt); !r) return failed(r.error());
    }
    // The pointer wipes at a brisk hand's pace, 24 pixels a frame.
    for (const auto& w : o.wipes) {
        const float len = std::hypot(w[2] - w[0], w[3] - w[1]);
        const int n = std::max(1, static_cast<int>(std::ceil(len / 24.0f)));
        for (int i = 0; i <= n; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(n);
            if (auto r = frame(FrostPoint{w[0] + (w[2] - w[0]) * f, w[1] + (w[3] - w[1]) * f}); !r)
                return failed(r.error());
        }
        if (auto r = frame(std::nullopt); !r) return failed(r.error());
    }
    if (!o.wipes.empty()) {
        for (int i = 0; i < static_cast<int>(o.after * 60.0f); ++i) {
            if (auto r = frame(std::nullopt); !r) return failed(r.error());
        }
    }

    canvas->begin_draw();
    canvas->clear({0, 0, 0, 0});
    const Result<> drawn = painter.draw(state, *canvas);
    if (o.show_stale) outline(*canvas, last_redrawn);
    const Result<> ended = canvas->end_draw();
    if (!drawn) return failed(drawn.error());
    if (!ended) return failed(ended.error());
    auto pixels = canvas->target()->read_back();
    if (!pixels) return failed(pixels.error());
    if (o.background) composite(*pixels, *o.background);
    if (auto r = write_png_file(o.out, *pixels); !r) return failed(r.error());
    std::printf("%s: %zu segments, progress %.2f, %zu drops, %s\n", o.out.c_str(),
                painter.segments().size(), static_cast<double>(state.progress), state.drops.size(),
                painter.is_complete() ? "complete" : "growing");
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

namespace {
const Registration frost_command{
    {"frost",
     "--out FILE [--size WxH] [--scale S] [--progress P] [--seed N] [--wipe X0,Y0,X1,Y1]... "
     "[--after SECONDS] [--background #RRGGBB] [--show-stale] [--no-partial]\n"
     "      the frost overlay of one display grown to progress P (0 < P <= 1) at 'Freeze "
     "now' speed, with pointer wipes and the drops they leave;\n"
     "      --show-stale prints the parts of the picture each frame redrew and outlines "
     "those of the last frame that redrew any,\n"
     "      --no-partial redraws the kept pictures whole every time (the same picture, "
     "slower)",
     frost}};
}  // namespace

}  // namespace nivora::preview
