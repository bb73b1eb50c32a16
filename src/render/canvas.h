#pragma once
// The drawing interface of every painter. It follows the Direct2D 1.1 device context
// closely — a current target image, begin/end draw, a transform, an axis-aligned clip
// stack, primitive blending, effect graphs drawn with a composite mode, sprite
// batches — so that the Direct2D backend is a thin mapping and the software backend
// (render/software) renders the same pictures on the CPU.
//
// Coordinates are drawing units of the target (one unit is one pixel: targets keep
// 96 DPI). Colours handed in are straight (not premultiplied); images hold
// premultiplied alpha.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "render/geometry.h"
#include "render/path.h"

namespace nivora {

// ---- images --------------------------------------------------------------------

// Bgra8: DXGI_FORMAT_B8G8R8A8_UNORM, premultiplied. A8: DXGI_FORMAT_A8_UNORM (reads as
// black with that alpha). Float: DXGI_FORMAT_R16G16B16A16_FLOAT on Direct2D,
// premultiplied RGBA; the software backend keeps 32-bit floats.
enum class PixelFormat : std::uint8_t { Bgra8, A8, Float };

enum class Interpolation : std::uint8_t { Nearest, Linear };

// How a primitive's premultiplied colour meets the target (D2D1_PRIMITIVE_BLEND).
// Min keeps, per colour channel, the smaller of the target and the source over white
// (min(S·c + 1 − Sa·c, D), c the coverage) and leaves alpha alone; Add sums; Copy
// replaces.
enum class PrimitiveBlend : std::uint8_t { SourceOver, Add, Min, Copy };

// How an image drawn with draw_image meets the target (D2D1_COMPOSITE_MODE subset).
enum class CompositeMode : std::uint8_t { SourceOver, Plus, Copy };

enum class AntialiasMode : std::uint8_t { PerPrimitive, Aliased };

// How precisely effect intermediates and the results drawn through them are kept
// (D2D1_BUFFER_PRECISION of the rendering controls). Default leaves it to the backend.
enum class BufferPrecision : std::uint8_t { Default, Unorm8, Float16, Float32 };

// Anything that draw_image accepts: a bitmap or the output of an effect.
class Image {
  public:
    virtual ~Image();
};

// Tightly described pixel memory for uploads and read-backs.
struct PixelBuffer {
    SizeU size;
    PixelFormat format = PixelFormat::Bgra8;
    std::uint32_t pitch = 0;  // bytes per row
    std::vector<std::uint8_t> bytes;
};

class Bitmap : public Image {
  public:
    virtual SizeU size() const = 0;
    virtual PixelFormat format() const = 0;
    virtual bool is_target() const = 0;
    // Replaces the pixels of `area` (the whole bitmap when absent) with rows taken from
    // `data`, `pitch` bytes apart, in the bitmap's own format (ID2D1Bitmap::CopyFromMemory).
    virtual Result<void> copy_from_memory(const void* data, std::uint32_t pitch,
                                          std::optional<RectU> area = std::nullopt) = 0;
    // A copy of the pixels as premultiplied BGRA8 (for snapshots and tests).
    virtual Result<PixelBuffer> read_back() const = 0;
};

// ---- brushes and strokes -------------------------------------------------------

struct GradientStop {
    float position = 0.0f;
    Color color;
};

// A radial gradient (ID2D1RadialGradientBrush): the stops run from the gradient origin
// (center + origin_offset) to the ellipse (center, radius_x, radius_y); beyond the
// ellipse the last stop's colour continues (clamp extend mode).
struct RadialGradient {
    PointF center;
    PointF origin_offset;
    float radius_x = 1.0f, radius_y = 1.0f;
    std::vector<GradientStop> stops;
};

// A brush is a solid colour or a radial gradient, with an opacity multiplied into it.
struct Brush {
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    std::optional<RadialGradient> radial;

    static Brush solid(Color c, float opacity = 1.0f) { return Brush{c, opacity, std::nullopt}; }
    static Brush radial_gradient(RadialGradient g, float opacity = 1.0f) {
        return Brush{{}, opacity, std::move(g)};
    }
};

enum class CapStyle : std::uint8_t { Flat, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Bevel, Round };

// Stroke style (ID2D1StrokeStyle, solid dashes). The default is Direct2D's default:
// flat caps and mitred joins with limit 10.
struct StrokeStyle {
    CapStyle start_cap = CapStyle::Flat;
    CapStyle end_cap = CapStyle::Flat;
    LineJoin line_join = LineJoin::Miter;
    float miter_limit = 10.0f;

