// The frost pattern is generated off the main thread but must be ready long before the
// frost next starts over; the state is stepped on the main thread every frame, and a
// moving pointer makes it recompute the whole opacity map each step.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frost/frost.h"
#include "frost/frostgen.h"

namespace nivora {
namespace {

void BM_FrostGenerate(benchmark::State& bench) {
    std::size_t segments = 0;
    std::uint64_t seed = 0x5EED;
    for (auto _ : bench) {
        auto pattern = generate_frost(1920.0f, 1080.0f, seed);
        segments = pattern.size();
        benchmark::DoNotOptimize(pattern.data());
        seed = next_frost_seed(seed);
    }
    bench.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_FrostGenerate)->Unit(benchmark::kMillisecond);

void BM_FrostStepWipe(benchmark::State& bench) {
    FrostState state = new_frost_state(3840, 2160, 1.5f, 0x10001);
    freeze(state, 0.125f);
    for (int i = 0; i < 500; ++i) step(state, 1.0f, std::nullopt);  // fully grown
    float phase = 0.0f;
    for (auto _ : bench) {
        // A pointer circling over the glass at a brisk hand's speed.
        phase += 0.05f;
        const FrostPoint cursor{1920.0f + 900.0f * std::cos(phase),
                                1080.0f + 600.0f * std::sin(phase)};
        step(state, 1.0f, cursor);
        benchmark::DoNotOptimize(state.alpha.data());
    }
    bench.counters["drops"] = static_cast<double>(state.drops.size());
}
BENCHMARK(BM_FrostStepWipe)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nivora
