// The canvas on its own: each primitive, each primitive blend, each effect kind, sprite
// batches and text, in small pictures whose every value is fixed here.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "fireworks/fireworksdraw.h"
#include "scenes/scene_list.h"

namespace nivora {
namespace {

// Every scene clears to this zero colour, so any pixel a scene leaves unpainted is zero in all
// four channels on each backend.
constexpr Color kTransparent{0.0f, 0.0f, 0.0f, 0.0f};

// Why a scene may differ as much as it does.
constexpr std::string_view kAlignedReason =
    "aligned to whole pixels: no edge is shared, only 8-bit rounding may differ (1 level)";
// Each reason's level count in parentheses matches the first value of the tolerances that quote it
// in kCanvasScenes; this one goes with kAntialiased, whose 0.06 sits beside its 2.
constexpr std::string_view kAntialiasedReason =
    "antialiased edges: each backend estimates edge coverage its own way, so edge pixels "
    "(a few per cent of the picture) may differ; everything else within 2 levels";
// Quoted by bitmap-linear and alpha-mask, the two scenes that resample linearly at a scale other
// than one.
constexpr std::string_view kBilinear =
    "bilinear sampling: the graphics processor keeps the weights in fewer bits (3 levels)";
// Quoted only by radial-gradient.
constexpr std::string_view kGradient =
    "a gradient is interpolated and may be dithered in 8 bits on the graphics processor "
    "(3 levels)";
// Shared by color-matrix and table-transfer, each allowing 2 levels.
constexpr std::string_view kFloatEffect =
    "effect arithmetic in floating point, un-premultiplying 8-bit colour on the way "
    "(2 levels)";
// Used by blur-balanced; blur-speed has its own, looser reason below.
constexpr std::string_view kBlur =
    "a Gaussian blur: Direct2D's kernel is truncated and weighted on the graphics "
    "processor, ours is evaluated exactly (3 levels)";
// The 8 levels here are the widest tolerance among the canvas scenes.
constexpr std::string_view kBlurSpeed =
    "a Gaussian blur optimised for speed: both backends may blur a coarser copy and "
    "scale it back (8 levels)";
// Both lighting scenes quote it with 6 levels and light the same bumps heights.
constexpr std::string_view kLighting =
    "lighting: normals from 8-bit heights with Direct2D's kernel-unit defaults against "
    "the SVG model, lit in floating point (6 levels)";
// Both sprite scenes quote it; dot_sprites sets the aliased mode that the first clause describes.
constexpr std::string_view kSprites =
    "sprites: aliased pixel-centre edges on both, texels sampled bilinearly with the "
    "graphics processor's weights (3 levels, a rotated edge's pixels may differ)";
// Only the text scene quotes it, and that scene also needs antialiasing.
constexpr std::string_view kText =
    "text: Windows draws the system's font (Segoe UI) with DirectWrite, the software "
    "canvas the embedded DejaVu Sans with its own rasterizer; the words sit in the same "
    "places, the glyph shapes differ";

// Each scene returns through this, so a failure reported when the pass ends becomes the scene's
// result.
Result<void> end(Canvas& canvas) {
    return canvas.end_draw();
}

// Scenes make their bitmaps, geometries and effects first and call this only afterwards; it begins
// the pass, drops any transform left on the canvas by earlier drawing and clears to transparent,
// so nothing the target held before shows through.
void start(Canvas& canvas) {
    canvas.begin_draw();
    canvas.set_transform(Matrix3x2::identity());
    canvas.clear(kTransparent);
}

// A w × h premultiplied BGRA8 picture with colour and alpha varying smoothly and in
// steps, the input of the bitmap and effect scenes.
std::vector<std::uint8_t> test_pattern(std::uint32_t w, std::uint32_t h) {
    // Widening w before multiplying keeps w * h * 4 in size_t; rows are packed with no padding,
    // which is why the pitch passed with these pixels is w * 4.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Coordinates of the pixel centre in (0, 1): for w = 8, x = 0 gives 0.0625 and x = 7
            // gives 0.9375.
            const float fx = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            const float fy = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            // Offsets from the picture's middle; the body below is opaque out to a distance of
            // 0.1875 (1.6 − 3.2 × 0.1875 = 1) and fades to zero at 0.5, so the corners are fully
            // transparent.
            const float dx = fx - 0.5f, dy = fy - 0.5f;
            // A soft round body with a checker of two strengths over it.
            float a = std::clamp(1.6f - 3.2f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            // Squares of 4 × 4 pixels alternate: x = 5, y = 2 gives 1 + 0, odd, and keeps its
            // alpha, while x = 5, y = 6 gives 1 + 1, even, and drops to 70 per cent.
            if (((x / 4) + (y / 4)) % 2 == 0) a *= 0.7f;
            // Red rises from left to right, blue falls from 1 to 0.4, green rises from 0.3 to 0.8
            // downwards; all stay within [0, 1], so no colour byte can exceed the alpha byte.
            const float r = fx, g = 0.3f + 0.5f * fy, b = 1.0f - 0.6f * fx;
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            // Bytes go blue, green, red, alpha, each colour multiplied by a to premultiply: with a
            // = 0.7 and r = 0.5, red is lround(89.25) = 89 and alpha lround(178.5) = 179.
            p[0] = static_cast<std::uint8_t>(std::lround(b * a * 255.0f));
            p[1] = static_cast<std::uint8_t>(std::lround(g * a * 255.0f));
            p[2] = static_cast<std::uint8_t>(std::lround(r * a * 255.0f));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
    }
    return px;
}

// Makes the pattern a BGRA8 bitmap with a pitch of w * 4 bytes; a failure comes back in the
// Result, which callers pass on through std::unexpected because their own Result type differs.
Result<std::unique_ptr<Bitmap>> pattern_bitmap(Canvas& canvas, std::uint32_t w, std::uint32_t h) {
    const std::vector<std::uint8_t> px = test_pattern(w, h);
    return canvas.create_bitmap({w, h}, PixelFormat::Bgra8, {}, px.data(), w * 4);
}

// ---- primitives --------------------------------------------------------------------

Result<void> rectangles(Canvas& canvas) {
    start(canvas);
    // Whole-pixel edges keep this scene within kAligned; the half-transparent blue overlaps the
    // red from (20, 20) to (36, 36) and the green from x 44 to 60, testing source-over on colour
    // already there.
    canvas.fill_rectangle({4, 4, 36, 36}, Brush::solid({0.9f, 0.2f, 0.1f, 1.0f}));
    canvas.fill_rectangle({20, 20, 60, 52}, Brush::solid({0.1f, 0.3f, 0.9f, 0.5f}));
    canvas.fill_rectangle({44, 8, 92, 40}, Brush::solid({0.2f, 0.8f, 0.3f, 1.0f}, 0.3f));
    // A clip and a whole-pixel translation: still aligned.
    canvas.push_axis_aligned_clip({64, 30, 90, 60}, AntialiasMode::Aliased);
    canvas.set_transform(Matrix3x2::translation(8, 4));
    canvas.fill_rectangle({50, 20, 90, 70}, Brush::solid({1.0f, 1.0f, 1.0f, 0.75f}));
    // Transform and clip are undone before the pass ends, leaving neither in force on the canvas.
    canvas.set_transform(Matrix3x2::identity());
    canvas.pop_axis_aligned_clip();
    return end(canvas);
}

Result<void> blends(Canvas& canvas) {
    start(canvas);
    // Four columns 32 wide fill the 128-pixel scene exactly; in each, the base is drawn
    // source-over and the two smaller rectangles with that column's blend.
    constexpr std::array<PrimitiveBlend, 4> kBlends = {
        PrimitiveBlend::SourceOver, PrimitiveBlend::Add, PrimitiveBlend::Min, PrimitiveBlend::Copy};
    for (std::size_t i = 0; i < kBlends.size(); ++i) {
        const float x = 32.0f * static_cast<float>(i);
        // Reset in every column because the previous iteration left its own blend set; without it
        // the bases from the second column on would be drawn with Add, Min or Copy.
        canvas.set_primitive_blend(PrimitiveBlend::SourceOver);
        canvas.fill_rectangle({x, 0, x + 32, 48}, Brush::solid({0.2f, 0.4f, 0.6f, 0.8f}));
        canvas.set_primitive_blend(kBlends[i]);
        canvas.fill_rectangle({x + 4, 8, x + 28, 40}, Brush::solid({0.7f, 0.3f, 0.5f, 0.6f}));
        canvas.fill_rectangle({x + 8, 16, x + 24, 32},
                              Brush::solid({0.1f, 0.9f, 0.2f, 1.0f}, 0.5f));
    }
    // Leaves source-over in force for whatever the canvas draws next.
    canvas.set_primitive_blend(PrimitiveBlend::SourceOver);
    return end(canvas);
}

Result<void> bitmaps(Canvas& canvas) {
    // The bitmap is made before the pass begins, as in every scene that needs resources.
    auto bitmap = pattern_bitmap(canvas, 8, 8);
    if (!bitmap) return std::unexpected(bitmap.error());
    start(canvas);
    // Nearest scaling by a whole factor keeps these within kAligned: 8 × 8 texels become 32 × 32
    // pixels, each texel four pixels a side.
    canvas.draw_bitmap(**bitmap, {0, 0, 32, 32}, 1.0f, Interpolation::Nearest);
    canvas.draw_bitmap(**bitmap, {32, 0, 64, 32}, 0.5f, Interpolation::Nearest);
    // Drawn at its own size, so linear sampling falls on texel centres; the last draw takes the 4
    // × 4 texels from (2, 2) to (6, 6) into 16 × 16 pixels.
    canvas.draw_bitmap(**bitmap, {64, 0, 72, 8}, 1.0f, Interpolation::Linear);
    canvas.draw_bitmap(**bitmap, {64, 16, 80, 32}, 0.8f, Interpolation::Nearest, RectF{2, 2, 6, 6});
    return end(canvas);
}

Result<void> bitmap_linear(Canvas& canvas) {
    auto bitmap = pattern_bitmap(canvas, 16, 16);
    if (!bitmap) return std::unexpected(bitmap.error());
    start(canvas);
    // Enlarged four times and then twice, pixel centres fall between texels and are blended, which
    // is what kBilinear allows for.
    canvas.draw_bitmap(**bitmap, {0, 0, 64, 64}, 1.0f, Interpolation::Linear);
    canvas.draw_bitmap(**bitmap, {64, 0, 96, 32}, 0.6f, Interpolation::Linear);
    return end(canvas);
}

Result<void> shapes_filled(Canvas& canvas) {
    // Up the left side from (8, 90), two quadratic curves across the top to (92, 64), then down to
    // (92, 90).
    PathData path;
    path.begin_figure({8, 90});
    path.add_line({8, 70});
    path.add_quadratic_bezier({30, 50}, {52, 72});
    path.add_quadratic_bezier({70, 88}, {92, 64});
    path.add_line({92, 90});
    path.end_figure();
    // The geometry is made before the pass, like the bitmaps.
    auto geometry = canvas.create_path_geometry(path);
    if (!geometry) return std::unexpected(geometry.error());
    start(canvas);
    // Fractional centres, radii and edges leave every boundary pixel partly covered, so each
    // backend's coverage estimate matters and kAntialiased applies.
    canvas.fill_ellipse({{32.3f, 30.6f}, 24.2f, 18.7f}, Brush::solid({0.95f, 0.85f, 0.3f, 1.0f}));
    canvas.fill_rounded_rectangle({{60.5f, 8.25f, 120.0f, 56.5f}, 10.0f, 10.0f},
                                  Brush::solid({0.3f, 0.6f, 1.0f, 0.7f}));
    canvas.fill_geometry(**geometry, Brush::solid({0.93f, 0.95f, 0.98f, 1.0f}, 0.92f));
    canvas.fill_ellipse({{110.0f, 80.0f}, 3.4f, 3.4f}, Brush::solid({1.0f, 1.0f, 1.0f, 0.9f}));
    return end(canvas);
}

Result<void> shapes_stroked(Canvas& canvas) {
    PathData path;
    // Hollow with an open end: a polyline and curve that are only stroked, never joined back to
    // (70, 80).
    path.begin_figure({70, 80}, FigureBegin::Hollow);
    path.add_line({90, 60});
    path.add_line({110, 84});
    path.add_quadratic_bezier({118, 60}, {124, 74});
    path.end_figure(FigureEnd::Open);
    auto geometry = canvas.create_path_geometry(path);
    if (!geometry) return std::unexpected(geometry.error());
    start(canvas);
    const StrokeStyle round = StrokeStyle::round();
    canvas.draw_line({10, 10}, {58, 40}, Brush::solid({1, 1, 1, 1}), 6.0f, round);
    canvas.draw_line({10, 50}, {58, 52}, Brush::solid({0.47f, 0.72f, 1.0f, 1.0f}), 1.6f, round);
    // No style is passed here, so the canvas's default applies, unlike the round style of the
    // other lines.
    canvas.draw_line({64, 10}, {120, 10}, Brush::solid({0.9f, 0.95f, 1.0f, 1.0f}, 0.42f), 2.3f);
    canvas.draw_ellipse({{32, 76}, 20, 14}, Brush::solid({1.0f, 0.6f, 0.3f, 1.0f}), 2.0f);
    // Half-pixel edges under a 1.5-pixel stroke still leave the outer pixels partly covered, from
    // 0.25 below to 1.25 above each edge.
    canvas.draw_rounded_rectangle({{66.5f, 20.5f, 120.5f, 50.5f}, 8, 8},
                                  Brush::solid({0.07f, 0.086f, 0.114f, 0.56f}), 1.5f);
    canvas.draw_geometry(**geometry, Brush::solid({0.8f, 1.0f, 0.8f, 1.0f}), 1.45f, round);
    return end(canvas);
}

Result<void> radial_gradient(Canvas& canvas) {
    start(canvas);
    RadialGradient g;
    // The first gradient spans the whole scene: radii 40 × 30 round (48, 48), falling from opaque
    // white to alpha 0.35 a quarter of the way out and to nothing at the edge, with 0.8 passed to
    // the brush.
    g.center = {48, 48};
    g.radius_x = 40;
    g.radius_y = 30;
    g.stops = {{0.0f, {1, 1, 1, 1}}, {0.25f, {1, 1, 1, 0.35f}}, {1.0f, {1, 1, 1, 0}}};
    canvas.fill_rectangle({0, 0, 96, 96}, Brush::radial_gradient(g, 0.8f));
    RadialGradient c;
    c.center = {70, 70};
    // The second gradient's origin is moved 6 pixels up and left of its centre, and it covers only
    // the lower-right quarter, over the first.
    c.origin_offset = {-6, -6};
    c.radius_x = c.radius_y = 24;
    c.stops = {{0.0f, {1.0f, 0.8f, 0.3f, 1}}, {1.0f, {0.2f, 0.3f, 0.9f, 0.2f}}};
    canvas.fill_rectangle({48, 48, 96, 96}, Brush::radial_gradient(c));
    return end(canvas);
}

// ---- effects -----------------------------------------------------------------------

// Draws `effect` (its input 0 the 48 × 48 pattern) at (24, 24) of a 96 × 96 scene.
Result<void> one_effect(Canvas& canvas, const EffectParams& params) {
    // The 48 × 48 pattern at (24, 24) leaves a 24-pixel border in the 96 × 96 scene for the blur
    // to spread into.
    auto bitmap = pattern_bitmap(canvas, 48, 48);
    if (!bitmap) return std::unexpected(bitmap.error());
    auto effect = canvas.create_effect(params);
    if (!effect) return std::unexpected(effect.error());
    (*effect)->set_input(0, bitmap->get());
    start(canvas);
    canvas.draw_image(**effect, {24, 24}, Interpolation::Linear, CompositeMode::SourceOver);
    return end(canvas);
}

Result<void> blur_balanced(Canvas& canvas) {
    return one_effect(canvas, GaussianBlurEffect{4.0f, BlurOptimization::Balanced});
}

Result<void> blur_speed(Canvas& canvas) {
    return one_effect(canvas, GaussianBlurEffect{6.0f, BlurOptimization::Speed});
}

Result<void> color_matrix(Canvas& canvas) {
    auto bitmap = pattern_bitmap(canvas, 48, 48);
    if (!bitmap) return std::unexpected(bitmap.error());
    // On straight colour with offsets and clamping, as the trails decay; and on the
    // premultiplied values as they are, as the frost haze is tinted.
    ColorMatrixEffect decay = ColorMatrixEffect::scale(0.8f, 0.8f, 0.8f, 0.8f);
    // Row 4 takes −0.05 in every column and m[0][1] adds one cross term; taken as the offsets the
    // comment above names, a channel at 0.5 ends at 0.5 × 0.8 − 0.05 = 0.35 before clamping.
    for (int c = 0; c < 4; ++c) decay.m[4][c] = -0.05f;
    decay.m[0][1] = 0.2f;
    decay.clamp_output = true;
    auto straight = canvas.create_effect(decay);
    if (!straight) return std::unexpected(straight.error());
    auto premultiplied =
        canvas.create_effect(ColorMatrixEffect::premultiplied_scale(0.55f, 0.65f, 0.85f, 0.6f));
    if (!premultiplied) return std::unexpected(premultiplied.error());
    (*straight)->set_input(0, bitmap->get());
    (*premultiplied)->set_input(0, bitmap->get());
    start(canvas);
    // Both effects read the same bitmap and sit side by side at x 0 and 48, filling the 96 × 48
    // scene.
    canvas.draw_image(**straight, {0, 0}, Interpolation::Nearest, CompositeMode::SourceOver);
    canvas.draw_image(**premultiplied, {48, 0}, Interpolation::Nearest, CompositeMode::SourceOver);
    return end(canvas);
}

Result<void> table_transfer(Canvas& canvas) {
    TableTransferEffect t;
    // Tables of three, two and five entries test uneven lengths; green's entries fall from 1 to
    // 0.2, and blue_disable leaves blue out of the transfer.
    t.red = {0.0f, 0.8f, 1.0f};
    t.green = {1.0f, 0.2f};
    t.blue_disable = true;
    t.alpha = {0.0f, 0.1f, 0.5f, 1.0f, 1.0f};
    t.clamp_output = true;
    return one_effect(canvas, t);
}

Result<void> composite(Canvas& canvas) {
    auto bitmap = pattern_bitmap(canvas, 32, 32);
    if (!bitmap) return std::unexpected(bitmap.error());
    start(canvas);
    // Three 40-pixel columns fill the 120-wide scene; each gets the same translucent rectangle,
    // then the 32 × 32 pattern 4 pixels in with that column's mode, so the columns differ only in
    // how the pattern meets the rectangle.
    constexpr std::array<CompositeMode, 3> kModes = {CompositeMode::SourceOver, CompositeMode::Plus,
                                                     CompositeMode::Copy};
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        const float x = 40.0f * static_cast<float>(i);
        canvas.fill_rectangle({x, 0, x + 40, 40}, Brush::solid({0.6f, 0.2f, 0.3f, 0.7f}));
        canvas.draw_image(**bitmap, {x + 4, 4}, Interpolation::Nearest, kModes[i]);
    }
    return end(canvas);
}

// The frost picture's mask: an A8 map of cells enlarged four times, linearly, as the
// mask of an alpha-mask effect over a picture.
Result<void> alpha_mask(Canvas& canvas) {
    auto bitmap = pattern_bitmap(canvas, 64, 64);
    if (!bitmap) return std::unexpected(bitmap.error());
    // Each cell is 255 where (x × 17 + y × 9) mod 256 exceeds 128, otherwise x × 16: x = 8, y = 0
    // gives 136 and so 255, while x = 2, y = 3 gives 61 and so 32; the largest x × 16 is 240, so
    // the cast never wraps.
    std::vector<std::uint8_t> cells(16 * 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            cells[y * 16 + x] =
                static_cast<std::uint8_t>((x * 17 + y * 9) % 256 > 128 ? 255 : x * 16);
    // One byte per A8 texel, so the pitch is 16.
    auto mask = canvas.create_bitmap({16, 16}, PixelFormat::A8, {}, cells.data(), 16);
    if (!mask) return std::unexpected(mask.error());
    // Scaled by 4, the 16 × 16 mask covers 64 × 64, matching the pattern; input 0 of the mask
    // effect is the picture, input 1 the scaled mask.
    auto scale = canvas.create_effect(ScaleEffect{{4.0f, 4.0f}, {}, Interpolation::Linear});
    if (!scale) return std::unexpected(scale.error());
    auto masked = canvas.create_effect(AlphaMaskEffect{});
    if (!masked) return std::unexpected(masked.error());
    (*scale)->set_input(0, mask->get());
    (*masked)->set_input(0, bitmap->get());
    (*masked)->set_input(1, scale->get());
    start(canvas);
    canvas.draw_image(**masked, {0, 0}, Interpolation::Linear, CompositeMode::SourceOver);
    return end(canvas);
}

// Heights with smooth bumps in the alpha channel, white: the input of the lighting.
Result<std::unique_ptr<Bitmap>> bumps(Canvas& canvas) {
    // With terms of at most 0.25 and 0.2 around 0.5, h stays in [0.05, 0.95], so the clamp never
    // changes it; at (0, 0), h is 0.5 and the byte lround(127.5) = 128.
    constexpr std::uint32_t n = 64;
    std::vector<std::uint8_t> px(n * n * 4);
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            const float fx = static_cast<float>(x) / 8.0f, fy = static_cast<float>(y) / 8.0f;
            const float h =
                0.5f + 0.25f * std::sin(fx) * std::cos(fy) + 0.2f * std::sin(0.7f * (fx + fy));
            const auto a =
                static_cast<std::uint8_t>(std::lround(std::clamp(h, 0.0f, 1.0f) * 255.0f));
            std::uint8_t* p = px.data() + (y * n + x) * 4;
            // All four bytes equal: premultiplied white whose alpha carries the height.
            p[0] = p[1] = p[2] = p[3] = a;
        }
    }
    return canvas.create_bitmap({n, n}, PixelFormat::Bgra8, {}, px.data(), n * 4);
}

