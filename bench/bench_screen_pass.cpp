// The unit the renderer's costs are read in: one screen pass, copying one 1920 × 1080
// BGRA8 frame (8.3 MB) from one buffer to another. scripts/bench-passes.py divides every
// benchmark of a run by the best of this one, so that a cost reads the same on a fast
// machine and a slow one ("this frame costs six screen passes").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace nivora {
namespace {

void BM_ScreenPass(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t{1920} * 1080 * 4;
    // Both buffers written before timing, so that no page is first touched in the loop.
    std::vector<std::uint8_t> from(kBytes), to(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) from[i] = static_cast<std::uint8_t>(i * 31u);
    std::memset(to.data(), 1, kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_ScreenPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivora
