// What the menu panel costs per event: the rows are rebuilt for every mouse move and
// every paint instead of being cached, and a paint draws the whole window.
#include <benchmark/benchmark.h>

#include "menu/menu_paint.h"
#include "render/software/software_canvas.h"

namespace {

using namespace nivora;

// A mouse move: the layout is rebuilt and searched from the last row.
void BM_MenuMouseMove(benchmark::State& state) {
    MenuPanel panel;
    panel.update_version = "1.0.5";
    float y = 50.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mouse_move(panel, 160.0f, y));
        y = y < 600.0f ? y + 7.0f : 50.0f;
    }
}
BENCHMARK(BM_MenuMouseMove);

// One frame of the main page on the software canvas at 100 % and 150 %.
void BM_MenuPaintSoftware(benchmark::State& state) {
    MenuPanel panel;
    panel.scale = static_cast<float>(state.range(0)) / 100.0f;
    panel.hover = 3;
    auto canvas = create_software_canvas({static_cast<std::uint32_t>(to_pixels(320, panel.scale)),
                                          static_cast<std::uint32_t>(panel_height_pixels(panel))});
    for (auto _ : state) benchmark::DoNotOptimize(paint_panel(*canvas, panel, {}));
}
BENCHMARK(BM_MenuPaintSoftware)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
