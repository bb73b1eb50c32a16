// The frost pattern is generated off the main thread but must be ready long before the
// frost next starts over; the state is stepped on the main thread every frame, and a
// moving pointer makes it recompute the whole opacity map each step.
#include <benchmark/benchmark.h>

#include <cmath>

#include "frost/frost.h"
#include "frost/frostdraw.h"
#include "frost/frostgen.h"
#include "render/software/software_canvas.h"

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

// The painter on the software canvas of a 1920 × 1080 display at scale 1, with one
// pattern generated up front and handed out again at every restart.
struct PaintedGlass {
    static constexpr std::uint32_t kW = 1920, kH = 1080;
    std::vector<FrostSegment> pattern = generate_frost(1920.0f, 1080.0f, 0x5EED);
    std::unique_ptr<Canvas> canvas = create_software_canvas({kW, kH});
    FrostState state = new_frost_state(kW, kH, 1.0f, 0x10001);
    std::unique_ptr<FrostPainter> painter;

    PaintedGlass() {
        painter = *FrostPainter::create(
            *canvas, {kW, kH}, state, 1.0f, 0x10001 ^ 0x5EED, {},
            [this](float, float, std::uint64_t) { return FrostGenerator::ready(pattern); });
    }
    // One work frame of the loop: step, prepare, then draw into the overlay's frame.
    void frame() {
        step(state, 1.0f, std::nullopt);
        (void)painter->prepare(state, *canvas);
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        (void)painter->draw(state, *canvas);
        (void)canvas->end_draw();
    }
    // Melted away and freezing again at "Freeze now" speed.
    void start_over() {
        melt(state);
        while (state.phase != FrostPhase::None) step(state, 3.0f, std::nullopt);
        freeze(state, 0.125f);
    }
};

// prepare + draw per frame over the 8 s growth of "Freeze now" at 60 frames a second.
void BM_FrostGrowthFrame(benchmark::State& bench) {
    PaintedGlass glass;
    glass.start_over();
    std::size_t frames = 0;
    for (auto _ : bench) {
        if (glass.state.phase != FrostPhase::Freezing) {
            bench.PauseTiming();
            glass.start_over();
            bench.ResumeTiming();
        }
        glass.frame();
        ++frames;
    }
    bench.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FrostGrowthFrame)->Unit(benchmark::kMillisecond)->Iterations(480);

// Glass grown at "Freeze now" speed until the picture is complete; made once and shared
// by the benchmarks of a finished picture (growing it is the slow part).
PaintedGlass& complete_glass() {
    static PaintedGlass* glass = [] {
        auto* g = new PaintedGlass();
        g->start_over();
        for (int i = 0; i < 2000 && !g->painter->is_complete(); ++i) g->frame();
        return g;
    }();
    return *glass;
}

// prepare of a complete picture that nothing changes: the loop's frozen, untouched glass.
void BM_FrostIdleFrame(benchmark::State& bench) {
    PaintedGlass& glass = complete_glass();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(glass.painter->prepare(glass.state, *glass.canvas));
    }
    bench.counters["complete"] = glass.painter->is_complete() ? 1.0 : 0.0;
}
BENCHMARK(BM_FrostIdleFrame)->Unit(benchmark::kMicrosecond);

// draw alone with 40 drops on the glass.
void BM_FrostDraw(benchmark::State& bench) {
    PaintedGlass& glass = complete_glass();
    glass.state.drops.clear();
    for (int i = 0; i < 40; ++i) {
        glass.state.drops.push_back(MeltDrop{100.0f + 40.0f * static_cast<float>(i),
                                             200.0f + 13.0f * static_cast<float>(i % 7), 2.3f,
                                             4.0f});
    }
    for (auto _ : bench) {
        glass.canvas->begin_draw();
        glass.canvas->clear({0, 0, 0, 0});
        benchmark::DoNotOptimize(glass.painter->draw(glass.state, *glass.canvas));
        benchmark::DoNotOptimize(glass.canvas->end_draw());
    }
}
BENCHMARK(BM_FrostDraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivora

namespace nivora {
namespace {

// draw alone through a wiped opacity map: a clear band across the glass, so the picture
// goes through the enlarged map.
void BM_FrostDrawWiped(benchmark::State& bench) {
    PaintedGlass& glass = complete_glass();
    std::vector<std::uint8_t> saved = glass.state.alpha;
    for (std::uint32_t r = glass.state.rows / 3; r < glass.state.rows / 2; ++r)
        for (std::uint32_t c = 0; c < glass.state.cols; ++c)
            glass.state.alpha[static_cast<std::size_t>(r) * glass.state.cols + c] =
                static_cast<std::uint8_t>(c % 2 ? 0 : 96);
    for (auto _ : bench) {
        glass.canvas->begin_draw();
        glass.canvas->clear({0, 0, 0, 0});
        benchmark::DoNotOptimize(glass.painter->draw(glass.state, *glass.canvas));
        benchmark::DoNotOptimize(glass.canvas->end_draw());
    }
    glass.state.alpha = std::move(saved);
}
BENCHMARK(BM_FrostDrawWiped)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivora
