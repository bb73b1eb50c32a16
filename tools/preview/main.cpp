// nivora-preview <command> [options]: renders pictures with the software canvas and
// writes them as PNG files.
//
//   canvas-demo --out FILE   shapes, strokes, a gradient, a blur, glow dots and text
//   snow --out FILE [...]    one monitor's snow after some simulated seconds
//   desktop --out PREFIX [...] the whole program on a simulated desktop
//
// Every command that draws takes --paths: afterwards it prints which drawing paths of the
// software canvas its drawing took ("path NAME COUNT", stdout), to see that a change
// keeps a painter on the paths it was built for.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "paths.h"
#include "render/glow_dot.h"
#include "render/png.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

int usage() {
    std::fprintf(stderr, "usage: nivora-preview <command> [options]\ncommands:\n");
    for (const auto& command : preview::commands())
        std::fprintf(stderr, "  %.*s %.*s\n", static_cast<int>(command.name.size()),
                     command.name.data(), static_cast<int>(command.usage.size()),
                     command.usage.data());
    std::fprintf(stderr,
                 "every command but soak also takes --paths: after drawing, one line\n"
                 "  \"path NAME COUNT\" on stdout for each drawing path of the software canvas\n"
                 "  taken (src/render/software/README.md), summed over the command's canvases\n");
    return 2;
}

using preview::option;
using preview::PathReport;

int canvas_demo(const std::vector<std::string_view>& args) {
    const std::string out = option(args, "--out");
    if (out.empty()) return usage();
    auto canvas = create_software_canvas({640, 360});
    Canvas& c = *canvas;
    c.begin_draw();
    c.clear({0.06f, 0.08f, 0.14f, 1.0f});

    // A blurred glow behind the shapes: an off-screen layer through a Gaussian blur.
    auto layer = *c.create_bitmap({640, 360}, PixelFormat::Bgra8, {.target = true});
    auto* screen = c.target();
    (void)c.set_target(layer.get());
    c.clear({0, 0, 0, 0});
    c.fill_ellipse({{150, 150}, 60, 60}, Brush::solid({0.4f, 0.7f, 1.0f, 1.0f}));
    (void)c.set_target(screen);
    auto blur = *c.create_effect(GaussianBlurEffect{14.0f});
    blur->set_input(0, layer.get());
    c.draw_image(*blur, {0, 0}, Interpolation::Linear, CompositeMode::Plus);
    c.draw_bitmap(*layer, {0, 0, 640, 360}, 1.0f, Interpolation::Nearest);

    // A drift-like mound of quadratic Béziers along the bottom.
    PathData drift;
    drift.begin_figure({0, 360});
    drift.add_line({0, 330});
    for (int i = 0; i < 20; ++i) {
        const float x = 32.0f * static_cast<float>(i);
        drift.add_quadratic_bezier({x + 16, 318.0f - 10.0f * static_cast<float>(i % 3)},
                                   {x + 32, 328.0f - 4.0f * static_cast<float>((i + 1) % 2)});
    }
    drift.add_line({640, 360});
    drift.end_figure();
    auto geometry = *c.create_path_geometry(drift);
    c.fill_geometry(*geometry, Brush::solid({238 / 255.0f, 243 / 255.0f, 250 / 255.0f}, 0.92f));

    // Round-capped strokes: a six-armed flake under a rotation.
    c.set_transform(Matrix3x2::rotation(15.0f, {330, 110}));
    for (int k = 0; k < 3; ++k) {
        c.set_transform(Matrix3x2::rotation(15.0f + 60.0f * static_cast<float>(k), {330, 110}));
        c.draw_line({290, 110}, {370, 110}, Brush::solid({0.9f, 0.95f, 1.0f}), 6.0f,
                    StrokeStyle::round());
    }
    c.set_transform(Matrix3x2::identity());
    c.draw_rounded_rectangle({{430, 60, 600, 160}, 16, 16}, Brush::solid({0.47f, 0.72f, 1.0f}),
                             3.0f, StrokeStyle::round());

    // A radial glow disc as a burst flash.
    RadialGradient g{{515, 110},
                     {0, 0},
                     45,
                     45,
                     {{0.0f, {1, 1, 1, 1}}, {0.25f, {1, 1, 1, 0.35f}}, {1.0f, {1, 1, 1, 0}}}};
    c.fill_ellipse({{515, 110}, 45, 45}, Brush::radial_gradient(g, 0.8f));

    // Glow-dot flakes of several sizes.
    GlowDotCache dots;
    for (int i = 0; i < 40; ++i) {
        const float x = 20.0f + 15.5f * static_cast<float>(i);
        const float y = 200.0f + 20.0f * static_cast<float>((i * 7) % 5);
        (void)draw_glow_dot(c, dots, x, y, 2u + static_cast<std::uint32_t>(i % 9), 0.9f);
    }

    // Text in Latin and Cyrillic, centred and trailing.
    TextFormat title{"Segoe UI", 28.0f, 600, TextAlignment::Center, ParagraphAlignment::Center};
    c.draw_text("Nivora — Снег идёт ❄", title, {0, 0, 640, 50}, Brush::solid({1.0f, 0.92f, 0.75f}));
    TextFormat small{"Segoe UI", 13.0f, 400, TextAlignment::Trailing, ParagraphAlignment::Far};
    c.draw_text("software canvas", small, {0, 0, 630, 350}, Brush::solid({0.2f, 0.25f, 0.35f}));

    if (auto r = c.end_draw(); !r) {
        std::fprintf(stderr, "canvas-demo: %s\n", r.error().describe().c_str());
        return 1;
    }
    auto pixels = c.target()->read_back();
    if (!pixels) return 1;
    if (auto r = write_png_file(out, *pixels); !r) {
        std::fprintf(stderr, "canvas-demo: %s\n", r.error().describe().c_str());
        return 1;
    }
    PathReport paths(args);
    paths.add(*canvas);
    paths.print();
    return 0;
}

}  // namespace
}  // namespace nivora