Result<void> lighting(Canvas& canvas, const EffectParams& params) {
    auto heights = bumps(canvas);
    if (!heights) return std::unexpected(heights.error());
    auto light = canvas.create_effect(params);
    if (!light) return std::unexpected(light.error());
    (*light)->set_input(0, heights->get());
    start(canvas);
    // The source rectangle keeps the drawn output to the 64 × 64 of the input and of the scene.
    canvas.draw_image(**light, {0, 0}, Interpolation::Nearest, CompositeMode::SourceOver,
                      RectF{0, 0, 64, 64});
    return end(canvas);
}

Result<void> lighting_diffuse(Canvas& canvas) {
    DistantDiffuseEffect d;
    // Both lighting scenes share azimuth, elevation and surface scale, so they differ only in the
    // lighting model.
    d.azimuth = 225.0f;
    d.elevation = 50.0f;
    d.diffuse_constant = 1.0f;
    d.surface_scale = 1.4f;
    d.color = {0.88f, 0.92f, 0.98f, 1.0f};
    return lighting(canvas, d);
}

Result<void> lighting_specular(Canvas& canvas) {
    DistantSpecularEffect s;
    s.azimuth = 225.0f;
    s.elevation = 50.0f;
    s.specular_exponent = 24.0f;
    s.specular_constant = 1.0f;
    s.surface_scale = 1.4f;
    return lighting(canvas, s);
}

