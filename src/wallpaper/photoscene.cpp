/*
 * Builds a photo wallpaper and animates it. create_photo_scene decodes the embedded photo and grey
 * masks into bitmaps and bakes the photo seen through the lights mask into a layer. It also
 * renders glow, flare and star sprites from coverage functions, reads lamps, stars and chimneys
 * from the scene text, and resamples photo and lights to the screen once. Each frame,
 * photo_scene_frame runs step_scene, redraws the smoke and water side bitmaps, and draws the main
 * pass into the target, or into a cached layer shown at the fade's opacity. One rng drives
 * parsing, stepping and santa_frame, so their order sets the random sequence.
 */
#include "wallpaper/photoscene.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "render/embedded_assets.h"
#include "render/target_scope.h"
#include "wallpaper/scene_noise.h"

NIVORA_EMBEDDED_DECLARE(wallpaper_photo);
NIVORA_EMBEDDED_DECLARE(wallpaper_lights);
NIVORA_EMBEDDED_DECLARE(wallpaper_water);
NIVORA_EMBEDDED_DECLARE(wallpaper_scene);

namespace nivora {

namespace {

// create_photo_scene rejects a photo of any other size, and the lights mask is resampled to it.
// The water bitmap and its mask share kWaterW × kWaterH.
constexpr std::uint32_t kPhotoW = 2560, kPhotoH = 1440;
constexpr std::uint32_t kWaterW = 740, kWaterH = 336;
constexpr std::uint32_t kSmokeSide = 600;

const Color kGlowColor{1.0f, 0.74f, 0.4f, 1.0f};
const Color kFlareColor{1.0f, 0.86f, 0.62f, 1.0f};
const Color kStarColor{0.85f, 0.92f, 1.0f, 1.0f};

Result<std::unique_ptr<Bitmap>> make_sprite(Canvas& canvas, std::uint32_t n, Color c,
                                            float (*coverage)(float, float)) {
    const std::vector<std::uint8_t> px = sprite_pixels(n, c, coverage);
    return canvas.create_bitmap({n, n}, PixelFormat::Bgra8, {}, px.data(), n * 4);
}

// The bounding box of the non-transparent pixels of a premultiplied BGRA8 image.
RectF opaque_bounds(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
    // The edges start inverted, so if no pixel has alpha, r stays at or below l and an empty
    // rectangle comes back. Right and bottom are exclusive.
    std::uint32_t l = w, t = h, r = 0, b = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (px[(static_cast<std::size_t>(y) * w + x) * 4 + 3] != 0) {
                l = std::min(l, x);
                r = std::max(r, x + 1);
                t = std::min(t, y);
                b = std::max(b, y + 1);
            }
    if (r <= l) return RectF{};
    return RectF{static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                 static_cast<float>(b)};
}

// The sprite in the square of half-size `half` around (x, y). Only the part `used` of
// the sprite that holds any colour is drawn: the rest would add nothing.
void draw_sprite(Canvas& c, const Bitmap& sprite, const RectF& used, float x, float y, float half,
                 float opacity) {
    if (!(opacity > 0.0f) || !(half > 0.0f) || used.empty()) return;
    // Sprite pixels scale to the 2·half square using the width for both axes, since make_sprite's
    // sprites are square. A 64 px sprite with half 16 gives k 0.5, so sprite column 10 lands 5
    // units right of the square's left edge.
    const float k = 2.0f * half / static_cast<float>(sprite.size().width);
    c.draw_bitmap(sprite,
                  {x - half + used.left * k, y - half + used.top * k, x - half + used.right * k,
                   y - half + used.bottom * k},
                  opacity, Interpolation::Linear, used);
}

// Draws `source` through `transform` into a new transparent target of `size`.
Result<std::unique_ptr<Bitmap>> resample_to(Canvas& canvas, const Bitmap& source, SizeU size,
                                            const Matrix3x2& transform) {
    auto out = canvas.create_bitmap(size, PixelFormat::Bgra8, {.target = true});
    if (!out) return out;
    TargetScope scope(canvas);
    // The transform is set inside the new target and the source is drawn at its own pixel size, so
    // `transform` alone maps source pixels onto the bitmap.
    const Result<void> drawn = scope.draw_into(**out, [&] {
        canvas.set_primitive_blend(PrimitiveBlend::SourceOver);
        canvas.clear({0, 0, 0, 0});
        canvas.set_transform(transform);
        const SizeU s = source.size();
        canvas.draw_bitmap(source,
                           {0, 0, static_cast<float>(s.width), static_cast<float>(s.height)}, 1.0f,
                           Interpolation::Linear);
    });
    if (!drawn) return std::unexpected(drawn.error());
    return out;
}

// 64-pixel squares of a premultiplied image that hold anything but transparency.
std::vector<RectF> nonempty_tiles(const PixelBuffer& px) {
    // Edge tiles are cut at the image's size: a 1080-row image has 17 tile rows, the last one 56
    // rows tall. Each tile's scan stops at its first non-zero alpha byte.
    constexpr std::uint32_t kTile = 64;
    std::vector<RectF> tiles;
    for (std::uint32_t ty = 0; ty < px.size.height; ty += kTile)
        for (std::uint32_t tx = 0; tx < px.size.width; tx += kTile) {
            const std::uint32_t bx = std::min(tx + kTile, px.size.width);
            const std::uint32_t by = std::min(ty + kTile, px.size.height);
            bool any = false;
            for (std::uint32_t y = ty; y < by && !any; ++y)
                for (std::uint32_t x = tx; x < bx && !any; ++x)
                    any = px.bytes[static_cast<std::size_t>(y) * px.pitch + x * 4 + 3] != 0;
            if (any)
                tiles.push_back({static_cast<float>(tx), static_cast<float>(ty),
                                 static_cast<float>(bx), static_cast<float>(by)});
        }
    return tiles;
}

bool every_pixel_opaque(const PixelBuffer& px) {
    // Alpha is byte 3 of each BGRA pixel, and rows are pitch bytes apart. An image with no pixels
    // counts as opaque.
    for (std::uint32_t y = 0; y < px.size.height; ++y)
        for (std::uint32_t x = 0; x < px.size.width; ++x)
            if (px.bytes[static_cast<std::size_t>(y) * px.pitch + x * 4 + 3] != 0xFF) return false;
    return true;
}

RectF sprite_used(std::uint32_t n, Color c, float (*coverage)(float, float)) {
    // Rebuilds the sprite's pixels on the CPU to find their bounds. It must get the same size,
    // colour and coverage as the make_sprite call it pairs with.
    return opaque_bounds(sprite_pixels(n, c, coverage), n, n);
}

}  // namespace

SceneAssets embedded_scene_assets() {
    SceneAssets a;
    a.photo = NIVORA_EMBEDDED_SPAN(wallpaper_photo);
    a.lights = NIVORA_EMBEDDED_SPAN(wallpaper_lights);
    a.water = NIVORA_EMBEDDED_SPAN(wallpaper_water);
    a.text = NIVORA_EMBEDDED_SPAN(wallpaper_scene);
    return a;
}

SceneView scene_view(float width, float height) {
    SceneView v;
    // Taking the larger ratio makes the photo cover the screen, with the surplus cropped. vw is
    // the visible width and ex the spare width, both in photo pixels.
    v.scale = std::max(width / kPhotoWidth, height / kPhotoHeight);
    const float vw = width / v.scale;
    const float ex = std::max(kPhotoWidth - vw, 0.0f);
    // Narrow views centre near photo x 520 where room allows: vw 1000 gives crop_x 20 if ex
    // allows, and vw 1200 gives 0. Wider views take 2345 − vw, raise it to half the spare width,
    // then cap it at the larger of that half and 440.
    if (vw < 1700.0f)
        v.crop_x = std::min(ex, std::max(520.0f - vw / 2.0f, 0.0f));
    else
        v.crop_x =
            std::min(std::max(std::min(2345.0f - vw, ex), ex / 2.0f), std::max(ex / 2.0f, 440.0f));
    // The vertical crop is half the spare height, never more than 89.
    v.crop_y = std::min(std::max(kPhotoHeight - height / v.scale, 0.0f) / 2.0f, 89.0f);
    return v;
}

// Coverage functions receive sprite coordinates from -1 to 1 and return alpha. Here a narrow core
// lies over a wide halo; they sum to 1.45 at the centre, which is capped at 1.
float glow_coverage(float x, float y) {
    const float d2 = x * x + y * y;
    return std::min(1.0f, 0.9f * std::exp(-60.0f * d2) + 0.55f * std::exp(-9.0f * d2));
}

float star_coverage(float x, float y) {
    // The star is a hard core that is gone by d 0.25, over a cubic halo that reaches zero at the
    // sprite's edge.
    const float d = std::sqrt(x * x + y * y);
    const float f = std::max(1.0f - d, 0.0f);
    return std::min(1.0f, 0.6f * f * f * f + std::max(1.0f - 4.0f * d, 0.0f));
}

float flare_coverage(float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    const float core = std::max(1.0f - 5.0f * d, 0.0f);
    auto ray = [](float across, float along, float w, float reach) {
        const float t = across / w;
        return std::exp(-t * t) * std::pow(std::max(1.0f - std::abs(along) / reach, 0.0f), 1.6f);
    };
    // The flare has a core gone by d 0.2, thin horizontal and vertical rays reaching the edge, and
    // fainter diagonal rays reaching 0.42, measured in axes turned 45°.
    const float H = ray(y, x, 0.022f, 1.0f);
    const float V = ray(x, y, 0.022f, 1.0f);
    const float p = (x - y) * 0.7071f, q = (x + y) * 0.7071f;
    const float D1 = ray(p, q, 0.018f, 0.42f);
    const float D2 = ray(q, p, 0.018f, 0.42f);
    return std::min(1.0f, core * core + std::max(H, V) + 0.55f * std::max(D1, D2));
}

std::vector<std::uint8_t> sprite_pixels(std::uint32_t n, Color c, float (*coverage)(float, float)) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
    auto byte = [](float v) { return static_cast<std::uint8_t>(clampf(v, 0.0f, 255.0f)); };
    for (std::uint32_t j = 0; j < n; ++j)
        for (std::uint32_t i = 0; i < n; ++i) {
            // Pixel centres map into -1..1: with n 64, column 0 sits at -0.984.
            const float x = 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 1.0f;
            const float y = 2.0f * (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - 1.0f;
            const float a = coverage(x, y);
            const float hot = 4.0f * std::max(a - 0.75f, 0.0f);
            std::uint8_t* p = &px[(static_cast<std::size_t>(j) * n + i) * 4];
            p[0] = byte((c.b + (1.0f - c.b) * hot) * a * 255.0f);
            p[1] = byte((c.g + (1.0f - c.g) * hot) * a * 255.0f);
            p[2] = byte((c.r + (1.0f - c.r) * hot) * a * 255.0f);
            p[3] = byte(a * 255.0f);
        }
    return px;
}

// Bilinearly resamples a one-channel mask spanning the whole photo into a w × h window that starts
// at photo pixel (x0, y0). Only alpha is written and colour bytes stay zero. An empty or
// multi-channel image gives an all-transparent result, and edge texels repeat past the border.
std::vector<std::uint8_t> resample_mask(const DecodedImage& grey, std::int32_t x0, std::int32_t y0,
                                        std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
    const std::int32_t mw = static_cast<std::int32_t>(grey.size.width);
    const std::int32_t mh = static_cast<std::int32_t>(grey.size.height);
    if (mw <= 0 || mh <= 0 || grey.channels != 1) return out;
    auto texel = [&](std::int32_t x, std::int32_t y) {
        x = std::clamp(x, 0, mw - 1);
        y = std::clamp(y, 0, mh - 1);
        return static_cast<float>(grey.pixels[static_cast<std::size_t>(y) * mw + x]);
    };
    for (std::uint32_t j = 0; j < h; ++j) {
        // Maps the centre of a photo row into mask rows. For a mask half the photo's height, photo
        // row 10 gives 4.75, weighting mask row 4 by 0.25 and row 5 by 0.75.
        const float v = (static_cast<float>(static_cast<std::int32_t>(j) + y0) + 0.5f) *
                            static_cast<float>(mh) / kPhotoHeight -
                        0.5f;
        const float vf = std::floor(v);
        const std::int32_t ya = static_cast<std::int32_t>(vf);
        const float fy = v - vf;
        for (std::uint32_t i = 0; i < w; ++i) {
            const float u = (static_cast<float>(static_cast<std::int32_t>(i) + x0) + 0.5f) *
                                static_cast<float>(mw) / kPhotoWidth -
                            0.5f;
            const float uf = std::floor(u);
            const std::int32_t xa = static_cast<std::int32_t>(uf);
            const float fx = u - uf;
            const float top = texel(xa, ya) * (1.0f - fx) + texel(xa + 1, ya) * fx;
            const float bottom = texel(xa, ya + 1) * (1.0f - fx) + texel(xa + 1, ya + 1) * fx;
            const float a = clampf(top * (1.0f - fy) + bottom * fy, 0.0f, 255.0f);
            // Adding 0.5 before truncating rounds to the nearest value.
            out[(static_cast<std::size_t>(j) * w + i) * 4 + 3] =
                static_cast<std::uint8_t>(a + 0.5f);
        }
    }
    return out;
}

float wave_value(const std::vector<LightWave>& waves, float x) {
    // The brightest wave wins. Each wave is a Gaussian around its moving centre, worth about 0.37
    // one width away; with no waves the result is 0.
    float best = 0.0f;
    for (const LightWave& w : waves) {
        const float t = (x - (w.x0 + w.direction * w.speed * w.age)) / w.width;
        best = std::max(best, std::exp(-t * t));
    }
    return best;
}

Result<std::unique_ptr<PhotoScene>> create_photo_scene(Canvas& canvas, const SceneAssets& assets,
                                                       const SceneOptions& options) {
    auto scene = std::make_unique<PhotoScene>();
    PhotoScene& s = *scene;
    // Or-ing in 1 keeps the seed non-zero.
    s.rng = XorShift64(options.seed | 1u);

    // The photo.
    auto photo = assets.decode(assets.photo, false);
    if (!photo) return std::unexpected(photo.error());
    if (photo->size.width != kPhotoW || photo->size.height != kPhotoH)
        return fail("scene: the photo is not 2560 x 1440");
    {
        const PixelBuffer px = to_premultiplied_bgra(*photo);
        auto b = canvas.create_bitmap(px.size, PixelFormat::Bgra8, {}, px.bytes.data(), px.pitch);
        if (!b) return std::unexpected(b.error());
        s.photo = std::move(*b);
    }
    photo = DecodedImage{};  // 15 MB we no longer need

    // The lights layer: the photo seen through the lights mask, drawn once.
    auto lights = assets.decode(assets.lights, true);
    if (!lights) return std::unexpected(lights.error());
    {
        // The mask is resampled to the photo's full size, so the alpha-mask effect pairs their
        // pixels one to one. The result is drawn once into layer.
        const std::vector<std::uint8_t> mask = resample_mask(*lights, 0, 0, kPhotoW, kPhotoH);
        auto mask_bitmap = canvas.create_bitmap({kPhotoW, kPhotoH}, PixelFormat::Bgra8, {},
                                                mask.data(), kPhotoW * 4);
        if (!mask_bitmap) return std::unexpected(mask_bitmap.error());
        auto layer = canvas.create_bitmap({kPhotoW, kPhotoH}, PixelFormat::Bgra8, {.target = true});
        if (!layer) return std::unexpected(layer.error());
        auto effect = canvas.create_effect(AlphaMaskEffect{});
        if (!effect) return std::unexpected(effect.error());
        (*effect)->set_input(0, s.photo.get());
        (*effect)->set_input(1, mask_bitmap->get());
        TargetScope scope(canvas);
        const Result<void> drawn = scope.draw_into(**layer, [&] {
            canvas.clear({0, 0, 0, 0});
            canvas.draw_image(**effect, {0, 0}, Interpolation::Linear, CompositeMode::SourceOver);
        });
        if (!drawn) return std::unexpected(drawn.error());
        s.lights_layer = std::move(*layer);
    }

    // Sprites.
    auto glow = make_sprite(canvas, 64, kGlowColor, &glow_coverage);
    if (!glow) return std::unexpected(glow.error());
    auto flare = make_sprite(canvas, 128, kFlareColor, &flare_coverage);
    if (!flare) return std::unexpected(flare.error());
    auto star = make_sprite(canvas, 32, kStarColor, &star_coverage);
    if (!star) return std::unexpected(star.error());
    s.glow = std::move(*glow);
    s.flare = std::move(*flare);
    s.star = std::move(*star);

    // The description, with its draws.
    const std::string_view text(reinterpret_cast<const char*>(assets.text.data()),
                                assets.text.size());
    // Parsing draws from s.rng, so it runs after seeding and before the santa timer's draw.
    SceneDescription desc = parse_scene_text(text, s.rng);
    s.lights = std::move(desc.lights);
    s.stars = std::move(desc.stars);
    s.chimneys = std::move(desc.chimneys);

    // The view must exist before the resampling below, which uses its matrix.
    s.view = scene_view(static_cast<float>(options.width), static_cast<float>(options.height));

    // Smoke and water passes.
    auto smoke =
        canvas.create_bitmap({kSmokeSide, kSmokeSide}, PixelFormat::Bgra8, {.target = true});
    if (!smoke) return std::unexpected(smoke.error());
    auto water = canvas.create_bitmap({kWaterW, kWaterH}, PixelFormat::Bgra8, {.target = true});
    if (!water) return std::unexpected(water.error());
    auto water_grey = assets.decode(assets.water, true);
    if (!water_grey) return std::unexpected(water_grey.error());
    {
        // The water mask window starts at kWaterRect's top-left in photo pixels, so its pixels
        // line up with the water bitmap's.
        const std::vector<std::uint8_t> m =
            resample_mask(*water_grey, static_cast<std::int32_t>(kWaterRect.left),
                          static_cast<std::int32_t>(kWaterRect.top), kWaterW, kWaterH);
        auto mb =
            canvas.create_bitmap({kWaterW, kWaterH}, PixelFormat::Bgra8, {}, m.data(), kWaterW * 4);
        if (!mb) return std::unexpected(mb.error());
        s.water_mask = std::move(*mb);
    }
    auto water_effect = canvas.create_effect(AlphaMaskEffect{});
    if (!water_effect) return std::unexpected(water_effect.error());
    auto blur = canvas.create_effect(GaussianBlurEffect{9.0f});
    if (!blur) return std::unexpected(blur.error());
    s.smoke_bitmap = std::move(*smoke);
    s.water_bitmap = std::move(*water);
    s.water_effect = std::move(*water_effect);
    // draw_side_layers redraws water_bitmap and smoke_bitmap every frame, and these effects read
    // them as inputs.
    s.water_effect->set_input(0, s.water_bitmap.get());
    s.water_effect->set_input(1, s.water_mask.get());
    s.smoke_blur = std::move(*blur);
    s.smoke_blur->set_input(0, s.smoke_bitmap.get());

    // The photo and the lights layer as this screen shows them.
    const SizeU screen{options.width, options.height};
    // Photo and lights are resampled to the screen once, so frames draw them unscaled. The
    // read-backs record which 64 px tiles hold light and whether the shown photo is fully opaque.
    auto screen_photo = resample_to(canvas, *s.photo, screen, s.view.matrix());
    if (!screen_photo) return std::unexpected(screen_photo.error());
    auto screen_lights = resample_to(canvas, *s.lights_layer, screen, s.view.matrix());
    if (!screen_lights) return std::unexpected(screen_lights.error());
    auto lit = (*screen_lights)->read_back();
    if (!lit) return std::unexpected(lit.error());
    s.light_tiles = nonempty_tiles(*lit);
    auto shown = (*screen_photo)->read_back();
    if (!shown) return std::unexpected(shown.error());
    s.screen_photo_opaque = every_pixel_opaque(*shown);
    s.screen_photo = std::move(*screen_photo);
    s.screen_lights = std::move(*screen_lights);
    s.glow_used = sprite_used(64, kGlowColor, &glow_coverage);
    s.flare_used = sprite_used(128, kFlareColor, &flare_coverage);
    s.star_used = sprite_used(32, kStarColor, &star_coverage);

    auto sleigh = make_sleigh_shapes(canvas);
    if (!sleigh) return std::unexpected(sleigh.error());
    s.sleigh = std::move(*sleigh);

    s.santa.quick = options.quick_santa;
    s.santa.timer = first_santa_timer(s.rng, options.quick_santa);
    return scene;
}

void step_scene(PhotoScene& s, float T, float dt) {
    // A lamp of the cottage flares now and then; a few tries find one.
    if (!s.lights.empty() && s.rng.unit() < 2.8f * dt) {
        // A glint starts with chance 2.8·dt per step. Up to five picks look for a foreground lamp;
        // if none is found, the last pick flares, even if it is a background lamp.
        const std::size_t n = s.lights.size();
        std::size_t pick = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The min keeps pick in range should the product reach n.
            pick = std::min(static_cast<std::size_t>(s.rng.unit() * static_cast<float>(n)), n - 1);
            if (s.lights[pick].foreground) break;
        }
        LightGlint g;
        g.light = pick;
        g.duration = 0.9f + 0.7f * s.rng.unit();
        g.angle = -0.25f + 0.5f * s.rng.unit();
        g.size = 0.7f + 0.6f * s.rng.unit();
        s.glints.push_back(g);
    }
    s.wave_timer -= dt;
    if (s.wave_timer <= 0.0f) {
        LightWave w;
        // Waves moving right start between -200 and 400, and waves moving left between 900 and
        // 1500. The next wave follows after 2 to 7 time units.
        w.direction = s.rng.unit() < 0.5f ? -1.0f : 1.0f;
        w.x0 = 600.0f * s.rng.unit() + (w.direction > 0.0f ? -200.0f : 900.0f);
        w.speed = 350.0f + 650.0f * s.rng.unit();
        w.width = 50.0f + 110.0f * s.rng.unit();
        s.waves.push_back(w);
        s.wave_timer = 2.0f + 5.0f * s.rng.unit();
    }
    for (LightWave& w : s.waves) w.age += dt;
    // A wave is dropped once it has travelled 2900: at speed 1000, after age 2.9.
    std::erase_if(s.waves, [](const LightWave& w) { return w.speed * w.age >= 2900.0f; });
    for (LightGlint& g : s.glints) g.age += dt;
    std::erase_if(s.glints, [](const LightGlint& g) { return g.age >= g.duration; });