namespace nivora::preview {

namespace {
std::vector<Command>& registry() {
    static std::vector<Command> all;
    return all;
}

const Registration canvas_demo_command{{"canvas-demo",
                                        "--out FILE\n      a test picture of the canvas: shapes, "
                                        "strokes, a gradient, a blur,\n      glow dots and text",
                                        canvas_demo}};
const Registration snow_command{
    {"snow",
     "--out FILE [--size WxH] [--scale S] [--seconds T]\n"
     "      [--window LEFT,TOP,WIDTH,HEIGHT]... [--background #RRGGBB] [--seed N]\n"
     "      the snow overlay of one monitor after T seconds",
     snow}};
const Registration desktop_command{
    {"desktop",
     "--out PREFIX [--monitor W,H[,X,Y[,SCALE]]]... [--seconds T]\n"
     "      [--window LEFT,TOP,WIDTH,HEIGHT]... [--over-windows] [--idle-minutes M]\n"
     "      the real main loop on a simulated desktop for T seconds, the user away\n"
     "      for M minutes before; writes PREFIX-N.png for each monitor",
     desktop}};
}  // namespace

const std::vector<Command>& commands() {
    return registry();
}

Registration::Registration(Command command) {
    auto& all = registry();
    auto at = all.begin();
    while (at != all.end() && at->name < command.name) ++at;
    all.insert(at, command);
}

}  // namespace nivora::preview

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return nivora::usage();
    const std::string_view name = args.front();
    args.erase(args.begin());
    for (const auto& command : nivora::preview::commands()) {
        if (command.name != name) continue;
        const int rc = command.run(args);
        return rc == 2 ? nivora::usage() : rc;
    }
    std::fprintf(stderr, "nivora-preview: unknown command %.*s\n", static_cast<int>(name.size()),
                 name.data());
    return nivora::usage();
}
