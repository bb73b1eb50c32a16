#pragma once
// Frosted glass on a frost overlay: the crystal pattern grows in from the edges with a
// glowing front, lit as if embossed by a cool light from the upper left and wrapped in a
// bluish haze; the frost state's opacity map wipes it clear where the pointer passed,
// and its melt drops run down the glass.
//
// Growth is shown by changing lookup tables, not by redrawing strokes: every stroke is
// drawn once into `pattern`, and `arrival` keeps per pixel the earliest growth time of
// the strokes over it, which the reveal chains turn into visibility. The expensive
// lighting and haze are worked one third of the width per frame and stop altogether
// once the picture is complete.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/result.h"
#include "frost/frost.h"
#include "frost/frost_look.h"
#include "frost/frostgen.h"
#include "render/canvas.h"
#include "render/stale_cells.h"

namespace nivora {

// Starts the pattern generator for a layer size and seed; start_frost_generator unless
// a picture or a test hands in its own patterns.
using FrostPatternSource =
    std::function<FrostGenerator(float width_px, float height_px, std::uint64_t seed)>;

// Where the painter is in its band work, for tests and diagnostics.
struct FrostPainterCounters {
    std::uint32_t drawn = 0;
    std::uint32_t lighting_left = 0;
    std::uint32_t band_lighting = 0;
    std::uint32_t band_halo = 0;
    std::uint32_t settled = 0;
    std::uint32_t frame_count = 0;
    std::uint32_t lighting_passes = 0;  // since creation
    std::uint32_t halo_passes = 0;      // since creation
    std::uint32_t restarts = 0;         // since creation
};

// The growth-time lookup tables for a progress p (1024 entries for v = i ÷ 1023).
// T_reveal shows strokes up to p − 0.002 fully and hides those from p + 0.002;
// T_front lights the strokes of the last 0.012 of growth, the newest brightest.
std::vector<float> frost_reveal_table(float p);
std::vector<float> frost_front_table(float p);

// The segments due by a progress: those with t ≤ min(p + 0.08, 1), by binary search of
// the pattern sorted by t.
std::size_t frost_segments_due(const std::vector<FrostSegment>& segments, float progress);

// One of the frost_look::kBands bands the lighting and the haze are worked in, across a
// layer of `size`: `narrow` the band itself (an equal share of the width, rounded up;
// the last band what remains), `wide` reaching frost_look::kBandMargin further on either
// side, within the layer.
struct FrostBand {
    RectF narrow, wide;
};
FrostBand frost_band(std::uint32_t k, SizeU size);

class TargetScope;

class FrostPainter {
  public:
    // A painter for the frost overlay whose canvas is `canvas`; the state gives the
    // opacity map's size. `wall_clock` (since 1970) mixes into the seed so that every
    // run grows other crystals; the first pattern generator starts at once.
    static Result<std::unique_ptr<FrostPainter>> create(Canvas& canvas, SizeU size,
                                                        const FrostState& state, float scale,
                                                        std::uint64_t seed,
                                                        std::chrono::nanoseconds wall_clock,
                                                        FrostPatternSource source = {});

    ~FrostPainter();
    FrostPainter(const FrostPainter&) = delete;
    FrostPainter& operator=(const FrostPainter&) = delete;

    // Brings the images up to date with the state's progress. Never waits for the
    // generator: until it has finished, a pending restart simply stays pending.
    Result<> prepare(const FrostState& state, Canvas& canvas);
    // Paints the frost through the opacity map, then the drops, into the current frame.
    Result<> draw(const FrostState& state, Canvas& canvas);
    // The picture no longer changes by itself; only a new state revision needs a draw.
    bool is_complete() const { return complete_; }
    // Frost that has melted away needs none of the working images (several hundred
    // megabytes on a 4K display): they are dropped here and made afresh by the first
    // prepare that starts the next pattern. The pattern generator and the seed sequence
    // are kept.
    void release_images();
    bool holds_images() const { return picture_ != nullptr; }
    // A pattern is being generated on its thread and has not been taken yet.
    bool pattern_pending() const { return generator_.valid() && !generator_.is_finished(); }

    const std::vector<FrostSegment>& segments() const { return segments_; }
    FrostPainterCounters counters() const;
    std::uint64_t seed() const { return seed_; }
    // The composed picture before the opacity map (for tests and previews).
    const Bitmap& picture() const { return *picture_; }
    // The pattern as far as it has grown, up to date in the band of the last haze pass
    // (for tests).
    const Bitmap& revealed() const { return *revealed_; }
    // Takes the lighting as out of date everywhere, so that each following lighting pass
    // relights its whole band, as if no tile were known to be up to date (for tests).
    void forget_lighting();
    // Takes the picture as out of date everywhere, so that the next compose draws it
    // whole, as on a canvas that does not redraw in parts (for tests).
    void forget_picture();
    // The parts of the picture the last prepare redrew; none when it did not compose
    // (for previews and tests).
    const std::vector<RectF>& redrawn() const { return redrawn_; }