    for (const PointF& c : s.chimneys) {
        // Each chimney puffs with chance 14·dt per step, about 0.23 when dt is 1/60.
        if (s.rng.unit() < 14.0f * dt) {
            SmokePuff p;
            p.drift = 10.0f + 12.0f * s.rng.unit();
            const float jitter = s.rng.unit();
            p.x = c.x + 5.0f * (jitter - 0.5f);
            p.y = c.y + 1.0f;
            s.smoke.push_back(p);
        }
    }
    for (SmokePuff& p : s.smoke) {
        // k grows as life runs down, so an ageing puff rises more slowly and drifts further
        // sideways, while it sways with height and time. Life drops by dt/7 per step.
        const float k = 1.0f - p.life;
        p.x += (7.0f * std::sin(0.03f * p.y + 0.8f * T) + 2.0f * p.drift * k) * dt;
        p.y -= (30.0f - 12.0f * k) * dt;
        p.size += 8.0f * dt;
        p.life -= dt / 7.0f;
    }
    std::erase_if(s.smoke, [](const SmokePuff& p) { return p.life <= 0.0f; });
}

namespace {

// The layers the main pass draws from: the smoke and the rippled river. The canvas's
// target is as it was after.
Result<void> draw_side_layers(PhotoScene& s, Canvas& c, float T) {
    TargetScope scope(c);
    auto smoke = [&] {
        c.set_primitive_blend(PrimitiveBlend::SourceOver);
        c.clear({0, 0, 0, 0});
        c.set_transform(Matrix3x2::translation(-kSmokeLeft, 0.0f));
        for (const SmokePuff& p : s.smoke) {
            // Opacity ramps in over the first 0.01 of life, then fades with √life and as the puff
            // grows: at life 0.5 and size 14 it is about 0.045.
            const float opacity = std::min((1.0f - p.life) / 0.01f, 1.0f) * std::sqrt(p.life) *
                                  std::pow(7.0f / p.size, 0.9f) * 0.12f;
            if (opacity > 0.0f)
                c.fill_ellipse({{p.x, p.y}, p.size, 0.85f * p.size},
                               Brush::solid({0.8f, 0.82f, 0.9f, 1.0f}, opacity));
        }
    };
    // If the smoke pass fails, the function returns before the water is redrawn.
    if (auto r = scope.draw_into(*s.smoke_bitmap, smoke); !r) return r;

    // Two-row strips of the river, each shifted by its own slow noise, more strongly
    // towards the bottom.
    auto water = [&] {
        c.clear({0, 0, 0, 0});
        const float water_h = kWaterRect.height();
        for (std::uint32_t iy = 0; iy < kWaterH; iy += 2) {
            const float y = static_cast<float>(iy);
            const float Y = kWaterRect.top + y;
            // The scale of the sideways shift grows from 6 at the top row to 20 at the bottom, and
            // the vertical one from 2 to 7, each with its own scene_noise argument.
            const float dx =
                (6.0f + 14.0f * y / water_h) * (scene_noise(0.18f * Y - 1.1f * T, 37) - 0.5f);
            const float dy =
                (2.0f + 5.0f * y / water_h) * (scene_noise(0.12f * Y - 0.8f * T, 31) - 0.5f);
            // The destination is in water-bitmap pixels and the source in photo pixels, both two
            // rows tall, so each strip is moved but not scaled.
            c.draw_bitmap(
                *s.photo, {0.0f, y, kWaterRect.width(), y + 2.0f}, 1.0f, Interpolation::Linear,
                RectF{kWaterRect.left + dx, Y + dy, kWaterRect.right + dx, Y + dy + 2.0f});
        }
    };
    return scope.draw_into(*s.water_bitmap, water);
}

// The picture at full strength, drawn from the side layers into the canvas's current
// target between a begin and an end of drawing.
void draw_main_pass(PhotoScene& s, Canvas& c, float T, float dt) {
    const Matrix3x2 view = s.view.matrix();
    // The order sets the layering: photo, masked water, added lamplight tiles and stars,
    // santa_frame, blurred smoke, then added lamp glows and glints.
    c.set_transform(Matrix3x2::identity());
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    const SizeU shown = s.screen_photo->size();
    const Bitmap* target = c.target();
    // An opaque photo drawn over the whole target replaces every pixel, which is what
    // clearing and then drawing it gives; clearing would only cost a pass over the screen.
    const bool photo_replaces_all = s.screen_photo_opaque && target &&
                                    target->size().width == shown.width &&
                                    target->size().height == shown.height;
    if (!photo_replaces_all) c.clear({0, 0, 0, 0});
    const RectF whole{0, 0, static_cast<float>(shown.width), static_cast<float>(shown.height)};
    // The screen-sized photo is drawn under the identity transform, one pixel to one.
    c.draw_bitmap(*s.screen_photo, whole, 1.0f, Interpolation::Linear);
    c.set_transform(view);
    // The water bitmap lives at kWaterRect in photo coordinates, so it is drawn through the view.
    c.draw_image(*s.water_effect, {kWaterRect.left, kWaterRect.top}, Interpolation::Linear,
                 CompositeMode::SourceOver);

    c.set_primitive_blend(PrimitiveBlend::Add);
    // All lamplight breathes slowly. Where the layer is transparent adding it changes
    // nothing, so only the squares that hold light are drawn.
    const float breath =
        0.04f * scene_noise(2.1f * T, 9) + 0.13f * scene_noise(0.55f * T, 7) + 0.05f;
    c.set_transform(Matrix3x2::identity());
    // Each tile is both the source and the destination rectangle, so under the identity transform
    // it lands where it came from.
    for (const RectF& tile : s.light_tiles)
        c.draw_bitmap(*s.screen_lights, tile, breath, Interpolation::Linear, tile);
    c.set_transform(view);
    for (std::size_t k = 0; k < s.stars.size(); ++k) {
        const SceneStar& st = s.stars[k];
        // Each star's noise gets its own argument, 1000 + k. Radius and opacity grow with n²: n 1
        // and b 0.5 give radius 7.5 and opacity 0.68.
        const float n =
            clampf((scene_noise(10.0f * st.phase + (st.b + 0.8f) * T, 1000 + k) - 0.2f) / 0.7f,
                   0.0f, 1.0f);
        const float r = (0.5f * n * n + 0.75f) * (4.0f * st.b + 4.0f);
        draw_sprite(c, *s.star, s.star_used, st.x, st.y, r, 0.62f * n * n + 0.06f);
    }

    santa_frame(s.santa, s.rng, c, s.sleigh, *s.glow, view, dt, 1.0f);

    // Transform and blend are set again because santa_frame draws with the canvas in between.
    c.set_transform(view);
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    if (!s.smoke.empty()) {
        // Only the part of the blurred smoke around the puffs holds anything.
        RectF used{1e9f, 1e9f, -1e9f, -1e9f};
        // The bounds start inverted so the first puff sets them, with x in smoke-bitmap
        // coordinates. A puff 100 px into the bitmap at y 50 with size 10 gives 61..139 by 12..88,
        // once grown by the 29 px reach and rounded outwards.
        for (const SmokePuff& p : s.smoke) {
            used.left = std::min(used.left, p.x - kSmokeLeft - p.size);
            used.right = std::max(used.right, p.x - kSmokeLeft + p.size);
            used.top = std::min(used.top, p.y - 0.85f * p.size);
            used.bottom = std::max(used.bottom, p.y + 0.85f * p.size);
        }
        const float reach = 3.0f * 9.0f + 2.0f;  // the blur's reach and a pixel of filtering
        used = {std::floor(used.left - reach), std::floor(used.top - reach),
                std::ceil(used.right + reach), std::ceil(used.bottom + reach)};
        c.draw_image(*s.smoke_blur, {kSmokeLeft, 0.0f}, Interpolation::Linear,
                     CompositeMode::SourceOver, used);
    }

    c.set_primitive_blend(PrimitiveBlend::Add);
    for (std::size_t i = 0; i < s.lights.size(); ++i) {
        const SceneLight& l = s.lights[i];
        // Glow strength mixes the waves, squared noise and a base of 0.3; it is weaker for
        // background lamps and at most 1. With no wave and noise 0.5, a foreground lamp of size 1
        // gets 0.4125 and radius about 13.7, plus a second glow at 0.45 of that radius.
        const float n = scene_noise(10.0f * l.phase + l.rate * T * 0.8f, 5000 + i);
        const float g = wave_value(s.waves, l.x);
        const float a =
            std::min((0.6f * g + 0.45f * n * n + 0.3f) * (l.foreground ? 1.0f : 0.7f), 1.0f);
        float r = (0.3f * a + 0.8f) * l.size * 11.0f;
        if (l.foreground) r *= 1.35f;
        draw_sprite(c, *s.glow, s.glow_used, l.x, l.y, r, a);
        if (l.foreground) draw_sprite(c, *s.glow, s.glow_used, l.x, l.y, 0.45f * r, a);
    }
    for (const LightGlint& g : s.glints) {
        // A glint whose lamp index is past the end of lights is skipped.
        if (g.light >= s.lights.size()) continue;
        const SceneLight& l = s.lights[g.light];
        const float p = g.age / g.duration;
        // The envelope rises as a square to 1 at a quarter of the duration (p 0.125 gives 0.25),
        // then falls to 0 at the end. The radius grows from 0.6 to 1.2 of g.size·46 over the first
        // 40 %.
        const float e =
            p < 0.25f ? (4.0f * p) * (4.0f * p) : std::pow(1.0f - (p - 0.25f) / 0.75f, 1.8f);
        const float R = g.size * 46.0f * (0.6f + 0.6f * std::min(p / 0.4f, 1.0f));
        // The angle is converted from radians to degrees and turns the flare about its lamp in
        // photo coordinates, before the view maps it to the screen.
        c.set_transform(Matrix3x2::rotation(g.angle * 57.29578f, {l.x, l.y}) * view);
        draw_sprite(c, *s.flare, s.flare_used, l.x, l.y, R, e);
        draw_sprite(c, *s.glow, s.glow_used, l.x, l.y, 0.45f * R, e);
    }
    // Blend and transform are left at SourceOver and identity for whatever draws next.
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    c.set_transform(Matrix3x2::identity());
}

// One frame at full strength into the canvas's current target.
Result<void> draw_full_frame(PhotoScene& s, Canvas& c, float T, float dt) {
    // The side layers use their own targets, so they are drawn before begin_draw on the main
    // target.
    if (auto r = draw_side_layers(s, c, T); !r) return r;
    c.begin_draw();
    draw_main_pass(s, c, T, dt);
    return c.end_draw();
}

}  // namespace