// ---- sprites and text ----------------------------------------------------------------

// Dots of the fireworks atlas, resting and stretched, upright and turned: white ones
// at alphas from 1 to 0.1, or the same tinted. The faded ones show what a sprite's
// colour means: a dot at alpha 0.3 is its colour at 0.3 of its cover, not full colour.
Result<void> dot_sprites(Canvas& canvas, Color tint) {
    const std::vector<std::uint8_t> atlas = dot_atlas_pixels();
    auto dots = canvas.create_bitmap({kDotAtlasWidth, kDotAtlasHeight}, PixelFormat::Bgra8, {},
                                     atlas.data(), kDotAtlasWidth * 4);
    if (!dots) return std::unexpected(dots.error());
    auto batch = canvas.create_sprite_batch();
    if (!batch) return std::unexpected(batch.error());
    std::vector<Sprite> list;
    // Keeps the tint's colour but replaces its alpha, so the alpha of the tint passed in is never
    // used.
    auto at = [&](float alpha) { return Color{tint.r, tint.g, tint.b, alpha}; };
    const DotCell& big = kDotCells[7];  // radius 8, cell 20 × 20 from column 66
    // A square of the atlas from its top row: columns first_column to first_column + 2 × half,
    // rows 0 to 2 × half.
    const RectU whole{big.first_column, 0, big.first_column + 2 * big.half, 2 * big.half};
    constexpr std::array<float, 4> kAlphas = {1.0f, 0.6f, 0.3f, 0.1f};
    for (std::size_t i = 0; i < kAlphas.size(); ++i) {
        // Columns at x 4, 28, 52 and 76, each 20 wide; the second row draws the same cell 2 pixels
        // larger on every side.
        const float x = 4.0f + 24.0f * static_cast<float>(i);
        list.push_back({{x, 4, x + 20, 24}, whole, at(kAlphas[i]), Matrix3x2::identity()});
        // The same dot stretched to 24 pixels.
        list.push_back({{x - 2, 28, x + 22, 52}, whole, at(kAlphas[i]), Matrix3x2::identity()});
    }
    // A capsule: two half-dots and the stretched middle column, turned by 30 degrees.
    const DotCell& mid = kDotCells[4];  // radius 3, half-size 5
    // With f the cell's first column and c its half-size, texels f to f + c give the left half, f
    // + c to f + 2c the right, and the two columns around the middle are stretched over the
    // 30-pixel body.
    const std::uint32_t f = mid.first_column, c = mid.half;
    const float h = 6.0f, length = 30.0f;
    const Matrix3x2 turn = Matrix3x2::rotation(30.0f) * Matrix3x2::translation(20.0f, 60.0f);
    // The three rectangles are given around the origin, from −6 to 36 along and ±6 across, and
    // placed by turn.
    list.push_back({{-h, -h, 0, h}, {f, 0, f + c, 2 * c}, at(0.8f), turn});
    list.push_back({{0, -h, length, h}, {f + c - 1, 0, f + c + 1, 2 * c}, at(0.8f), turn});
    list.push_back({{length, -h, length + h, h}, {f + c, 0, f + 2 * c, 2 * c}, at(0.8f), turn});
    // Small dots at whole and half pixels.
    const DotCell& small = kDotCells[1];
    const RectU dot{small.first_column, 0, small.first_column + 2 * small.half, 2 * small.half};
    for (int i = 0; i < 6; ++i) {
        // x runs 60, 66.5, 73, 79.5, 86 and 92.5, alternating whole and half pixels and ending at
        // 98.5 inside the 100-wide scene; alphas rise from 0.2 by 0.15 to 0.95.
        const float x = 60.0f + 6.5f * static_cast<float>(i);
        list.push_back({{x, 60, x + 6, 66},
                        dot,
                        at(0.2f + 0.15f * static_cast<float>(i)),
                        Matrix3x2::identity()});
    }
    (*batch)->add_sprites(list);
    start(canvas);
    // The antialias mode is saved and put back around the sprites only, still inside the pass.
    const AntialiasMode was = canvas.antialias_mode();
    canvas.set_antialias_mode(AntialiasMode::Aliased);
    // Draws every sprite added, from index 0 to sprite_count.
    canvas.draw_sprites(**batch, 0, (*batch)->sprite_count(), **dots, Interpolation::Linear);
    canvas.set_antialias_mode(was);
    return end(canvas);
}

