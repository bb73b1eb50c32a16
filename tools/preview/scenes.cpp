// nivora-preview scenes: every self-test scene drawn on the software canvas, one PNG per
// scene. The same pictures a Windows self-test holds Direct2D against, here for looking
// at and for proving that a change to the software renderer leaves them unchanged.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "paths.h"
#include "render/png.h"
#include "render/software/software_canvas.h"
#include "scenes/scene_list.h"

namespace nivora::preview {

namespace {

int scenes(const std::vector<std::string_view>& args) {
    const std::string out = option(args, "--out");
    if (out.empty()) {
        std::fprintf(stderr, "scenes: --out DIR is needed\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    int failed = 0;
    PathReport paths(args);
    for (const Scene& scene : scene_list()) {
        const std::string name(scene.name);
        auto canvas = create_software_canvas(scene.size);
        if (auto drawn = scene.draw(*canvas); !drawn) {
            std::fprintf(stderr, "scenes: %s: %s\n", name.c_str(),
                         drawn.error().describe().c_str());
            ++failed;
            continue;
        }
        paths.add(*canvas);
        auto pixels = canvas->target()->read_back();
        if (!pixels) {
            std::fprintf(stderr, "scenes: %s: %s\n", name.c_str(),
                         pixels.error().describe().c_str());
            ++failed;
            continue;
        }
        const auto file = std::filesystem::path(out) / (name + ".png");
        if (auto w = write_png_file(file.string(), *pixels); !w) {
            std::fprintf(stderr, "scenes: %s: %s\n", file.string().c_str(),
                         w.error().describe().c_str());
            ++failed;
        }
    }
    paths.print();
    return failed ? 1 : 0;
}

const Registration registration{
    {"scenes",
     "--out DIR\n      every self-test scene drawn on the software canvas, DIR/NAME.png each",
     &scenes}};

}  // namespace

}  // namespace nivora::preview
