#pragma once
// The frost pattern: ice-crystal ferns that creep in from the edges and corners of a
// screen and leave a wavy clear area in the middle, as a list of short strokes with a
// growth time each. Generating one takes a noticeable fraction of a second, so the
// painter asks for it on a worker thread of its own (start_frost_generator) and polls.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "base/thread.h"

#include "base/rng.h"

namespace nivora {

// One stroke of the pattern, in layer pixels. A dot has both ends equal.
struct FrostSegment {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float t = 0.0f;           // growth time in [0, 1]: shown once the growth passes it
    float width = 0.0f;       // stroke width
    float brightness = 0.0f;  // about 0.3 … 1
    std::uint8_t kind = 0;    // 0 ferns, sprinkles and dots; 1 plain needles
};
// The painter uploads and binary-searches large arrays of these; keep them compact.
static_assert(sizeof(FrostSegment) == 32);

// Every pattern is grown at this width, whatever the layer's pixel size.
inline constexpr float kFrostPatternWidth = 1920.0f;

// Height of the pattern space for a layer: height_px × 1920 ÷ width_px.
float frost_pattern_height(float width_px, float height_px);

// Grows the whole pattern for a layer of width_px × height_px pixels. The result is in
// layer pixels, its growth times normalised so the latest is exactly 1, and sorted by
// growth time (stable). Non-positive or non-finite sizes give an empty pattern.
std::vector<FrostSegment> generate_frost(float width_px, float height_px, std::uint64_t seed);

// The painter's seed sequence: each pattern's seed is the state after one more step.
constexpr std::uint64_t next_frost_seed(std::uint64_t state) {
    return state * 6364136223846793005ull + 1442695040888963407ull;
}

// ---- Building blocks of generate_frost, exposed so each rule can be tested alone ----

struct FrostNucleus {
    float x = 0.0f;
    float y = 0.0f;
    bool corner = false;  // corner nuclei grow longer, straighter ferns
};

// The generator's working state, in pattern units (1920 wide).
struct FrostGen {
    std::vector<FrostSegment> segments;
    std::vector<float> density;  // how much fern was drawn per 8-unit cell, row-major
    int density_cols = 0;
    int density_rows = 0;
    std::uint64_t seed = 0;
    float s = 0.0f;  // seed mod 1000: turns the waves of the clear centre
    XorShift64 rng;
    float width = kFrostPatternWidth;
    float height = 0.0f;  // Hn
    float coverage = 0.72f;
};

FrostGen make_frost_gen(float pattern_height, std::uint64_t seed);

// A normal draw (Box–Muller) from the generator's rng: two uniform draws.
float normal_draw(FrostGen& gen);

// r − limit for a point: negative inside the wavy clear ellipse in the middle.
float clear_margin(const FrostGen& gen, float x, float y);

// Fern drawn around a point: the 6 × 6 density cells around it that exist, ÷ 2304.
float local_density(const FrostGen& gen, float x, float y);

// The edge nuclei followed by the 16 corner nuclei, in generation order (unshuffled).
std::vector<FrostNucleus> place_nuclei(FrostGen& gen);

// Aims a nucleus into the middle and grows a fern or a needle from it, unless the
// frost it would grow into is already dense.
void grow_nucleus(FrostGen& gen, const FrostNucleus& nucleus);

struct FrostBranch {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float length = 0.0f;
    float width = 0.0f;
    int depth = 0;  // 0 stem, 1 side branch, 2 twig
    float brightness = 0.0f;
    float curvature = 0.0f;
    float t = 0.0f;
    std::uint8_t kind = 0;
    bool paint = false;  // whether it adds to the density grid
};

// One branch as a chain of straight steps, with its side branches (recursively).
void grow_branch(FrostGen& gen, const FrostBranch& branch);

// ---- The generator thread ----

// The generator thread names itself "frost-generator" and lowers its priority through
// the process's thread-setup hook (base/thread.h).

// A running (or finished) generator. The owner polls is_finished() and only then
// calls take(), which joins without waiting. Dropping an unfinished generator leaves
// the thread to finish on its own; its result is then discarded.
class FrostGenerator {
  public:
    FrostGenerator() = default;
    FrostGenerator(FrostGenerator&&) noexcept = default;
    FrostGenerator& operator=(FrostGenerator&& other) noexcept;
    FrostGenerator(const FrostGenerator&) = delete;
    FrostGenerator& operator=(const FrostGenerator&) = delete;
    ~FrostGenerator();

    bool valid() const { return shared_ != nullptr; }
    bool is_finished() const;
    // Joins the thread and hands over its pattern; empty when generation failed.
    // Must only be called once is_finished() is true (otherwise it would wait).
    std::vector<FrostSegment> take();

    struct Shared {
        std::atomic<bool> finished{false};
        std::vector<FrostSegment> segments;
    };

    // A generator that has already finished with `segments`, without a thread: for
    // pictures and tests that must not depend on a worker's timing.
    static FrostGenerator ready(std::vector<FrostSegment> segments);

  private:
    friend FrostGenerator start_frost_generator(float, float, std::uint64_t);
    void release();
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// Starts a "frost-generator" thread at below-normal priority that runs generate_frost.
// A thread that cannot be started ends the program ("failed to start frost generator").
FrostGenerator start_frost_generator(float width_px, float height_px, std::uint64_t seed);

}  // namespace nivora
