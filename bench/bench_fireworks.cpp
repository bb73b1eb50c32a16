// Cost of one step of a fireworks show at its busiest: the finale, when several volleys
// have burst and glitter stars are crackling.
#include <benchmark/benchmark.h>

#include "fireworks/fireworks.h"

namespace {

using nivora::Fireworks;

// The state of a 1920 × 1080 show at the frame with the most particles.
const Fireworks& finale_peak() {
    static const Fireworks peak = [] {
        Fireworks show = nivora::make_fireworks(1920.0f, 1080.0f, 1.0f, nivora::SHOW_DURATION,
                                                0x5eed5eed5eed5eedULL);
        Fireworks best = show;
        while (show.t < nivora::SHOW_DURATION + 10.0f) {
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

}  // namespace
