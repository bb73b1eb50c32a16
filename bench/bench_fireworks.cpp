// Cost of one step of a fireworks show at its busiest: the finale, when several volleys
// have burst and glitter stars are crackling.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fireworks/fireworks.h"
#include "fireworks/fireworksdraw.h"
#include "render/software/software_canvas.h"

namespace {

using nivora::Fireworks;

// The state of a 1920 × 1080 show at the frame with the most particles.
const Fireworks& finale_peak() {
    static const Fireworks peak = [] {
        Fireworks show = nivora::make_fireworks(1920.0f, 1080.0f, 1.0f, nivora::kShowDuration,
                                                0x5eed5eed5eed5eedULL);
        Fireworks best = show;
        while (show.t < nivora::kShowDuration + 10.0f) {
            nivora::step_fireworks(show, 1.0f / 60.0f);
            if (show.particles.size() > best.particles.size()) best = show;
        }
        return best;
    }();
    return peak;
}

void BM_FireworksStep(benchmark::State& state) {
    const Fireworks& peak = finale_peak();
    Fireworks show = peak;
    for (auto _ : state) {
        state.PauseTiming();
        show.particles = peak.particles;
        show.flashes = peak.flashes;
        show.rng = peak.rng;
        show.t = peak.t;
        show.next_launch = peak.next_launch;
        state.ResumeTiming();
        benchmark::DoNotOptimize(nivora::step_fireworks(show, 1.0f / 60.0f));
    }
    state.counters["particles"] = static_cast<double>(peak.particles.size());
    state.counters["show_t"] = peak.t;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(peak.particles.size()));
}
BENCHMARK(BM_FireworksStep);

// The sprite arrays of one frame at the finale's peak (reused, as the painter does).
void BM_FireworksSprites(benchmark::State& state) {
    const Fireworks& peak = finale_peak();
    std::vector<nivora::Sprite> sprites;
    for (auto _ : state) {
        sprites.clear();
        nivora::append_dot_sprites(peak.particles, peak.t, sprites);
        benchmark::DoNotOptimize(sprites.data());
    }
    state.counters["particles"] = static_cast<double>(peak.particles.size());
    state.counters["sprites"] = static_cast<double>(sprites.size());
}
BENCHMARK(BM_FireworksSprites)->Unit(benchmark::kMillisecond);

// One painter frame on the software canvas at 1920 × 1080 at the finale's peak: trail
// decay, glow discs, the sprite batch, dimming and both bloom levels.
void BM_FireworksFrame(benchmark::State& state) {
    const Fireworks& peak = finale_peak();
    auto canvas = nivora::create_software_canvas({1920, 1080});
    nivora::FireworksPainter painter = *nivora::create_fireworks_painter(*canvas, 1.0f);
    for (auto _ : state) {
        auto drawn = nivora::draw_fireworks_frame(painter, *canvas, &peak, nullptr, 1.0f / 60.0f,
                                                  nivora::kShowDim);
        auto ended = canvas->end_draw();
        if (!drawn || !ended) state.SkipWithError("frame failed");
    }
    state.counters["particles"] = static_cast<double>(peak.particles.size());
}
BENCHMARK(BM_FireworksFrame)->Unit(benchmark::kMillisecond);

}  // namespace