Result<void> sprites(Canvas& canvas) {
    return dot_sprites(canvas, {1.0f, 1.0f, 1.0f, 1.0f});
}

// A star's ember orange.
Result<void> sprites_tinted(Canvas& canvas) {
    return dot_sprites(canvas, {1.0f, 0.68f, 0.28f, 1.0f});
}

Result<void> text(Canvas& canvas) {
    start(canvas);
    TextFormat body;
    // Three lines in bands 24 pixels high across the 200 × 72 scene; the later formats copy body
    // and change alignment, size or weight.
    body.size = 14.0f;
    body.paragraph = ParagraphAlignment::Center;
    canvas.draw_text("Nivora 2026", body, {4, 0, 196, 24}, Brush::solid({1, 1, 1, 1}));
    TextFormat centred = body;
    centred.alignment = TextAlignment::Center;
    centred.size = 18.0f;
    // A line of non-Latin script, so both backends must lay out characters beyond ASCII.
    canvas.draw_text("Снег идёт", centred, {4, 24, 196, 50},
                     Brush::solid({1.0f, 0.92f, 0.75f, 1.0f}, 0.8f));
    TextFormat bold = body;
    bold.alignment = TextAlignment::Trailing;
    bold.weight = 700;
    canvas.draw_text("0123456789", bold, {4, 48, 196, 72}, Brush::solid({0.47f, 0.72f, 1.0f, 1.0f}),
                     true);
    return end(canvas);
}

