#pragma once
// Drawing a fireworks show: the scene accumulates in a pair of trail bitmaps that decay
// a little every frame, so each star leaves a fading streak; stars are dots from a tiny
// pre-rendered atlas, stretched into capsules along their motion and drawn with one
// sprite batch; bursts add a faint glow disc; the result is bloomed twice over an
// optionally darkened screen. The same painter writes the countdown and the greeting.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"
#include "fireworks/fireworks.h"
#include "fireworks/show.h"
#include "render/canvas.h"

namespace nivora {

// One dot of the atlas: its radius, half-size c = ceil(r) + 2 (the cell is 2c square)
// and the column where the cell starts. The cells lie side by side along the top row.
struct DotCell {
    float radius = 0.0f;
    std::uint32_t half = 0;
    std::uint32_t first_column = 0;
};

inline constexpr std::array<DotCell, 8> kDotCells = {{
    {0.75f, 3, 0},
    {1.0f, 3, 6},
    {1.5f, 4, 12},
    {2.0f, 4, 20},
    {3.0f, 5, 28},
    {4.0f, 6, 38},
    {6.0f, 8, 50},
    {8.0f, 10, 66},
}};

inline constexpr std::uint32_t kDotAtlasWidth = 86;
inline constexpr std::uint32_t kDotAtlasHeight = 20;

// The atlas pixels: premultiplied white BGRA8, rows of 4 · 86 bytes.
std::vector<std::uint8_t> dot_atlas_pixels();

// The cell whose radius is nearest to `radius` on a logarithmic scale; the smaller
// radius wins a tie.
std::size_t pick_dot_cell(float radius);

// The straight colour of a particle at show time t (alpha may be 0: not drawn).
Color particle_color(const FireworkParticle& p, float t);

// Appends the sprites of every visible particle (a dot, or a capsule from its previous
// to its current position); the caller clears `out` first.
void append_dot_sprites(const std::vector<FireworkParticle>& particles, float t,
                        std::vector<Sprite>& out);

// The trail decay of one frame: k = 0.88^(60·dt) on every channel, −0.012 offset,
// clamped.
ColorMatrixEffect trail_decay(float dt_s);

// The glow disc of a burst flash: the gradient placed and sized, and its opacity.
Brush flash_brush(const BurstFlash& flash);

// The warm white of the countdown and the greeting.
inline constexpr Color kSaluteTextColor{1.0f, 0.92f, 0.75f, 1.0f};

// The text formats of the countdown (220 · scale) and of the greeting (96 · scale).
TextFormat countdown_format(float scale);
TextFormat greeting_format(float scale);

// A part of the trail image that may still hold colour: the box drawn into in one frame
// and a bound of the alpha left there after the decays since.
struct TrailExtent {
    RectF box;
    float alpha = 1.0f;
};

// The extents after one more decay of the trails (k = 0.88^(60·dt), less 0.012, with
// half a byte of rounding): entries whose bound reaches 0 have faded completely.
void decay_extents(std::vector<TrailExtent>& extents, float dt_s);

// Where the particles and flashes of a show are drawn (empty when nothing is).
RectF show_extent(const Fireworks& show);

struct FireworksPainter {
    std::array<std::unique_ptr<Bitmap>, 2> trails;
    std::unique_ptr<Bitmap> text;
    std::unique_ptr<Bitmap> dots;
    std::unique_ptr<SpriteBatch> batch;
    std::vector<Sprite> sprites;  // one frame's sprites, kept so their storage is reused
    // The effects are kept between frames; only their parameters change.
    std::unique_ptr<Effect> decay;
    // Bloom levels: [0] wide and [1] narrow for the trails, [2] and [3] for the text.
    std::array<std::unique_ptr<Effect>, 4> blur;
    std::array<std::unique_ptr<Effect>, 4> halve;
    TextFormat countdown;
    TextFormat greeting;
    SizeU size;
    std::uint64_t current = 0;  // which of trails holds the previous frame
    // Where trails[current] may hold colour: the decay and the bloom leave out the rest,
    // which is transparent, so an early or sparse show costs a fraction of a frame.
    std::vector<TrailExtent> extents;
    // The text bitmap holds nothing (no text since it was last cleared): it need not be
    // cleared again, which for a whole screen is a pass over millions of bytes.
    bool text_clear = true;
    float scale = 1.0f;
};

// A painter for the canvas's current target (the show overlay's back buffer).
Result<FireworksPainter> create_fireworks_painter(Canvas& canvas, float scale);

// One frame: decays the trails, draws the flashes and stars of `show` (none during the
// countdown and once the show is finished) into them, writes `text`, then clears the
// overlay, darkens it by `dim` and blooms the trails and the text onto it. Drawing on
// the overlay is left open: the caller ends it and presents.
Result<> draw_fireworks_frame(FireworksPainter& painter, Canvas& canvas, const Fireworks* show,
                              const SaluteText* text, float dt_s, float dim);

}  // namespace nivora
