/*
 * Draws the program's snowball with vector calls on a Canvas and can also render it into a new
 * transparent bitmap. Every size comes from the single `size` value, so the same picture scales
 * from small tray icons to large previews. draw_snowball builds the rim with scalloped_disc, turns
 * each path into canvas geometry and returns the first geometry error it meets. snowball_bitmap
 * makes a target bitmap, clears it and has draw_snowball paint into it. Fine detail such as the
 * sky flakes and the cheeks is drawn only above fixed pixel sizes.
 */
#include "menu/snowball.h"

#include <algorithm>
#include <cmath>

#include "base/pi.h"
#include "render/target_scope.h"

namespace nivora {

namespace {

// Number of bumps on the rim; each one spans 2π/12, which is 30°.
constexpr int kScallops = 12;

PointF polar(PointF c, float r, float angle) {
    return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

// A circle whose rim is made of shallow arcs: the valleys lie on `inner`, each bump
// bulges out to about `outer`.
PathData scalloped_disc(PointF c, float inner, float outer) {
    PathData path;
    const float step = kTwoPi / kScallops;
    // After the twelfth arc the end point reaches start + 2π, which is the starting point, so
    // closing the figure adds no visible seam.
    const float start = -kPi / 2.0f;
    path.begin_figure(polar(c, inner, start));
    for (int i = 0; i < kScallops; ++i) {
        const float a0 = start + step * static_cast<float>(i);
        // The control point lies further out so the curve's apex reaches `outer`.
        const float apex = 2.0f * outer - inner * std::cos(step / 2.0f);
        // At t = 1/2 a quadratic lies at (P0 + 2·P1 + P2)/4, whose radius here is (inner·cos 15° +
        // apex)/2; setting that to `outer` gives apex. With outer 100 and inner 93.5, apex ≈
        // 109.7.
        path.add_quadratic_bezier(polar(c, apex, a0 + step / 2.0f), polar(c, inner, a0 + step));
    }
    path.end_figure(FigureEnd::Closed);
    return path;
}

}  // namespace

Result<void> draw_snowball(Canvas& canvas, float size, SnowballStyle style) {
    const float s = size;
    PointF c{s * 0.5f, s * 0.5f};
    float outer = s * 0.47f;
    if (style == SnowballStyle::AppIcon) {
        // A night tile with rounded corners; the snowball sits a little low on it.
        RadialGradient sky;
        sky.center = {s * 0.5f, s * 0.15f};
        sky.radius_x = sky.radius_y = s * 1.05f;
        sky.stops = {{0.0f, rgb255(58, 104, 186)}, {1.0f, rgb255(14, 28, 66)}};
        canvas.fill_rounded_rectangle({{0, 0, s, s}, s * 0.22f, s * 0.22f},
                                      Brush::radial_gradient(sky));
        // A few flakes in the sky, only where they can be seen.
        if (s >= 32.0f) {
            const PointF flakes[] = {{0.18f, 0.2f}, {0.8f, 0.15f}, {0.86f, 0.42f}, {0.12f, 0.5f}};
            for (const PointF f : flakes)
                canvas.fill_ellipse({{f.x * s, f.y * s}, s * 0.022f, s * 0.022f},
                                    Brush::solid({1, 1, 1, 0.85f}));
        }
        // The rim and the face are all placed from c and outer, so changing them here moves the
        // whole snowball down onto the tile and shrinks it.
        c = {s * 0.5f, s * 0.56f};
        outer = s * 0.36f;
    }
    // The scallop depth is 6.5% of the radius. At size 32 (Plain), outer is 15.04 and the valleys
    // lie about 0.98 px inside it.
    const float depth = outer * 0.065f;
    const float inner = outer - depth;
    const bool outlined = style == SnowballStyle::Outlined;
    // Keep the blue rim inside the picture.
    const float rim = outlined ? std::max(1.0f, s / 22.0f) : 0.0f;
    // The stroke is centred on the path, so pulling both radii in by half the rim keeps its outer
    // edge at `outer`. At size 44 the rim is 2 px and the path moves in by 1.
    const PathData disc = scalloped_disc(c, inner - rim / 2.0f, outer - rim / 2.0f);
    auto geometry = canvas.create_path_geometry(disc);
    // On failure the error returns at once, and anything already painted, such as the tile, stays
    // on the canvas.
    if (!geometry) return std::unexpected(geometry.error());

    RadialGradient snow;
    // The gradient centre sits up and to the left of the middle, so the bluish last stop falls on
    // the lower right.
    snow.center = {c.x - outer * 0.3f, c.y - outer * 0.35f};
    snow.radius_x = snow.radius_y = outer * 1.5f;
    snow.stops = {
        {0.0f, {1, 1, 1, 1}}, {0.55f, {0.97f, 0.98f, 1, 1}}, {1.0f, rgb255(206, 222, 242)}};
    canvas.fill_geometry(**geometry, Brush::radial_gradient(snow));
    if (outlined) canvas.draw_geometry(**geometry, Brush::solid(rgb255(26, 102, 209)), rim);

    // The face: two eyes, rosy cheeks where there is room, a smile.
    const Color ink = rgb255(34, 46, 70);
    const float r = outer;
    // Eyes never shrink below 0.75 px in radius, so they stay visible on the smallest icons.
    const float eye = std::max(r * 0.1f, 0.75f);
    canvas.fill_ellipse({{c.x - r * 0.3f, c.y - r * 0.1f}, eye, eye * 1.15f}, Brush::solid(ink));
    canvas.fill_ellipse({{c.x + r * 0.3f, c.y - r * 0.1f}, eye, eye * 1.15f}, Brush::solid(ink));
    if (s >= 24.0f) {
        const Color cheek{0.98f, 0.55f, 0.62f, 0.45f};
        canvas.fill_ellipse({{c.x - r * 0.5f, c.y + r * 0.16f}, r * 0.13f, r * 0.08f},
                            Brush::solid(cheek));
        canvas.fill_ellipse({{c.x + r * 0.5f, c.y + r * 0.16f}, r * 0.13f, r * 0.08f},
                            Brush::solid(cheek));
    }
    PathData smile;
    smile.begin_figure({c.x - r * 0.3f, c.y + r * 0.2f}, FigureBegin::Hollow);
    // The control point is 0.52r below the centre, but the curve's lowest point is only (0.2 +
    // 2·0.52 + 0.2)/4 = 0.36r below it.
    smile.add_quadratic_bezier({c.x, c.y + r * 0.52f}, {c.x + r * 0.3f, c.y + r * 0.2f});
    smile.end_figure(FigureEnd::Open);
    auto mouth = canvas.create_path_geometry(smile);
    if (!mouth) return std::unexpected(mouth.error());
    canvas.draw_geometry(**mouth, Brush::solid(ink), std::max(r * 0.1f, 1.0f),
                         StrokeStyle::round());
    return {};
}

Result<std::unique_ptr<Bitmap>> snowball_bitmap(Canvas& canvas, std::uint32_t pixels,
                                                SnowballStyle style) {
    // `target` is set so that draw_into below can render into the bitmap.
    auto bitmap = canvas.create_bitmap({pixels, pixels}, PixelFormat::Bgra8, {.target = true});
    if (!bitmap) return std::unexpected(bitmap.error());
    TargetScope scope(canvas);
    if (auto r = scope.draw_into(**bitmap,
                                 [&] {
                                     // Clearing to zero alpha leaves every pixel outside the
                                     // picture fully transparent.
                                     canvas.clear({0, 0, 0, 0});
                                     // The pixel width becomes the drawing size, so the picture
                                     // fills the bitmap edge to edge.
                                     return draw_snowball(canvas, static_cast<float>(pixels),
                                                          style);
                                 });
        !r)
        return std::unexpected(r.error());
    return bitmap;
}

}  // namespace nivora