Result<void> photo_scene_frame(PhotoScene& s, Canvas& c, float T, float dt, float fade) {
    step_scene(s, T, dt);
    if (fade >= 1.0f) {
        s.faded_frame.reset();  // the fade is over: no need for the layer until the next
        return draw_full_frame(s, c, T, dt);
    }
    // During a fade the picture is drawn at full strength into a layer of its own, and
    // the layer goes onto the screen at the fade's opacity: the whole picture fades as
    // one, where layers drawn each at the fade would add up where they overlap.
    const SizeU size = s.screen_photo->size();
    // The layer matches the screen photo's size and is remade when that size changes.
    if (!s.faded_frame || s.faded_frame->size().width != size.width ||
        s.faded_frame->size().height != size.height) {
        auto layer = c.create_bitmap(size, PixelFormat::Bgra8, {.target = true});
        if (!layer) return std::unexpected(layer.error());
        s.faded_frame = std::move(*layer);
    }
    if (auto r = draw_side_layers(s, c, T); !r) return r;
    {
        TargetScope scope(c);
        if (auto r = scope.draw_into(*s.faded_frame, [&] { draw_main_pass(s, c, T, dt); }); !r)
            return r;
    }
    c.begin_draw();
    c.set_transform(Matrix3x2::identity());
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    c.clear({0, 0, 0, 0});
    const RectF whole{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
    // With fade at or below 0, the target is only cleared to transparent, though the scene still
    // steps and draws into the layer. Nearest interpolation is used because the layer maps one
    // pixel to one.
    if (fade > 0.0f) c.draw_bitmap(*s.faded_frame, whole, fade, Interpolation::Nearest);
    return c.end_draw();
}

}  // namespace nivora