  private:
    FrostPainter() = default;
    // The steps of prepare, in order.
    // Makes the images again where they were released, and starts the next pattern.
    Result<> begin_pattern(TargetScope& scope);
    // Draws the strokes due by the progress, in bounded batches; true if there were any.
    Result<bool> draw_due_strokes(TargetScope& scope, float p);
    // Sets the reveal and front tables for the progress and marks what they change.
    Result<> set_tables(float p);
    // This frame's share of the lighting and the haze.
    Result<> band_work(TargetScope& scope, float p);
    // Brings the front image and the picture up to date.
    Result<> compose(TargetScope& scope, float p);

    Result<> build(TargetScope& scope, std::uint32_t cols, std::uint32_t rows);
    Result<> build_effects(Canvas& canvas);
    Result<> restart(TargetScope& scope);
    Result<> draw_strokes(TargetScope& scope, std::size_t end);
    // Marks what a change of the reveal table shows at a stroke as out of date: the
    // revealed pattern and the picture where its pixels lie.
    void mark_revealed(const FrostSegment& s);
    // The same for the front table: the front image where the stroke's pixels lie, the
    // picture also where the front's glow carries them.
    void mark_front(const FrostSegment& s);
    // The lighting of the pattern inside `narrow`, where the bands in `bands` (a bit
    // each; all three for the whole image) have new strokes within its reach since they
    // were last lit; elsewhere it would come out as it stands.
    Result<> lighting_stage(TargetScope& scope, RectF narrow, std::uint8_t bands);
    void mark_unlit(const FrostSegment& s);
    Result<> halo_stage(TargetScope& scope, RectF narrow, RectF wide);
    // The picture through the state's opacity map.
    Result<> draw_picture(const FrostState& state, Canvas& canvas);
    void start_generator();

    SizeU size_;
    float scale_ = 1.0f;
    // Whether the canvas redraws kept images in parts; where it does not, the strokes
    // are not marked at all.
    bool partial_ = false;
    std::uint32_t cols_ = 0, rows_ = 0;
    FrostPatternSource source_;

    // Images first: the effects below borrow them and are dropped before them.
    std::unique_ptr<Bitmap> pattern_, arrival_, picture_, revealed_, height_map_, diffuse_, lit_,
        halo_, front_, mask_bitmap_;

    // The reveal chains: colour matrix → table transfer → alpha mask, for lit, pattern
    // and the front.
    struct RevealChain {
        std::unique_ptr<Effect> matrix, table, mask;
    };
    RevealChain reveal_lit_, reveal_pattern_, reveal_front_;
    // The opacity map enlarged ×4 as the mask of the picture.
    std::unique_ptr<Effect> mask_scale_, mask_chain_;
    // Lighting: the height map's blur, diffuse and specular light masked by the pattern,
    // and the per-channel scales that mix them into `lit`.
    std::unique_ptr<Effect> height_blur_, diffuse_light_, diffuse_masked_, specular_light_,
        specular_masked_, specular_scaled_, diffuse_strong_, diffuse_faint_;
    // Haze: two blurs of the revealed pattern, each tinted.
    std::unique_ptr<Effect> halo_wide_, halo_wide_tint_, halo_near_, halo_near_tint_;
    // The growing front's glow.
    std::unique_ptr<Effect> front_glow_;

    // Per band, the tiles where its lighting is out of date.
    std::array<StaleCells, frost_look::kBands> unlit_;

    // The picture, the front image, the revealed pattern and the haze are kept from
    // frame to frame; on a canvas that prefers it, each is redrawn only where something
    // it shows may have changed since it was last drawn there.
    StaleCells picture_stale_, front_stale_, revealed_stale_, halo_stale_;
    // Where the lit image will change when its tiles are next lit: near the strokes
    // drawn since.
    StaleCells lit_pending_;
    // The parts of the picture the last prepare redrew.
    std::vector<RectF> redrawn_;
    bool composed_growing_ = false;
    // The tables of the picture as last composed.
    std::vector<float> shown_reveal_, shown_front_;

    std::vector<FrostSegment> segments_;
    FrostGenerator generator_;
    std::uint64_t seed_ = 0;
    std::uint32_t drawn_ = 0;
    // The first of the strokes drawn this frame.
    std::uint32_t fresh_ = 0;
    std::uint32_t lighting_left_ = 0;
    std::uint32_t band_lighting_ = 0;
    std::uint32_t band_halo_ = 0;
    std::uint32_t settled_ = 0;
    std::uint32_t frame_count_ = 0;
    std::uint32_t lighting_passes_ = 0, halo_passes_ = 0, restarts_ = 0;
    float last_progress_ = 0.0f;
    bool restart_pending_ = true;
    bool complete_ = false;
};

}  // namespace nivora