    static StrokeStyle round() { return {CapStyle::Round, CapStyle::Round, LineJoin::Round}; }
};

// ---- geometry ------------------------------------------------------------------

// An immutable path geometry made by a canvas from PathData (ID2D1PathGeometry).
class PathGeometry {
  public:
    virtual ~PathGeometry();
};

// ---- effects -------------------------------------------------------------------

// How a blur trades exactness for speed (Direct2D's optimisation property). Speed may
// work on a coarser grid: right for glows, whose fine detail is blurred away anyway.
enum class BlurOptimization : std::uint8_t { Speed, Balanced, Quality };

// Gaussian blur, soft borders: the output grows by three standard deviations.
struct GaussianBlurEffect {
    float standard_deviation = 3.0f;
    BlurOptimization optimization = BlurOptimization::Balanced;
};

// 5 × 4 colour matrix as Direct2D lays it out: m[row][column], rows are the inputs
// (r, g, b, a, 1), columns the outputs (r, g, b, a). It works on straight colour
// (premultiplied alpha mode: the input is un-premultiplied, the output premultiplied).
struct ColorMatrixEffect {
    float m[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    bool clamp_output = false;
    // False: the matrix works on the premultiplied values as they are, without
    // un-premultiplying first (D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT).
    bool unpremultiply = true;

    // A scale of the premultiplied channels: (0.55·a, 0.65·a, 0.85·a, a) tints an image
    // to that colour at opacity a.
    static ColorMatrixEffect premultiplied_scale(float r, float g, float b, float a) {
        ColorMatrixEffect e = scale(r, g, b, a);
        e.unpremultiply = false;
        return e;
    }

    // A per-channel scale: the values on the diagonal, no offset.
    static ColorMatrixEffect scale(float r, float g, float b, float a) {
        ColorMatrixEffect e;
        e.m[0][0] = r;
        e.m[1][1] = g;
        e.m[2][2] = b;
        e.m[3][3] = a;
        return e;
    }
};

// Per-channel lookup tables on straight colour, interpolating linearly between
// entries; a disabled channel passes through.
struct TableTransferEffect {
    std::vector<float> red, green, blue, alpha;
    bool red_disable = false, green_disable = false, blue_disable = false, alpha_disable = false;
    bool clamp_output = false;
};

// Input 0 multiplied by the alpha of input 1.
struct AlphaMaskEffect {};

// Scales input 0 about `center` with the given interpolation.
struct ScaleEffect {
    PointF scale{1.0f, 1.0f};
    PointF center;
    Interpolation interpolation = Interpolation::Linear;
};

// Distant-light lighting with the alpha of input 0 as the height field (SVG
// feDiffuseLighting / feSpecularLighting). Angles in degrees.
struct DistantDiffuseEffect {
    float azimuth = 0.0f, elevation = 0.0f;
    float diffuse_constant = 1.0f, surface_scale = 1.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct DistantSpecularEffect {
    float azimuth = 0.0f, elevation = 0.0f;
    float specular_exponent = 1.0f, specular_constant = 1.0f, surface_scale = 1.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
};

using EffectParams =
    std::variant<GaussianBlurEffect, ColorMatrixEffect, TableTransferEffect, AlphaMaskEffect,
                 ScaleEffect, DistantDiffuseEffect, DistantSpecularEffect>;

// One node of an effect graph (ID2D1Effect). As an Image it stands for its output.
// Inputs are borrowed: they must outlive every draw of the effect.
class Effect : public Image {
  public:
    // Number of inputs: 2 for the alpha mask, 1 for every other effect.
    virtual std::uint32_t input_count() const = 0;
    virtual void set_input(std::uint32_t index, const Image* input) = 0;
    // New parameters of the same kind as the effect was made with; another kind fails.
    virtual Result<void> set_params(const EffectParams& params) = 0;
    virtual const EffectParams& params() const = 0;
};

// ---- sprite batches ------------------------------------------------------------

struct Sprite {
    RectF destination;
    RectU source;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};  // straight; tints the premultiplied bitmap
    Matrix3x2 transform;                  // applied before the canvas transform
};

// ID2D1SpriteBatch: sprites that draw from one bitmap with one call.
class SpriteBatch {
  public:
    virtual ~SpriteBatch();
    virtual void add_sprites(std::span<const Sprite> sprites) = 0;
    virtual void clear() = 0;
    virtual std::uint32_t sprite_count() const = 0;
};

// ---- text ----------------------------------------------------------------------

enum class TextAlignment : std::uint8_t { Leading, Trailing, Center };
enum class ParagraphAlignment : std::uint8_t { Near, Far, Center };

// A text format (IDWriteTextFormat). Weights follow DWRITE_FONT_WEIGHT (400 normal,
// 700 bold). Text never wraps; lines break only at '\n'.
struct TextFormat {
    std::string family = "Segoe UI";
    float size = 14.0f;  // em size in drawing units
    std::uint16_t weight = 400;
    TextAlignment alignment = TextAlignment::Leading;
    ParagraphAlignment paragraph = ParagraphAlignment::Near;
    std::string locale;
};

// ---- the canvas ----------------------------------------------------------------

struct BitmapOptions {
    bool target = false;  // may become the canvas target
};

class Canvas {
  public:
    virtual ~Canvas();

