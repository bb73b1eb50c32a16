/*
 * Every Canvas call, including creation of resources, target, clip, blend and drawing, passes
 * unchanged to one owned inner canvas, and its result comes back unchanged. A derived canvas
 * overrides only the calls it changes and reaches the wrapped canvas through inner(). All drawing
 * state set through this object (transform, clip stack, blend, antialias mode, target) is kept
 * only by the inner canvas. forwarded_to gives read-only access to the inner canvas so it can be
 * inspected.
 */
#pragma once
// A canvas that hands every call to another one. Canvases that change only a few calls
// derive from it: a window's own begin and end of drawing, a simulated device loss.
#include <memory>
#include <utility>

#include "render/canvas.h"

namespace nivora {

class ForwardingCanvas : public Canvas {
  public:
    // Takes sole ownership of the wrapped canvas; every member dereferences it, so it must not be
    // null.
    explicit ForwardingCanvas(std::unique_ptr<Canvas> inner) : inner_(std::move(inner)) {}

    // The overrides declare no default arguments. Defaults follow the static type, so a call
    // through a Canvas& gets Canvas's defaults, while a call made on a ForwardingCanvas or a
    // derived type must pass every argument.
    Result<std::unique_ptr<Bitmap>> create_bitmap(SizeU size, PixelFormat format,
                                                  BitmapOptions options, const void* data,
                                                  std::uint32_t pitch) override {
        return inner_->create_bitmap(size, format, options, data, pitch);
    }
    Result<std::unique_ptr<PathGeometry>> create_path_geometry(const PathData& path) override {
        return inner_->create_path_geometry(path);
    }
    Result<std::unique_ptr<Effect>> create_effect(const EffectParams& params) override {
        return inner_->create_effect(params);
    }
    Result<std::unique_ptr<SpriteBatch>> create_sprite_batch() override {
        return inner_->create_sprite_batch();
    }
    Result<void> set_target(Bitmap* target) override { return inner_->set_target(target); }
    Bitmap* target() const override { return inner_->target(); }
    // A derived canvas that wraps a frame overrides these two and still calls inner().begin_draw()
    // or end_draw(), so the inner canvas tracks failures.
    void begin_draw() override { inner_->begin_draw(); }
    Result<void> end_draw() override { return inner_->end_draw(); }
    void clear(Color color) override { inner_->clear(color); }
    void set_transform(const Matrix3x2& m) override { inner_->set_transform(m); }
    Matrix3x2 transform() const override { return inner_->transform(); }
    void push_axis_aligned_clip(const RectF& rect, AntialiasMode mode) override {
        inner_->push_axis_aligned_clip(rect, mode);
    }
    void pop_axis_aligned_clip() override { inner_->pop_axis_aligned_clip(); }
    void set_primitive_blend(PrimitiveBlend blend) override { inner_->set_primitive_blend(blend); }
    PrimitiveBlend primitive_blend() const override { return inner_->primitive_blend(); }
    void set_antialias_mode(AntialiasMode mode) override { inner_->set_antialias_mode(mode); }
    AntialiasMode antialias_mode() const override { return inner_->antialias_mode(); }
    // Canvas gives these three defaults (Float32, a no-op, false). Forwarding them makes a wrapped
    // canvas answer with its own values instead of those defaults.
    BufferPrecision buffer_precision() const override { return inner_->buffer_precision(); }
    void set_buffer_precision(BufferPrecision p) override { inner_->set_buffer_precision(p); }
    bool prefers_partial_redraw() const override { return inner_->prefers_partial_redraw(); }
    void fill_rectangle(const RectF& rect, const Brush& brush) override {
        inner_->fill_rectangle(rect, brush);
    }
    void fill_rounded_rectangle(const RoundedRect& rect, const Brush& brush) override {
        inner_->fill_rounded_rectangle(rect, brush);
    }
    void draw_rounded_rectangle(const RoundedRect& rect, const Brush& brush, float width,
                                const StrokeStyle& style) override {
        inner_->draw_rounded_rectangle(rect, brush, width, style);
    }
    void fill_ellipse(const Ellipse& e, const Brush& brush) override {
        inner_->fill_ellipse(e, brush);
    }
    void draw_ellipse(const Ellipse& e, const Brush& brush, float width,
                      const StrokeStyle& style) override {
        inner_->draw_ellipse(e, brush, width, style);
    }
    void draw_line(PointF p0, PointF p1, const Brush& brush, float width,
                   const StrokeStyle& style) override {
        inner_->draw_line(p0, p1, brush, width, style);
    }
    void fill_geometry(const PathGeometry& g, const Brush& brush) override {
        inner_->fill_geometry(g, brush);
    }
    void draw_geometry(const PathGeometry& g, const Brush& brush, float width,
                       const StrokeStyle& style) override {
        inner_->draw_geometry(g, brush, width, style);
    }
    void draw_bitmap(const Bitmap& bitmap, const RectF& destination, float opacity,
                     Interpolation interpolation, std::optional<RectF> source) override {
        inner_->draw_bitmap(bitmap, destination, opacity, interpolation, source);
    }
    void draw_image(const Image& image, PointF offset, Interpolation interpolation,
                    CompositeMode mode, std::optional<RectF> image_rect) override {
        inner_->draw_image(image, offset, interpolation, mode, image_rect);
    }
    // The aliased-mode requirement is checked by the inner canvas against the antialias mode that
    // set_antialias_mode forwarded to it.
    void draw_sprites(const SpriteBatch& batch, std::uint32_t start, std::uint32_t count,
                      const Bitmap& bitmap, Interpolation interpolation) override {
        inner_->draw_sprites(batch, start, count, bitmap, interpolation);
    }
    void draw_text(std::string_view utf8, const TextFormat& format, const RectF& layout,
                   const Brush& brush, bool clip) override {
        inner_->draw_text(utf8, format, layout, brush, clip);
    }

    // The canvas every call goes to, for looking at what it keeps (a software canvas's
    // tally of drawing paths).
    const Canvas& forwarded_to() const { return *inner_; }

  protected:
    // Non-const access even from const members. Unlike forwarded_to, it lets derived canvases make
    // calls that change the inner canvas.
    Canvas& inner() const { return *inner_; }

  private:
    // Members of a derived class are destroyed before this base member. Resources they hold that
    // the inner canvas made are therefore released while that canvas still exists.
    std::unique_ptr<Canvas> inner_;
};

}  // namespace nivora
