// Costs of the software canvas: the frost halo's large blur over one band of the
// screen, a frame of snow flakes drawn as glow-dot sprites, and a whole snow frame as
// the snow painter draws it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/rng.h"
#include "render/glow_dot.h"
#include "render/software/software_canvas.h"
#include "snow/field.h"
#include "snow/painter.h"

namespace nivora {
namespace {

// A 640 × 1080 band of a 1920 × 1080 image blurred with standard deviation 20 and drawn
// through a clip, as the halo stage does for one third of the screen.
void BM_SoftwareBlur(benchmark::State& state) {
    auto canvas = create_software_canvas({1920, 1080});
    std::vector<std::uint8_t> px(1920u * 1080u * 4u, 0);
    XorShift64 rng{7};
    for (std::size_t i = 0; i < px.size(); i += 4) {
        if (rng.unit() < 0.05f) px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 200;
    }
    auto source = *canvas->create_bitmap({1920, 1080}, PixelFormat::Bgra8, {}, px.data(), 1920 * 4);
    auto target = *canvas->create_bitmap({1920, 1080}, PixelFormat::Bgra8, {.target = true});
    (void)canvas->set_target(target.get());
    auto blur = *canvas->create_effect(GaussianBlurEffect{20.0f});
    blur->set_input(0, source.get());
    for (auto _ : state) {
        canvas->begin_draw();
        canvas->push_axis_aligned_clip({640, 0, 1280, 1080}, AntialiasMode::Aliased);
        canvas->clear({0, 0, 0, 0});
        canvas->draw_image(*blur, {0, 0}, Interpolation::Linear, CompositeMode::SourceOver);
        canvas->pop_axis_aligned_clip();
        benchmark::DoNotOptimize(canvas->end_draw());
    }
}
BENCHMARK(BM_SoftwareBlur)->Unit(benchmark::kMillisecond);

// One snow frame on a full-HD overlay: clear, then 576 glow dots of 2 to 9 pixels at
// whole-pixel positions with varied opacity.
void BM_SoftwareSnowSprites(benchmark::State& state) {
    auto canvas = create_software_canvas({1920, 1080});
    GlowDotCache cache;
    struct Dot {
        float x, y, opacity;
        std::uint32_t size;
    };
    std::vector<Dot> dots;
    XorShift64 rng{11};
    for (int i = 0; i < 576; ++i) {
        dots.push_back({std::round(rng.unit() * 1900.0f), std::round(rng.unit() * 1060.0f),
                        0.3f + 0.7f * rng.unit(), 2u + static_cast<std::uint32_t>(rng.unit() * 8)});
    }
    for (auto _ : state) {
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        for (const Dot& d : dots) (void)draw_glow_dot(*canvas, cache, d.x, d.y, d.size, d.opacity);
        benchmark::DoNotOptimize(canvas->end_draw());
    }
}
BENCHMARK(BM_SoftwareSnowSprites)->Unit(benchmark::kMillisecond);

// A full-HD monitor at "high" (576 flakes) after a minute of snow on the ground and on
// two window edges. When `rebuild` is set every drift outline is made anew each frame,
// as happens every sixth frame while snow keeps landing and every frame while it melts.
SnowField settled_field() {
    SnowField field = make_snow_field(1920.0f, 1080.0f, 1.0f, 2024);
    set_intensity(field, kIntensityHigh);
    const SurfaceSpec specs[] = {{"100:0", 300.0, 500.0, 900.0}, {"200:0", 1300.0, 300.0, 500.0}};
    sync_surfaces(field, specs);
    for (int i = 0; i < 60 * 60; ++i) update(field, 1.0f, std::nullopt);
    // Snow beneath windows: every flake is fully emphasised (35 % larger sprites).
    update_emphasis(field, 1.0f, false, 1.0f, PointD{}, RectD{0, 0, 1920, 1080}, {});
    return field;
}

void snow_frame(benchmark::State& state, bool rebuild) {
    SnowField field = settled_field();
    auto canvas = create_software_canvas({1920, 1080});
    GlowDotCache cache;
    SnowPainter painter;
    for (auto _ : state) {
        if (rebuild) {
            ++field.ground.version;
            for (DriftSurface& s : field.surfaces) ++s.profile.version;
            field.frame += 6;
        }
        canvas->begin_draw();
        canvas->clear({0, 0, 0, 0});
        benchmark::DoNotOptimize(draw_snow(painter, *canvas, cache, field));
        benchmark::DoNotOptimize(canvas->end_draw());
    }
    state.counters["flakes"] = static_cast<double>(field.flakes.size());
    state.counters["drifts"] = static_cast<double>(painter.drifts.size());
}

void BM_SoftwareSnowFrame(benchmark::State& state) {
    snow_frame(state, false);
}
BENCHMARK(BM_SoftwareSnowFrame)->Unit(benchmark::kMillisecond);

void BM_SoftwareSnowFrameRebuild(benchmark::State& state) {
    snow_frame(state, true);
}
BENCHMARK(BM_SoftwareSnowFrameRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nivora