    // Resources. A bitmap without initial data starts transparent.
    virtual Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat format,
                                                          BitmapOptions options,
                                                          const void* data = nullptr,
                                                          std::uint32_t pitch = 0) = 0;
    virtual Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) = 0;
    virtual Result<std::unique_ptr<Effect>> create_effect(const EffectParams& params) = 0;
    virtual Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() = 0;

    // The target: a bitmap made with BitmapOptions::target (or the canvas's own back
    // buffer, which get_target returns when nothing else was set).
    virtual Result<void> set_target(Bitmap* target) = 0;
    virtual Bitmap* target() const = 0;

    virtual void begin_draw() = 0;
    // Ends drawing; reports the first failure since begin_draw. Resets nothing else.
    virtual Result<void> end_draw() = 0;

    // Sets every pixel inside the current clip (or the whole target) to `color`.
    virtual void clear(Color color) = 0;

    virtual void set_transform(const Matrix3x2& transform) = 0;
    virtual Matrix3x2 transform() const = 0;

    // The clip rectangle is given in drawing units under the current transform.
    virtual void push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) = 0;
    virtual void pop_axis_aligned_clip() = 0;

    virtual void set_primitive_blend(PrimitiveBlend blend) = 0;
    virtual PrimitiveBlend primitive_blend() const = 0;
    virtual void set_antialias_mode(AntialiasMode mode) = 0;
    virtual AntialiasMode antialias_mode() const = 0;

    // The buffer precision of the rendering controls (Get/SetRenderingControls; the tile
    // size is left alone). The software backend always evaluates in 32-bit floats.
    virtual BufferPrecision buffer_precision() const { return BufferPrecision::Float32; }
    virtual void set_buffer_precision(BufferPrecision) {}

    // Whether a caller that keeps a picture from frame to frame should redraw only the
    // parts that changed, each under a clip of its own. The software backend evaluates
    // every image over the clip only, so redrawing a part costs that part; Direct2D
    // composes whole images on the graphics processor, where one whole draw costs less
    // than many clipped ones.
    virtual bool prefers_partial_redraw() const { return false; }

    // Primitives.
    virtual void fill_rectangle(const RectF& rect, const Brush& brush) = 0;
    virtual void fill_rounded_rectangle(const RoundedRect& rect, const Brush& brush) = 0;
    virtual void draw_rounded_rectangle(const RoundedRect& rect, const Brush& brush,
                                        float stroke_width,
                                        const StrokeStyle& style = StrokeStyle{}) = 0;
    virtual void fill_ellipse(const Ellipse& ellipse, const Brush& brush) = 0;
    virtual void draw_ellipse(const Ellipse& ellipse, const Brush& brush, float stroke_width,
                              const StrokeStyle& style = StrokeStyle{}) = 0;
    virtual void draw_line(PointF p0, PointF p1, const Brush& brush, float stroke_width,
                           const StrokeStyle& style = StrokeStyle{}) = 0;
    virtual void fill_geometry(const PathGeometry& geometry, const Brush& brush) = 0;
    virtual void draw_geometry(const PathGeometry& geometry, const Brush& brush, float stroke_width,
                               const StrokeStyle& style = StrokeStyle{}) = 0;

    // DrawBitmap: `source` (whole bitmap when absent) stretched into `destination`.
    virtual void draw_bitmap(const Bitmap& bitmap, const RectF& destination, float opacity,
                             Interpolation interpolation,
                             std::optional<RectF> source = std::nullopt) = 0;

    // DrawImage: the image (or the `image_rect` part of it) with its origin at `offset`.
    virtual void draw_image(const Image& image, PointF offset, Interpolation interpolation,
                            CompositeMode mode, std::optional<RectF> image_rect = std::nullopt) = 0;

    // DrawSpriteBatch: sprites [start, start + count) of the batch from `bitmap`.
    // Like Direct2D, it needs the aliased antialias mode; otherwise nothing is drawn
    // and end_draw reports the misuse.
    virtual void draw_sprites(const SpriteBatch& batch, std::uint32_t start, std::uint32_t count,
                              const Bitmap& bitmap, Interpolation interpolation) = 0;

    // Text (UTF-8) laid out in `layout` and filled with the brush; with `clip` the
    // glyphs are cut at the layout rectangle (D2D1_DRAW_TEXT_OPTIONS_CLIP).
    virtual void draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                           const Brush& brush, bool clip = false) = 0;
};

}  // namespace nivora
