// The wallpaper thread draws every monitor up to 30 times a second; on the software
// canvas (where composition is missing) one 1920 × 1080 frame with the sleigh in flight
// must stay well inside the 33 ms frame.
#include <benchmark/benchmark.h>

#include "render/software/software_canvas.h"
#include "wallpaper/photoscene.h"
#include "wallpaper/scene_noise.h"

namespace nivora {
namespace {

void BM_WallpaperFrame(benchmark::State& bench) {
    auto canvas = create_software_canvas({1920, 1080});
    SceneOptions options;
    options.seed = 0x5EED;
    auto scene = create_photo_scene(*canvas, embedded_scene_assets(), options);
    if (!scene) {
        bench.SkipWithError(scene.error().describe().c_str());
        return;
    }
    PhotoScene& s = **scene;
    constexpr float dt = 1.0f / 30.0f;
    float T = 0.0f;
    for (int i = 0; i < 300; ++i, T += dt) step_scene(s, T, dt);  // smoke and waves under way
    s.santa.timer = 1e9f;
    for (auto _ : bench) {
        if (!s.santa.flight || santa_progress(*s.santa.flight, s.santa.flight->s) > 0.8f) {
            s.santa.flight = start_santa_flight(s.rng);
            s.santa.flight->s = 0.3f * santa_total_length(*s.santa.flight);
        }
        T += dt;
        auto r = photo_scene_frame(s, *canvas, T, dt, 1.0f);
        benchmark::DoNotOptimize(r);
    }
    bench.counters["sparkles"] = static_cast<double>(s.santa.sparkles.size());
}
BENCHMARK(BM_WallpaperFrame)->Unit(benchmark::kMillisecond);

void BM_SceneNoise(benchmark::State& bench) {
    float x = 0.0f, sum = 0.0f;
    std::uint64_t k = 5000;
    for (auto _ : bench) {
        sum += scene_noise(x, k);
        x += 0.37f;
        ++k;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SceneNoise);

}  // namespace
}  // namespace nivora