// Aligned scenes allow 1 level with 0 beside it; antialiased ones allow 2 levels with 0.06, the
// few per cent of edge pixels named in their reason.
constexpr SceneTolerance kAligned{1, 0.0f, kAlignedReason};
constexpr SceneTolerance kAntialiased{2, 0.06f, kAntialiasedReason};

// Each scene's size holds what it draws, such as 128 × 48 for blends' four 32-wide columns; needs
// names the facility a scene's calls depend on, such as PrimitiveBlends for blends.
const Scene kCanvasScenes[] = {
    {"rectangles", {96, 64}, kAligned, {}, &rectangles},
    {"blends", {128, 48}, kAligned, needs({Facility::PrimitiveBlends}), &blends},
    {"bitmaps", {96, 32}, kAligned, {}, &bitmaps},
    {"bitmap-linear", {96, 64}, {3, 0.0f, kBilinear}, {}, &bitmap_linear},
    {"shapes-filled", {128, 96}, kAntialiased, needs({Facility::Antialiasing}), &shapes_filled},
    {"shapes-stroked", {128, 96}, kAntialiased, needs({Facility::Antialiasing}), &shapes_stroked},
    {"radial-gradient",
     {96, 96},
     {3, 0.0f, kGradient},
     needs({Facility::RadialGradients}),
     &radial_gradient},
    {"blur-balanced", {96, 96}, {3, 0.0f, kBlur}, {}, &blur_balanced},
    {"blur-speed", {96, 96}, {8, 0.0f, kBlurSpeed}, {}, &blur_speed},
    {"color-matrix", {96, 48}, {2, 0.0f, kFloatEffect}, {}, &color_matrix},
    {"table-transfer", {96, 96}, {2, 0.0f, kFloatEffect}, {}, &table_transfer},
    {"composite", {120, 40}, kAligned, needs({Facility::CompositeModes}), &composite},
    {"alpha-mask", {64, 64}, {3, 0.0f, kBilinear}, {}, &alpha_mask},
    {"lighting-diffuse", {64, 64}, {6, 0.0f, kLighting}, {}, &lighting_diffuse},
    {"lighting-specular", {64, 64}, {6, 0.0f, kLighting}, {}, &lighting_specular},
    {"sprites", {100, 80}, {3, 0.01f, kSprites}, {}, &sprites},
    {"sprites-tinted",
     {100, 80},
     {3, 0.01f, kSprites},
     needs({Facility::TintedSprites}),
     &sprites_tinted},
    {"text", {200, 72}, {2, 0.12f, kText}, needs({Facility::Antialiasing}), &text},
};

}  // namespace

// The span views a namespace-scope array with static storage, so it stays valid for the whole run
// of the program.
std::span<const Scene> canvas_scenes() {
    return kCanvasScenes;
}

}  // namespace nivora
