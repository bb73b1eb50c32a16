// nivora-preview fireworks: a show simulated at 60 steps a second and drawn by the
// fireworks painter the way the main loop draws it, written at chosen moments (with
// the trails of the frames before), plus a countdown frame and a greeting frame. Each
// picture is the overlay composited over a background colour, as on a desktop.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "fireworks/fireworks.h"
#include "fireworks/fireworksdraw.h"
#include "fireworks/show.h"
#include "paths.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

namespace nivora::preview {
namespace {

// Reads the options, then steps one show in fixed 1/60 s steps for all the chosen moments, in time
// order. Only the steps within kLeadIn of a moment are painted, so the painter's trails build up
// before each PNG is written. A countdown digit and a greeting are then drawn on the same canvas,
// each with its own new painter. The greeting is painted over a second show made from seed + 1.
// Bad options return 2, and any later failure returns 1.
constexpr float kStep = 1.0f / 60.0f;
// Trails fade to nothing within half a second; painting from a second before a moment
// gives the same picture as painting the whole show.
constexpr float kLeadIn = 1.0f;

// The background is 0xRRGGBB. read_options sorts the moments in seconds, so the show is only ever
// stepped forward.
struct FireworksOptions {
    std::uint32_t width = 1920, height = 1080;
    float scale = 1.0f;
    std::uint64_t seed = 2026;
    std::vector<float> moments;
    std::uint32_t background = 0x1b2233;
    std::string out;
};

bool bad(const char* what) {
    std::fprintf(stderr, "fireworks: %s\n", what);
    return false;
}

// Stops at the first bad option, printing why and returning false; options that are absent keep
// their defaults. Duplicate moments are kept, and a repeated moment writes the same file again
// with no step between the two writes.
bool read_options(const std::vector<std::string_view>& args, FireworksOptions& o) {
    o.out = option(args, "--out");
    if (o.out.empty()) return bad("--out DIR is required");
    if (const std::string v = option(args, "--size"); !v.empty()) {
        // The value is split at the first 'x', so "1280x720" gives width 1280 and height 720.
        const std::size_t x = v.find('x');
        if (x == std::string::npos || !parse_number(std::string_view(v).substr(0, x), o.width) ||
            !parse_number(std::string_view(v).substr(x + 1), o.height) || o.width < 16 ||
            o.height < 16 || o.width > 8192 || o.height > 8192)
            return bad("--size wants WIDTHxHEIGHT, 16 to 8192 pixels each");
    }
    if (const std::string v = option(args, "--scale"); !v.empty()) {
        // The range test is negated, so NaN also fails, because every comparison with NaN is
        // false.
        if (!parse_number(std::string_view(v), o.scale) || !(o.scale >= 0.5f && o.scale <= 4.0f))
            return bad("--scale wants a number from 0.5 to 4");
    }
    if (const std::string v = option(args, "--seed"); !v.empty()) {
        if (!parse_number(std::string_view(v), o.seed)) return bad("--seed wants a whole number");
    }
    if (const std::string v = option(args, "--background"); !v.empty()) {
        // The value must be '#' and six hex digits that from_chars consumes completely. "#1b2233"
        // gives 0x1b2233, while "#1b223g" stops early and fails.
        if (v.size() != 7 || v[0] != '#' ||
            std::from_chars(v.data() + 1, v.data() + 7, o.background, 16).ptr != v.data() + 7)
            return bad("--background wants #RRGGBB");
    }
    for (const std::string& v : options(args, "--at")) {
        float t = 0.0f;
        if (!parse_number(std::string_view(v), t) || !(t >= 0.0f && t <= 120.0f))
            return bad("--at wants seconds from 0 to 120");
        o.moments.push_back(t);
    }
    std::sort(o.moments.begin(), o.moments.end());
    return true;
}

// The overlay (premultiplied) over an opaque colour.
void over_background(PixelBuffer& px, std::uint32_t rgb) {
    // The pixel bytes are B, G, R, A, so the blue byte, rgb & 0xFF, comes first.
    const float under[3] = {static_cast<float>(rgb & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                            static_cast<float>((rgb >> 16) & 0xFF)};  // B, G, R
    for (std::uint32_t y = 0; y < px.size.height; ++y) {
        std::uint8_t* p = px.bytes.data() + static_cast<std::size_t>(y) * px.pitch;
        for (std::uint32_t x = 0; x < px.size.width; ++x, p += 4) {
            // keep is how much background shows through; with premultiplied colour the result is
            // overlay + background * keep. Alpha 51 gives keep 0.8, so a background byte of 51
            // adds 40.8 before rounding with +0.5 and clamping at 255.
            const float keep = 1.0f - static_cast<float>(p[3]) / 255.0f;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(
                    std::fmin(static_cast<float>(p[c]) + under[c] * keep + 0.5f, 255.0f));
            p[3] = 255;
        }
    }
}

// Composites the pixels read back, not the canvas, then writes the PNG and prints its path on
// stdout.
bool write_frame(Canvas& canvas, std::uint32_t background, const std::string& path) {
    auto pixels = canvas.target()->read_back();
    if (!pixels) return bad(pixels.error().describe().c_str());
    over_background(*pixels, background);
    if (auto r = write_png_file(path, *pixels); !r) return bad(r.error().describe().c_str());
    std::printf("%s\n", path.c_str());
    return true;
}

// One painter frame on the canvas, ended as the overlay's end_frame would.
bool paint(FireworksPainter& painter, Canvas& canvas, const Fireworks* show, const SaluteText* text,
           float dim) {
    // end_draw runs even after a failed draw so the frame is closed. The drawing error is reported
    // before the ending one.
    Result<> drawn = draw_fireworks_frame(painter, canvas, show, text, kStep, dim);
    Result<> ended = canvas.end_draw();
    if (!drawn) return bad(drawn.error().describe().c_str());
    if (!ended) return bad(ended.error().describe().c_str());
    return true;
}

std::string moment_name(float t) {
    char buf[32];
    // The time is zero-padded to five characters with one decimal, so the file names sort by time:
    // 2.5 gives "002.5" and 120 gives "120.0".
    std::snprintf(buf, sizeof buf, "%05.1f", static_cast<double>(t));
    return buf;
}

}  // namespace

int fireworks(const std::vector<std::string_view>& args) {
    FireworksOptions o;
    if (!read_options(args, o)) return 2;
    auto canvas = create_software_canvas({o.width, o.height});
    const float w = static_cast<float>(o.width), h = static_cast<float>(o.height);

    // The show at the chosen moments.
    if (!o.moments.empty()) {
        auto painter = create_fireworks_painter(*canvas, o.scale);
        if (!painter) {
            bad(painter.error().describe().c_str());
            return 1;
        }
        Fireworks show = make_fireworks(w, h, o.scale, kShowDuration,
                                        fireworks_seed(std::chrono::nanoseconds(o.seed)));
        float dim = 0.0f;
        for (const float moment : o.moments) {
            // Stepping stops once t is within half a step of the moment. Accumulated float error
            // in t therefore cannot add or drop a step. A moment already reached, such as a
            // duplicate, gets no step and no paint.
            while (show.t + 0.5f * kStep < moment) {
                step_fireworks(show, kStep);
                // Dim eases one step at a time towards the target for a running or finished show.
                // Once the show is finished, the painter gets no show.
                dim = ease_dim(dim, dim_target(false, fireworks_finished(show)), kStep);
                if (show.t >= moment - kLeadIn &&
                    !paint(*painter, *canvas, fireworks_finished(show) ? nullptr : &show, nullptr,
                           dim))
                    return 1;
            }
            if (!write_frame(*canvas, o.background,
                             o.out + "/fireworks-" + moment_name(moment) + "s.png"))
                return 1;
            std::printf("  t %.2f s: %zu particles, %zu flashes, %llu bursts\n",
                        static_cast<double>(show.t), show.particles.size(), show.flashes.size(),
                        static_cast<unsigned long long>(show.bursts));
        }
    }

    // The countdown: a fresh number over the undimmed screen.
    {
        auto painter = create_fireworks_painter(*canvas, o.scale);
        if (!painter) {
            bad(painter.error().describe().c_str());
            return 1;
        }
        // The show is null and the dim is 0, and a single frame is painted.
        const SaluteText digit{"3", SaluteTextKind::Countdown, 1.0f};
        if (!paint(*painter, *canvas, nullptr, &digit, 0.0f)) return 1;
        if (!write_frame(*canvas, o.background, o.out + "/fireworks-countdown.png")) return 1;
    }

    // The greeting, two seconds into the New Year's show.
    {
        auto painter = create_fireworks_painter(*canvas, o.scale);
        if (!painter) {
            bad(painter.error().describe().c_str());
            return 1;
        }
        // seed + 1 gives the greeting its own show, independent of the one stepped for the
        // moments.
        Fireworks show = make_fireworks(w, h, o.scale, kShowDuration,
                                        fireworks_seed(std::chrono::nanoseconds(o.seed + 1)));
        float dim = 0.0f;
        // Stops at the first step where t reaches 2.5 s. Painting starts at 1.5 s, and the dim
        // eases towards kShowDim throughout.
        while (show.t < 2.5f) {
            step_fireworks(show, kStep);
            dim = ease_dim(dim, kShowDim, kStep);
            const SaluteText greeting{"Happy New Year!", SaluteTextKind::Greeting,
                                      greeting_opacity(true, show.t).value_or(0.0f)};
            if (show.t >= 2.5f - kLeadIn && !paint(*painter, *canvas, &show, &greeting, dim))
                return 1;
        }
        if (!write_frame(*canvas, o.background, o.out + "/fireworks-greeting.png")) return 1;
    }
    // The drawing paths taken on the single canvas are reported, summed over all three parts, as
    // main's usage text describes.
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

namespace {
// Constructed during static initialisation; the Registration constructor inserts this command into
// the registry in name order, where main looks it up by name.
const Registration fireworks_command{
    {"fireworks",
     "--out DIR [--size WxH] [--scale S] [--seed N] [--at SECONDS]...\n"
     "      [--background #RRGGBB]\n"
     "      a fireworks show drawn as on screen at each moment, with the trails of\n"
     "      the frames before, and a countdown and a greeting frame",
     fireworks}};
}  // namespace

}  // namespace nivora::preview
