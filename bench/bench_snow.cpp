// The snow field is stepped on the main thread every frame for every monitor; one frame
// of a busy 1920×1080 monitor (576 flakes, drifts on the ground and on four windows, the
// cursor moving over the ground) must stay well inside the frame budget.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "snow/field.h"

namespace nivora {
namespace {

// The cursor sweeps to and fro along the ground, 8 px per frame.
PointF cursor_at(int frame) {
    const int phase = frame % 400;
    const float x = 160.0f + 8.0f * static_cast<float>(phase < 200 ? phase : 400 - phase);
    return {x, 1070.0f};
}

void BM_SnowUpdate(benchmark::State& bench) {
    const RectI monitor{0, 0, 1920, 1080};
    const std::vector<WindowRect> windows = {{101, 80, 160, 700, 640},
                                             {102, 520, 300, 1180, 820},
                                             {103, 1100, 120, 1780, 560},
                                             {104, 300, 700, 1500, 1010}};
    SnowField field = make_snow_field(1920.0f, 1080.0f, 1.0f, 0xC0FFEE);
    set_intensity(field, kIntensityHigh);
    sync_surfaces(field, compute_surfaces(windows, monitor, monitor));
    // Let drifts build up and the debris reach its steady level first.
    int frame = 0;
    for (; frame < 1200; ++frame) {
        update(field, 1.0f, cursor_at(frame));
        update_emphasis(field, 1.0f, true, 1.0f, {0.0, 0.0}, {0, 0, 1920, 1080}, windows);
    }
    for (auto _ : bench) {
        update(field, 1.0f, cursor_at(frame));
        update_emphasis(field, 1.0f, true, 1.0f, {0.0, 0.0}, {0, 0, 1920, 1080}, windows);
        benchmark::DoNotOptimize(field.flakes.data());
        ++frame;
    }
    bench.counters["flakes"] = static_cast<double>(field.flakes.size());
    bench.counters["particles"] = static_cast<double>(field.particles.size());
    bench.counters["surfaces"] = static_cast<double>(field.surfaces.size());
}
BENCHMARK(BM_SnowUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nivora
