#pragma once
// The software canvas itself. Its definitions are spread by concern: state, clips and
// the primitives in software_canvas.cpp, images and bitmaps in software_canvas_images.cpp,
// sprite batches in software_canvas_sprites.cpp.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/blend.h"
#include "render/software/draw_paths.h"
#include "render/software/kept_coverage.h"
#include "render/software/painter.h"
#include "render/software/raster.h"
#include "render/software/shaders.h"

namespace nivora::software {

inline constexpr std::uint32_t kWrongState = 0x88990001u;  // D2DERR_WRONG_STATE

class SoftwareCanvas final : public Canvas {
  public:
    explicit SoftwareCanvas(SizeU size)
        : back_buffer_(std::make_unique<SoftwareBitmap>(size, PixelFormat::Bgra8, true)),
          target_(back_buffer_.get()) {}

    Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat format,
                                                  BitmapOptions options, const void* data,
                                                  std::uint32_t pitch) override;

    Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) override;

    Result<std::unique_ptr<Effect>> create_effect(const EffectParams& params) override;

    Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() override;

    Result<void> set_target(Bitmap* target) override;
    Bitmap* target() const override { return target_; }

    void begin_draw() override;
    Result<void> end_draw() override;

    void clear(Color color) override;

    void set_transform(const Matrix3x2& m) override { transform_ = m; }
    Matrix3x2 transform() const override { return transform_; }

    void push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) override;
    void pop_axis_aligned_clip() override;

    void set_primitive_blend(PrimitiveBlend blend) override { blend_ = blend; }
    PrimitiveBlend primitive_blend() const override { return blend_; }
    void set_antialias_mode(AntialiasMode mode) override { aa_ = mode; }
    AntialiasMode antialias_mode() const override { return aa_; }
    // Every image is evaluated over the clip only.
    bool prefers_partial_redraw() const override { return true; }

    // How often each named path was taken since the canvas was made.
    const DrawPathTally& draw_paths() const { return tally_; }
    DrawPathTally& draw_paths() { return tally_; }

    void fill_rectangle(const RectF& r, const Brush& brush) override;

    void fill_rounded_rectangle(const RoundedRect& r, const Brush& brush) override;

    void draw_rounded_rectangle(const RoundedRect& r, const Brush& brush, float width,
                                const StrokeStyle& style) override;

    void fill_ellipse(const Ellipse& e, const Brush& brush) override;

    void draw_ellipse(const Ellipse& e, const Brush& brush, float width,
                      const StrokeStyle& style) override;

    void draw_line(PointF p0, PointF p1, const Brush& brush, float width,
                   const StrokeStyle& style) override;

    void fill_geometry(const PathGeometry& g, const Brush& brush) override;

    void draw_geometry(const PathGeometry& g, const Brush& brush, float width,
                       const StrokeStyle& style) override;

    void draw_bitmap(const Bitmap& bitmap, const RectF& dst, float opacity,
                     Interpolation interpolation, std::optional<RectF> source) override;

    void draw_image(const Image& image, PointF offset, Interpolation interpolation,
                    CompositeMode mode, std::optional<RectF> image_rect) override;

    void draw_sprites(const SpriteBatch& batch, std::uint32_t start, std::uint32_t count,
                      const Bitmap& bitmap, Interpolation interpolation) override;

    void draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                   const Brush& brush, bool clip) override;

  private:
    // A bitmap drawn one texel per pixel at whole-pixel positions (a cached picture
    // blitted back, a tile of a layer): both filters read texels at their centres, so
    // the rows go straight to the row blender, which gives the same bytes as the span
    // painter at full coverage. Returns the path taken: the row blender, or (over or add
    // onto pixels that hold nothing) the texels written as bytes; anything else returns
    // nothing and takes the general path.
    std::optional<DrawPath> draw_bitmap_texel_aligned(const SoftwareBitmap& b, const Matrix3x2& m,
                                                      const RectF& dst, const RectF& src,
                                                      float opacity);
    // Whether every pixel of `area` of the target is zero bytes: only the blocks its
    // content marks may hold anything, and only those are read.
    bool target_holds_nothing(const RectI& area) const;

    // n BGRA8 texels as BitmapShader reads them (bytes scaled by 1/255, as RGBA), then
    // tinted by the opacity, in that order.
    static void texels_tinted(const std::uint8_t* s, std::int32_t n, float opacity, float* o);
    // n BGRA8 texels tinted by the opacity into the n BGRA8 pixels d, which hold zero
    // bytes: the bytes over or add by the row blender would give them.
    static void texels_onto_nothing(const std::uint8_t* s, std::int32_t n, float opacity,
                                    std::uint8_t* d);

    // The texels of `source` that are not transparent, as a rectangle (empty if none).
    RectU content_bounds(const SoftwareBitmap& b, const RectU& source);

    // Fills a convex quadrilateral, aliased: a pixel is drawn when its centre lies inside.
    // A centre on an edge belongs to the quad to its right or below (half-open intervals,
    // an edge's crossing worked out the same whichever way it runs), so quads that share
    // an edge, a streak and the half-dots at its ends, meet without a gap and without a
    // pixel blended twice. No coverage to accumulate: thousands of tiny sprites a frame.
    // With `inner`, a convex quad inside q outside which every pixel is known to come
    // out transparent: only the pixels inside both are painted.
    void fill_quad_by_centres(const PointF (&q)[4], const ClipState& clip, BitmapShader& shader,
                              Blend blend, const PointF (*inner)[4]);

    void record(Result<void> r);

    float local_tolerance() const;

    static RectF bounding_box(const Matrix3x2& m, const RectF& r);

    static Polygon transform_polygon(const Matrix3x2& m, const Polygon& p);
    Polygon device(const Polygon& p) const { return transform_polygon(transform_, p); }

    ClipState clip_state() const;

    void paint_polygons(const std::vector<Polygon>& device_polys, FillMode mode, Shader& shader,
                        Blend blend, bool aliased);

    // A solid rectangle on whole pixels (a dimming veil, a panel) needs no rasteriser:
    // every covered pixel is blended at full coverage, row by row, with the same
    // arithmetic. False when the rectangle is not of that kind.
    bool fill_whole_pixels(const RectF& r, const Brush& brush);

    // One colour over whole BGRA8 pixels through a SolidByteTable.
    void fill_bgra8_by_table(RectI area, const float c[4], Blend mode);

    // A solid fill of a geometry from the coverage it was last rasterised to (under the
    // same key): the partly covered runs through the span painter, the fully covered
    // ones through a SolidByteTable where the target and the clip allow.
    void fill_kept(const KeptCoverage& kept, const ClipState& clip, const Brush& brush);

    // Fills polygons that may be filled again under the same key: from `kept` when it
    // holds this key's coverage and the brush is one colour, otherwise rasterised (the
    // coverage kept on the way the second time). `make` gives the polygons in local
    // coordinates, only when they are needed; false when there is nothing to draw.
    void fill_keeping(KeptCoverage& kept, FillMode mode, const Brush& brush,
                      const std::function<bool(std::vector<Polygon>&)>& make);

    // The kept coverage of a shape drawn without a geometry (text, a rounded rectangle),
    // by a key made of everything its outline depends on.
    KeptCoverage& kept_shape(const std::string& key);

    void fill_local(const std::vector<Polygon>& local, FillMode mode, const Brush& brush);

    void stroke_local(const std::vector<Polyline>& lines, const Brush& brush, float width,
                      const StrokeStyle& style);

    void paint_brush(const std::vector<Polygon>& dev, FillMode mode, const Brush& brush);

    std::unique_ptr<SoftwareBitmap> back_buffer_;
    SoftwareBitmap* target_;
    Matrix3x2 transform_;
    std::vector<RectF> clips_;
    PrimitiveBlend blend_ = PrimitiveBlend::SourceOver;
    std::vector<float> row_;  // one source row of draw_bitmap_texel_aligned
    SpanBuffers span_buffers_;
    // Source rectangle → its content, for one sprite batch (found afresh for each draw).
    struct ContentSlot {
        RectU source, bounds;
        bool used = false;
    };
    std::array<ContentSlot, 128> sprite_content_{};
    std::size_t content_count_ = 0;
    AntialiasMode aa_ = AntialiasMode::PerPrimitive;
    bool drawing_ = false;
    std::optional<Error> error_;
    Rasterizer raster_;
    DrawPathTally tally_;
    std::unordered_map<std::string, KeptCoverage> kept_shapes_;
};

}  // namespace nivora::software
