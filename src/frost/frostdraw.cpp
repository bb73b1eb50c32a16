#include "frost/frostdraw.h"

#include <algorithm>
#include <cmath>

#include "render/redraw_stale.h"
#include "render/target_scope.h"

namespace nivora {
namespace {

using namespace frost_look;

constexpr std::size_t kTableSize = 1024;
constexpr float kLastEntry = static_cast<float>(kTableSize - 1);
// Strokes are drawn this far of growth time ahead of the progress and then only
// revealed by the tables.
constexpr float kDrawAhead = 0.08f;
constexpr std::uint32_t kFirstBatch = 350;
constexpr std::uint32_t kBatch = 1000;
// The lighting is redone in tiles of this size where new strokes landed.
constexpr std::uint32_t kLightTile = 64;
// The kept images are redrawn in parts made of cells of this size.
constexpr std::uint32_t kPictureCell = 16;
// A bit per band, all of them: the whole layer.
constexpr std::uint8_t kAllBands = (1u << kBands) - 1;

constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};
// Where no stroke has arrived the arrival time is 1 (the latest).
constexpr Color kNoArrival{1.0f, 1.0f, 1.0f, 1.0f};

// What the reaches below add to what the look gives: a stroke's anti-aliased rim, the
// neighbours the lighting reads, the rounding of a blur's kernel; each at most this.
constexpr float kSlack = 2.0f;
// A table is read between its two nearest entries; one more on either side covers the
// rounding of a half-precision arrival image.
constexpr std::size_t kTableReadReach = 2;

float smooth(float x) {
    return x * x * (3.0f - 2.0f * x);
}

float stroke_width(const FrostSegment& s) {
    return s.kind == 1 ? s.width * kNeedleWidening : s.width;
}

// How far from a stroke's line its pixels reach: the wider arrival line and a pixel
// beyond it.
float stroke_reach(const FrostSegment& s) {
    return 0.5f * (stroke_width(s) + kArrivalWidening) + 1.0f;
}

// How far the lighting carries a stroke's pixels: half its widest width and the
// anti-aliased rim, the height map's blur and the lighting's neighbourhood.
float lighting_reach(const FrostSegment& s, float scale) {
    return 0.5f * s.width * kNeedleWidening + kSlack + gaussian_reach(kHeightBlur) * scale + kSlack;
}

// How far the front's glow carries a stroke's pixels.
float glow_reach(const FrostSegment& s, float scale) {
    return stroke_reach(s) + gaussian_reach(kFrontGlowBlur) * scale + kSlack;
}

// How far the haze carries a pixel of the revealed pattern: its wider blur.
float haze_reach(float scale) {
    return gaussian_reach(kHazeFarBlur) * scale + kSlack;
}

RectF around(const FrostSegment& s, float reach) {
    return grow(RectF{std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1),
                      std::max(s.y0, s.y1)},
                reach);
}

RectF whole_of(SizeU size) {
    return RectF{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
}

// The first and last entries at which two tables differ; false when they are equal.
bool table_change(const std::vector<float>& a, const std::vector<float>& b, std::size_t& first,
                  std::size_t& last) {
    bool any = false;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (!any) first = i;
        last = i;
        any = true;
    }
    return any;
}

Result<std::unique_ptr<Effect>> effect(Canvas& canvas, const EffectParams& params, const Image* in0,
                                       const Image* in1 = nullptr) {
    auto e = canvas.create_effect(params);
    if (!e) return e;
    (*e)->set_input(0, in0);
    if (in1) (*e)->set_input(1, in1);
    return e;
}

ColorMatrixEffect arrival_to_alpha() {
    // Output alpha = input red (the arrival time), no colour.
    ColorMatrixEffect m;
    for (auto& row : m.m)
        for (float& v : row) v = 0.0f;
    m.m[0][3] = 1.0f;
    return m;
}

TableTransferEffect alpha_table(std::vector<float> table) {
    TableTransferEffect t;
    t.red_disable = t.green_disable = t.blue_disable = true;
    t.alpha = std::move(table);
    return t;
}

ColorMatrixEffect tinted(const Tint& t) {
    auto f = [](double v) { return static_cast<float>(v); };
    return ColorMatrixEffect::premultiplied_scale(f(t.red * t.strength), f(t.green * t.strength),
                                                  f(t.blue * t.strength), f(t.strength));
}

Color color_of(const Tint& t) {
    return Color{static_cast<float>(t.red), static_cast<float>(t.green), static_cast<float>(t.blue),
                 static_cast<float>(t.strength)};
}

}  // namespace

std::vector<float> frost_reveal_table(float p) {
    std::vector<float> t(kTableSize);
    const float lo = p - kRevealSoftness;
    const float span = (p + kRevealSoftness) - lo;
    for (std::size_t i = 0; i < kTableSize; ++i) {
        const float v = static_cast<float>(i) / kLastEntry;
        t[i] = 1.0f - smooth(std::clamp((v - lo) / span, 0.0f, 1.0f));
    }
    return t;
}

std::vector<float> frost_front_table(float p) {
    std::vector<float> t(kTableSize, 0.0f);
    if (p >= 1.0f) return t;
    for (std::size_t i = 0; i < kTableSize; ++i) {
        const float v = static_cast<float>(i) / kLastEntry;
        if (v > p) continue;
        const float f = std::max(1.0f - (p - v) / kFrontLength, 0.0f);
        t[i] = std::min(f * f, 1.0f);
    }
    return t;
}

std::size_t frost_segments_due(const std::vector<FrostSegment>& segments, float progress) {
    const float until = std::min(progress + kDrawAhead, 1.0f);
    const auto it = std::upper_bound(segments.begin(), segments.end(), until,
                                     [](float t, const FrostSegment& s) { return t < s.t; });
    return static_cast<std::size_t>(it - segments.begin());
}

FrostBand frost_band(std::uint32_t k, SizeU size) {
    const auto w = static_cast<std::int32_t>(size.width);
    const auto h = static_cast<float>(size.height);
    const std::int32_t bw =
        (w + static_cast<std::int32_t>(kBands) - 1) / static_cast<std::int32_t>(kBands);
    const std::int32_t x0 = static_cast<std::int32_t>(k) * bw;
    return FrostBand{
        RectF{static_cast<float>(x0), 0.0f, static_cast<float>(std::min(x0 + bw, w)), h},
        RectF{static_cast<float>(std::max(x0 - kBandMargin, 0)), 0.0f,
              static_cast<float>(std::min(x0 + bw + kBandMargin, w)), h}};
}

FrostPainter::~FrostPainter() = default;

Result<std::unique_ptr<FrostPainter>> FrostPainter::create(Canvas& canvas, SizeU size,
                                                           const FrostState& state, float scale,
                                                           std::uint64_t seed,
                                                           std::chrono::nanoseconds wall_clock,
                                                           FrostPatternSource source) {
    std::unique_ptr<FrostPainter> p(new FrostPainter());
    p->size_ = size;
    p->scale_ = scale;
    p->partial_ = canvas.prefers_partial_redraw();
    p->cols_ = state.cols;
    p->rows_ = state.rows;
    p->source_ = source ? std::move(source) : FrostPatternSource(start_frost_generator);
    // Every run grows other crystals.
    if (wall_clock.count() > 0) seed ^= static_cast<std::uint64_t>(wall_clock.count());
    p->seed_ = seed;
    {
        TargetScope scope(canvas, BufferPrecision::Float32);
        if (auto r = p->build(scope, state.cols, state.rows); !r) return std::unexpected(r.error());
    }
    p->seed_ = next_frost_seed(p->seed_);
    p->start_generator();
    return p;
}

void FrostPainter::start_generator() {
    generator_ = source_(static_cast<float>(size_.width), static_cast<float>(size_.height), seed_);
}

void FrostPainter::forget_lighting() {
    for (StaleCells& band : unlit_) mark(band, whole_of(size_));
}

void FrostPainter::forget_picture() {
    picture_stale_.all = front_stale_.all = revealed_stale_.all = halo_stale_.all = true;
}

Result<> FrostPainter::build(TargetScope& scope, std::uint32_t cols, std::uint32_t rows) {
    Canvas& canvas = scope.canvas();
    const BitmapOptions target{.target = true};
    auto image = [&](std::unique_ptr<Bitmap>& out, PixelFormat format) -> Result<> {
        auto b = canvas.create_bitmap(size_, format, target);
        if (!b) return std::unexpected(b.error());
        out = std::move(*b);
        return {};
    };
    for (StaleCells& band : unlit_) {
        band = stale_cells(size_, kLightTile);
        clear(band);
    }
    picture_stale_ = stale_cells(size_, kPictureCell);
    front_stale_ = stale_cells(size_, kPictureCell);
    revealed_stale_ = stale_cells(size_, kPictureCell);
    halo_stale_ = stale_cells(size_, kPictureCell);
    lit_pending_ = stale_cells(size_, kPictureCell);
    clear(lit_pending_);
    for (auto* b :
         {&pattern_, &picture_, &revealed_, &height_map_, &diffuse_, &lit_, &halo_, &front_}) {
        if (auto r = image(*b, PixelFormat::Bgra8); !r) return r;
    }
    if (auto r = image(arrival_, PixelFormat::Float); !r) return r;
    {
        const SizeU cells{std::max(cols, 1u), std::max(rows, 1u)};
        auto b = canvas.create_bitmap(cells, PixelFormat::A8, BitmapOptions{});
        if (!b) return std::unexpected(b.error());
        mask_bitmap_ = std::move(*b);
    }
    if (auto r = build_effects(canvas); !r) return r;
    // Bitmaps start transparent; the arrival image starts with nothing arrived, so the
    // picture drawn while the first pattern is still being generated is empty.
    return scope.draw_into(*arrival_, [&] { canvas.clear(kNoArrival); });
}

Result<> FrostPainter::build_effects(Canvas& canvas) {
    auto make = [](std::unique_ptr<Effect>& out, Result<std::unique_ptr<Effect>> made) -> Result<> {
        if (!made) return std::unexpected(made.error());
        out = std::move(*made);
        return {};
    };
    auto chain = [&](RevealChain& c, const Image* source) -> Result<> {
        if (auto r = make(c.matrix, effect(canvas, arrival_to_alpha(), arrival_.get())); !r)
            return r;
        if (auto r = make(c.table,
                          effect(canvas, alpha_table(frost_reveal_table(0.0f)), c.matrix.get()));
            !r)
            return r;
        return make(c.mask, effect(canvas, AlphaMaskEffect{}, source, c.table.get()));
    };
    if (auto r = chain(reveal_lit_, lit_.get()); !r) return r;
    if (auto r = chain(reveal_pattern_, pattern_.get()); !r) return r;
    if (auto r = chain(reveal_front_, pattern_.get()); !r) return r;

    ScaleEffect enlarge;
    enlarge.scale = {static_cast<float>(kFrostCell), static_cast<float>(kFrostCell)};
    enlarge.interpolation = Interpolation::Linear;
    if (auto r = make(mask_scale_, effect(canvas, enlarge, mask_bitmap_.get())); !r) return r;
    if (auto r =
            make(mask_chain_, effect(canvas, AlphaMaskEffect{}, picture_.get(), mask_scale_.get()));
        !r)
        return r;

    // The embossing light.
    const float surface = kSurfaceScale * scale_;
    if (auto r = make(height_blur_,
                      effect(canvas, GaussianBlurEffect{kHeightBlur * scale_}, pattern_.get()));
        !r)
        return r;
    DistantDiffuseEffect diffuse;
    diffuse.azimuth = kLightAzimuth;
    diffuse.elevation = kLightElevation;
    diffuse.diffuse_constant = 1.0f;
    diffuse.surface_scale = surface;
    diffuse.color = color_of(kLight);
    if (auto r = make(diffuse_light_, effect(canvas, diffuse, height_map_.get())); !r) return r;
    if (auto r = make(diffuse_masked_,
                      effect(canvas, AlphaMaskEffect{}, diffuse_light_.get(), pattern_.get()));
        !r)
        return r;
    DistantSpecularEffect specular;
    specular.azimuth = kLightAzimuth;
    specular.elevation = kLightElevation;
    specular.specular_exponent = kSpecularExponent;
    specular.specular_constant = 1.0f;
    specular.surface_scale = surface;
    specular.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    if (auto r = make(specular_light_, effect(canvas, specular, height_map_.get())); !r) return r;
    if (auto r = make(specular_masked_,
                      effect(canvas, AlphaMaskEffect{}, specular_light_.get(), pattern_.get()));
        !r)
        return r;
    if (auto r = make(diffuse_strong_, effect(canvas, tinted(kDiffuseStrong), diffuse_.get())); !r)
        return r;
    if (auto r = make(diffuse_faint_, effect(canvas, tinted(kDiffuseFaint), diffuse_.get())); !r)
        return r;
    if (auto r = make(specular_scaled_, effect(canvas, tinted(kSpecular), specular_masked_.get()));
        !r)
        return r;

    // The haze.
    if (auto r = make(halo_wide_,
                      effect(canvas, GaussianBlurEffect{kHazeFarBlur * scale_}, revealed_.get()));
        !r)
        return r;
    if (auto r = make(halo_wide_tint_, effect(canvas, tinted(kHazeFar), halo_wide_.get())); !r)
        return r;
    if (auto r = make(halo_near_,
                      effect(canvas, GaussianBlurEffect{kHazeNearBlur * scale_}, revealed_.get()));
        !r)
        return r;
    if (auto r = make(halo_near_tint_, effect(canvas, tinted(kHazeNear), halo_near_.get())); !r)
        return r;

    // The front's glow.
    return make(front_glow_,
                effect(canvas, GaussianBlurEffect{kFrontGlowBlur * scale_}, front_.get()));
}

FrostPainterCounters FrostPainter::counters() const {
    return FrostPainterCounters{drawn_,           lighting_left_, band_lighting_,
                                band_halo_,       settled_,       frame_count_,
                                lighting_passes_, halo_passes_,   restarts_};
}

Result<> FrostPainter::prepare(const FrostState& state, Canvas& canvas) {
    const float p = state.progress;
    redrawn_.clear();
    // Progress going down means the frost melted away and begins anew.
    if (p < last_progress_) restart_pending_ = true;
    const bool unchanged = std::fabs(p - last_progress_) <= 0.00001f;
    last_progress_ = p;
    if (complete_ && !restart_pending_) return {};

    TargetScope scope(canvas, BufferPrecision::Float32);
    bool restarted = false;
    if (restart_pending_) {
        if (!generator_.valid() || !generator_.is_finished()) return {};
        if (auto r = begin_pattern(scope); !r) return r;
        restarted = true;
    }
    const Result<bool> new_strokes = draw_due_strokes(scope, p);
    if (!new_strokes) return std::unexpected(new_strokes.error());
    if (restarted || (p < 1.0f && unchanged && !*new_strokes)) return {};

    if (auto r = set_tables(p); !r) return r;
    if (auto r = band_work(scope, p); !r) return r;
    if (auto r = compose(scope, p); !r) return r;
    if (settled_ >= kBands) complete_ = true;
    return {};
}

void FrostPainter::release_images() {
    // The effects borrow the images: they go first.
    for (RevealChain* c : {&reveal_lit_, &reveal_pattern_, &reveal_front_}) *c = {};
    for (auto* e :
         {&mask_chain_, &mask_scale_, &height_blur_, &diffuse_light_, &diffuse_masked_,
          &specular_light_, &specular_masked_, &specular_scaled_, &diffuse_strong_, &diffuse_faint_,
          &halo_wide_, &halo_wide_tint_, &halo_near_, &halo_near_tint_, &front_glow_})
        e->reset();
    for (auto* b : {&pattern_, &arrival_, &picture_, &revealed_, &height_map_, &diffuse_, &lit_,
                    &halo_, &front_, &mask_bitmap_})
        b->reset();
    for (StaleCells& band : unlit_) band = StaleCells{};
    picture_stale_ = front_stale_ = revealed_stale_ = halo_stale_ = lit_pending_ = StaleCells{};
    shown_reveal_.clear();
    shown_front_.clear();
    redrawn_.clear();
    composed_growing_ = false;
    segments_ = {};  // the next freeze takes a new pattern
    drawn_ = fresh_ = lighting_left_ = band_lighting_ = band_halo_ = settled_ = frame_count_ = 0;
    last_progress_ = 0.0f;
    restart_pending_ = true;
    complete_ = false;
}

Result<> FrostPainter::begin_pattern(TargetScope& scope) {
    if (!holds_images()) {
        // Released after the last melt: made again now that they are needed.
        if (auto r = build(scope, cols_, rows_); !r) {
            release_images();  // half-made images are not kept either
            return r;
        }
    }
    return restart(scope);
}

Result<> FrostPainter::restart(TargetScope& scope) {
    Canvas& canvas = scope.canvas();
    seed_ = next_frost_seed(seed_);
    segments_ = generator_.take();
    seed_ = next_frost_seed(seed_);
    // The following pattern is ready long before it is needed.
    start_generator();
    drawn_ = lighting_left_ = band_lighting_ = band_halo_ = settled_ = frame_count_ = 0;
    ++restarts_;
    // The cleared pattern's lighting is the cleared lit image.
    for (StaleCells& band : unlit_) clear(band);
    for (Bitmap* b : {pattern_.get(), picture_.get(), revealed_.get(), height_map_.get(),
                      diffuse_.get(), lit_.get(), halo_.get()}) {
        if (auto r = scope.draw_into(*b, [&] { canvas.clear(kTransparent); }); !r) return r;
    }
    if (auto r = scope.draw_into(*arrival_, [&] { canvas.clear(kNoArrival); }); !r) return r;
    restart_pending_ = false;
    complete_ = false;
    picture_stale_.all = front_stale_.all = revealed_stale_.all = halo_stale_.all = true;
    clear(lit_pending_);
    return {};
}

Result<bool> FrostPainter::draw_due_strokes(TargetScope& scope, float p) {
    fresh_ = drawn_;
    const std::size_t due = frost_segments_due(segments_, p);
    const std::size_t limit = drawn_ == 0 ? kFirstBatch : std::size_t{drawn_} + kBatch;
    const std::size_t end = std::min(due, limit);
    if (end <= drawn_) return false;
    if (auto r = draw_strokes(scope, end); !r) return std::unexpected(r.error());
    return true;
}

Result<> FrostPainter::draw_strokes(TargetScope& scope, std::size_t end) {
    Canvas& canvas = scope.canvas();
    const StrokeStyle style = StrokeStyle::round();
    const auto first = segments_.begin() + drawn_;
    const auto last = segments_.begin() + static_cast<std::ptrdiff_t>(end);
    auto r = scope.draw_into(*pattern_, [&] {
        for (auto it = first; it != last; ++it) {
            const float opacity = it->kind == 1 ? it->brightness * kNeedleOpacity : it->brightness;
            canvas.draw_line({it->x0, it->y0}, {it->x1, it->y1},
                             Brush::solid(kStrokeColor, opacity), stroke_width(*it), style);
        }
    });
    if (!r) return r;
    // Each pixel of `arrival` keeps the earliest growth time of the strokes over it;
    // its strokes are a little wider so the reveal covers the anti-aliased rims. They are
    // drawn aliased: a pixel takes a stroke's time whole or not at all, so that every
    // arrival time is the time of a stroke over that pixel (or 1), and the pixels a
    // change of the tables can reach are those of the strokes whose times it spans.
    const AntialiasMode antialias = canvas.antialias_mode();
    r = scope.draw_into(*arrival_, [&] {
        canvas.set_primitive_blend(PrimitiveBlend::Min);
        canvas.set_antialias_mode(AntialiasMode::Aliased);
        for (auto it = first; it != last; ++it) {
            canvas.draw_line({it->x0, it->y0}, {it->x1, it->y1},
                             Brush::solid(Color{it->t, it->t, it->t, 1.0f}),
                             stroke_width(*it) + kArrivalWidening, style);
        }
        canvas.set_antialias_mode(antialias);
        canvas.set_primitive_blend(PrimitiveBlend::SourceOver);
    });
    if (!r) return r;
    for (auto it = first; it != last; ++it) {
        mark_unlit(*it);
        if (partial_) {
            // The picture and the front image are marked once this frame's tables are
            // known; the revealed pattern changes where a new stroke overlaps one shown.
            mark(revealed_stale_, around(*it, stroke_reach(*it)));
            mark(lit_pending_, around(*it, lighting_reach(*it, scale_)));
        }
    }
    drawn_ = static_cast<std::uint32_t>(end);
    lighting_left_ = kBands;  // every band is lit once more
    return {};
}

void FrostPainter::mark_unlit(const FrostSegment& s) {
    const RectF reached = around(s, lighting_reach(s, scale_));
    for (StaleCells& band : unlit_) mark(band, reached);
}

void FrostPainter::mark_revealed(const FrostSegment& s) {
    const RectF r = around(s, stroke_reach(s));
    mark(revealed_stale_, r);
    mark(picture_stale_, r);
}

void FrostPainter::mark_front(const FrostSegment& s) {
    mark(front_stale_, around(s, stroke_reach(s)));
    mark(picture_stale_, around(s, glow_reach(s, scale_)));
}

Result<> FrostPainter::set_tables(float p) {
    std::vector<float> reveal = frost_reveal_table(p);
    std::vector<float> front = frost_front_table(p);
    if (auto r = reveal_pattern_.table->set_params(alpha_table(reveal)); !r) return r;
    if (auto r = reveal_lit_.table->set_params(alpha_table(reveal)); !r) return r;
    if (auto r = reveal_front_.table->set_params(alpha_table(front)); !r) return r;
    // The picture changes where an arrival time meets a table entry that changed: the
    // pixels of the strokes whose times lie between those entries, read as far as
    // kTableReadReach either side. Where no stroke has arrived the time is 1, and the
    // faint rims beyond the arrival lines show there: the last entry reaches everywhere.
    std::size_t reveal_first = 0, reveal_last = 0, front_first = 0, front_last = 0;
    const bool reveal_changed = table_change(reveal, shown_reveal_, reveal_first, reveal_last);
    const bool front_changed = table_change(front, shown_front_, front_first, front_last);
    const std::size_t hi =
        std::max(reveal_changed ? reveal_last : 0, front_changed ? front_last : 0);
    if (shown_reveal_.size() != kTableSize || shown_front_.size() != kTableSize ||
        hi + kTableReadReach >= kTableSize - 1) {
        picture_stale_.all = front_stale_.all = revealed_stale_.all = true;
    } else if (partial_) {
        const auto drawn = segments_.begin() + drawn_;
        float before = 2.0f;  // the earliest time a changed entry reaches
        const auto reach = static_cast<float>(kTableReadReach);
        auto window = [&](std::size_t first, std::size_t last, auto mark_one) {
            const float from = (static_cast<float>(first) - reach) / kLastEntry;
            const float to = (static_cast<float>(last) + reach) / kLastEntry;
            before = std::min(before, from);
            auto it = std::lower_bound(segments_.begin(), drawn, from,
                                       [](const FrostSegment& s, float t) { return s.t < t; });
            for (; it != drawn && it->t <= to; ++it) (this->*mark_one)(*it);
        };
        // The revealed pattern and lighting show the reveal table, the front image (and
        // its glow) the front table: each changes only where its own table did.
        if (reveal_changed) window(reveal_first, reveal_last, &FrostPainter::mark_revealed);
        if (front_changed) window(front_first, front_last, &FrostPainter::mark_front);
        // A stroke drawn this frame shows at once where its time is before the windows
        // (drawing lags behind the progress). Past them its own pixels show nothing yet;
        // where it overlaps a stroke in the front, the front image changes, but that
        // stroke is marked with the front's window (every entry of the front table
        // changes as the progress moves). Tables that did not change cover nothing.
        for (auto it = segments_.begin() + fresh_; it != drawn; ++it) {
            if (!reveal_changed || !front_changed || it->t < before) {
                mark_revealed(*it);
                mark_front(*it);
            }
        }
    }
    shown_reveal_ = std::move(reveal);
    shown_front_ = std::move(front);
    return {};
}

Result<> FrostPainter::band_work(TargetScope& scope, float p) {
    // The lighting after new strokes on odd frames, the haze otherwise.
    const std::uint32_t f = frame_count_;
    frame_count_ = f + 1;
    if (lighting_left_ > 0 && (f % 2) == 1) {
        const FrostBand band = frost_band(band_lighting_, size_);
        if (auto r =
                lighting_stage(scope, band.narrow, static_cast<std::uint8_t>(1u << band_lighting_));
            !r)
            return r;
        band_lighting_ = (band_lighting_ + 1) % kBands;
        lighting_left_ -= 1;
    } else {
        const FrostBand band = frost_band(band_halo_, size_);
        if (auto r = halo_stage(scope, band.narrow, band.wide); !r) return r;
        band_halo_ = (band_halo_ + 1) % kBands;
        if (p >= 1.0f && lighting_left_ == 0 && drawn_ == segments_.size()) settled_ += 1;
    }
    // Settled: a haze pass over every band with nothing left to light. The whole layer is
    // worked once more, and the picture is complete.
    if (settled_ >= kBands) {
        const RectF all = whole_of(size_);
        if (auto r = lighting_stage(scope, all, kAllBands); !r) return r;
        if (auto r = halo_stage(scope, all, all); !r) return r;
    }
    return {};
}

Result<> FrostPainter::lighting_stage(TargetScope& scope, RectF narrow, std::uint8_t bands) {
    Canvas& canvas = scope.canvas();
    ++lighting_passes_;
    const RectF image = whole_of(size_);
    const StaleCells& grid = unlit_[0];  // every band's grid has the same cells
    auto tile_rect = [&](std::uint32_t tx0, std::uint32_t tx1, std::uint32_t ty) {
        const auto edge = static_cast<float>(grid.cell);
        return RectF{static_cast<float>(tx0) * edge, static_cast<float>(ty) * edge,
                     static_cast<float>(tx1) * edge, static_cast<float>(ty + 1) * edge};
    };
    auto unlit = [&](std::size_t i) {
        for (std::uint32_t b = 0; b < kBands; ++b)
            if ((bands >> b & 1u) != 0 && unlit_[b].marks[i] != 0) return true;
        return false;
    };
    // Runs of out-of-date tiles along each row of tiles, each lit as a band is: the
    // height map one pixel beyond (the lighting reads its neighbours), the light inside.
    for (std::uint32_t ty = 0; ty < grid.rows; ++ty) {
        const std::size_t row = static_cast<std::size_t>(ty) * grid.cols;
        for (std::uint32_t tx = 0; tx < grid.cols;) {
            if (!unlit(row + tx)) {
                ++tx;
                continue;
            }
            std::uint32_t end = tx + 1;
            while (end < grid.cols && unlit(row + end)) ++end;
            const RectF inside = intersect(tile_rect(tx, end, ty), narrow);
            for (std::uint32_t b = 0; b < kBands; ++b) {
                if ((bands >> b & 1u) == 0) continue;
                std::fill(unlit_[b].marks.begin() + static_cast<std::ptrdiff_t>(row + tx),
                          unlit_[b].marks.begin() + static_cast<std::ptrdiff_t>(row + end),
                          std::uint8_t{0});
            }
            tx = end;
            if (inside.empty()) continue;
            const RectF around = intersect(grow(inside, 1.0f), image);
            if (auto r = scope.draw_into(
                    *height_map_,
                    [&] {
                        canvas.clear(kTransparent);
                        canvas.draw_image(*height_blur_, {}, Interpolation::Nearest,
                                          CompositeMode::SourceOver);
                    },
                    around);
                !r)
                return r;
            if (auto r = scope.draw_into(
                    *diffuse_,
                    [&] {
                        canvas.clear(kTransparent);
                        canvas.draw_image(*diffuse_masked_, {}, Interpolation::Nearest,
                                          CompositeMode::SourceOver);
                    },
                    inside);
                !r)
                return r;
            // The lit image changes only near the strokes drawn since it was last lit.
            hand_over(lit_pending_, picture_stale_, inside);
            if (auto r = scope.draw_into(
                    *lit_,
                    [&] {
                        canvas.clear(kTransparent);
                        canvas.draw_image(*diffuse_strong_, {}, Interpolation::Linear,
                                          CompositeMode::SourceOver);
                        canvas.draw_image(*diffuse_faint_, {}, Interpolation::Linear,
                                          CompositeMode::Plus);
                        canvas.draw_image(*specular_scaled_, {}, Interpolation::Linear,
                                          CompositeMode::Plus);
                        canvas.draw_image(*pattern_, {}, Interpolation::Linear,
                                          CompositeMode::SourceOver);
                    },
                    inside);
                !r)
                return r;
        }
    }
    return {};
}

Result<> FrostPainter::halo_stage(TargetScope& scope, RectF narrow, RectF wide) {
    Canvas& canvas = scope.canvas();
    ++halo_passes_;
    auto draw_revealed = [&] {
        canvas.clear(kTransparent);
        canvas.draw_image(*reveal_pattern_.mask, {}, Interpolation::Nearest,
                          CompositeMode::SourceOver);
    };
    std::vector<RectF> changed;
    if (auto r = scope.draw_into(
            *revealed_,
            [&] { changed = redraw_stale(canvas, revealed_stale_, wide, draw_revealed); }, wide);
        !r)
        return r;
    // The haze is out of date wherever it reaches a redrawn part of the revealed
    // pattern; elsewhere it would come out as it is.
    const float reach = haze_reach(scale_);
    for (const RectF& part : changed) mark(halo_stale_, grow(part, reach));
    auto draw_halo = [&] {
        canvas.clear(kTransparent);
        canvas.draw_image(*halo_wide_tint_, {}, Interpolation::Linear, CompositeMode::SourceOver);
        canvas.draw_image(*halo_near_tint_, {}, Interpolation::Linear, CompositeMode::SourceOver);
    };
    if (auto r = scope.draw_into(
            *halo_, [&] { changed = redraw_stale(canvas, halo_stale_, narrow, draw_halo); },
            narrow);
        !r)
        return r;
    for (const RectF& part : changed) mark(picture_stale_, part);
    return {};
}

Result<> FrostPainter::compose(TargetScope& scope, float p) {
    Canvas& canvas = scope.canvas();
    const bool growing = p < 1.0f;
    // The front image is kept only while the frost grows.
    if (growing && !composed_growing_) front_stale_.all = true;
    composed_growing_ = growing;
    const RectF all = whole_of(size_);
    auto draw_front = [&] {
        canvas.clear(kTransparent);
        canvas.draw_image(*reveal_front_.mask, {}, Interpolation::Nearest,
                          CompositeMode::SourceOver);
    };
    auto draw_picture = [&] {
        // The haze covers the whole picture: copied, it stands for clearing the picture
        // and drawing it over the cleared pixels, in one pass.
        canvas.draw_image(*halo_, {}, Interpolation::Nearest, CompositeMode::Copy);
        canvas.draw_image(*reveal_lit_.mask, {}, Interpolation::Nearest, CompositeMode::SourceOver);
        if (growing) {
            // The growing front glows.
            canvas.draw_image(*front_glow_, {}, Interpolation::Linear, CompositeMode::Plus);
            canvas.draw_image(*front_, {}, Interpolation::Linear, CompositeMode::Plus);
        }
    };
    if (growing) {
        if (auto r = scope.draw_into(*front_,
                                     [&] { redraw_stale(canvas, front_stale_, all, draw_front); });
            !r)
            return r;
    }
    return scope.draw_into(
        *picture_, [&] { redrawn_ = redraw_stale(canvas, picture_stale_, all, draw_picture); });
}

Result<> FrostPainter::draw(const FrostState& state, Canvas& canvas) {
    // Until the next pattern has begun, the picture is the last one's, finished: frost
    // that freezes again shows clear glass (and its drops) until the new crystals grow.
    if (!restart_pending_ && holds_images()) {
        if (auto r = draw_picture(state, canvas); !r) return r;
    }
    const Brush drop = Brush::solid(kDropColor);
    const Brush glint = Brush::solid(kHighlightColor);
    for (const MeltDrop& d : state.drops) {
        canvas.fill_ellipse(Ellipse{{d.x, d.y}, d.size, 1.2f * d.size}, drop);
        const float r = 0.3f * d.size;
        canvas.fill_ellipse(Ellipse{{d.x - 0.35f * d.size, d.y - 0.4f * d.size}, r, r}, glint);
    }
    return {};
}

Result<> FrostPainter::draw_picture(const FrostState& state, Canvas& canvas) {
    const bool fits = state.cols == cols_ && state.rows == rows_ && !state.alpha.empty();
    const auto [lo, hi] = fits ? std::minmax_element(state.alpha.begin(), state.alpha.end())
                               : std::pair{state.alpha.end(), state.alpha.end()};
    if (fits && *lo == *hi) {
        // One opacity everywhere (growing, melting, or frozen and never wiped): the
        // picture at that opacity, without enlarging a map that says nothing.
        if (*lo == 255) {
            canvas.draw_image(*picture_, {}, Interpolation::Nearest, CompositeMode::SourceOver);
        } else if (*lo > 0) {
            canvas.draw_bitmap(*picture_, whole_of(size_), static_cast<float>(*lo) / 255.0f,
                               Interpolation::Nearest);
        }
    } else {
        if (fits) {
            if (auto r = mask_bitmap_->copy_from_memory(state.alpha.data(), cols_); !r) return r;
        }
        canvas.draw_image(*mask_chain_, {}, Interpolation::Linear, CompositeMode::SourceOver);
    }
    return {};
}

}  // namespace nivora
