#include "linux/x_overlay.h"

#include <xcb/shape.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "linux/shape_mask.h"
#include "linux/x_presenter.h"
#include "render/canvas.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// Without a compositor a pixel shows when it is at least half opaque.
constexpr std::uint8_t kShapeThreshold = 128;

class XOverlay final : public OverlayWindow {
  public:
    XOverlay(XConnection& x, xcb_window_t window, xcb_colormap_t colormap, std::uint32_t width,
             std::uint32_t height, bool topmost, bool shaped)
        : x_(x),
          window_(window),
          colormap_(colormap),
          width_(width),
          height_(height),
          topmost_(topmost && !shaped),
          shaped_(shaped),
          canvas_(create_software_canvas(SizeU{width, height})),
          back_buffer_(canvas_->target()),
          presenter_(std::make_unique<XPresenter>(x, window, depth(), width, height)) {}

    ~XOverlay() override {
        xcb_connection_t* c = x_.c();
        presenter_.reset();
        if (mask_gc_ != 0) xcb_free_gc(c, mask_gc_);
        xcb_destroy_window(c, window_);
        if (colormap_ != 0) xcb_free_colormap(c, colormap_);
        xcb_flush(c);
    }

    WindowHandle handle() const override { return static_cast<WindowHandle>(window_); }

    void show() override {
        // A newly mapped window starts from its transparent background: the whole next
        // frame goes out.
        presenter_->forget_shown();
        if (shaped_) {
            // Nothing shows until drawn; the window starts at the bottom of the stack,
            // on the desktop, and the window scan lifts it to just below the windows.
            clear_shape();
            lower();
        }
        xcb_map_window(x_.c(), window_);
        if (topmost_) raise();
        xcb_flush(x_.c());
    }

    void hide() override {
        xcb_unmap_window(x_.c(), window_);
        xcb_flush(x_.c());
    }

    void set_alpha(std::uint8_t alpha) override {
        // Nobody would read the opacity: without a compositor fades are cuts.
        if (shaped_) return;
        // The compositor scales the whole window; a fade costs no redraw.
        const std::uint32_t opacity = 0x01010101u * alpha;
        if (alpha == 255) {
            xcb_delete_property(x_.c(), window_, x_.atoms().net_wm_window_opacity);
        } else {
            xcb_change_property(x_.c(), XCB_PROP_MODE_REPLACE, window_,
                                x_.atoms().net_wm_window_opacity, XCB_ATOM_CARDINAL, 32, 1,
                                &opacity);
        }
        xcb_flush(x_.c());
    }

    // X has no band of windows kept on top for override-redirect windows: over all
    // windows, the overlay is raised again and again; among them it starts on top (as
    // the top of the ordinary band) and the window scan places it below its anchor. The
    // bottom of the stack would put it under a desktop window, out of sight.
    // Without a compositor the snow stays below the windows whatever is asked: a shaped
    // window over them would cut hard-edged holes in the user's work.
    void set_topmost(bool topmost) override {
        topmost_ = topmost && !shaped_;
        if (shaped_)
            lower();
        else
            raise();
        xcb_flush(x_.c());
    }

    void place_below(WindowHandle window) override {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(window), XCB_STACK_MODE_BELOW};
        xcb_configure_window(x_.c(), window_,
                             XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(x_.c());
    }

    WindowHandle window_above() const override {
        auto tree =
            x_reply(xcb_query_tree_reply(x_.c(), xcb_query_tree(x_.c(), x_.root()), nullptr));
        if (!tree) return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        // Children are listed bottom first.
        for (int i = 0; i + 1 < n; ++i)
            if (children[i] == window_) return static_cast<WindowHandle>(children[i + 1]);
        return 0;
    }

    // X has no capture exclusion: screenshots always show the effects.
    Result<> set_capture_visible(bool) override { return {}; }

    Canvas& canvas() override { return *canvas_; }

    Result<> present() override {
        if (x_.broken()) return fail("the X connection is lost");
        auto rects = presenter_->take_frame(*back_buffer_);
        if (!rects) return fail("overlay " + rects.error().message);
        for (const RectI& r : *rects) {
            // A window keeps no pixels outside its shape: the shape first, then the
            // pixels into it.
            if (shaped_) reshape(r);
            presenter_->send(r);
        }
        if (topmost_) keep_on_top();
        presenter_->finish(!rects->empty());
        return {};
    }

  private:
    std::uint8_t depth() const { return shaped_ ? x_.screen()->root_depth : 32; }

    // The window shows exactly its drawn pixels: the changed rectangle's part of the
    // shape is cut out and its new mask put in.
    void reshape(const RectI& r) {
        xcb_connection_t* c = x_.c();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const BitmapLayout layout{setup->bitmap_format_scanline_pad,
                                  setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST};
        const std::vector<std::uint8_t> mask = alpha_mask(presenter_->shown(), width_, height_,
                                                          width_ * 4, r, kShapeThreshold, layout);
        if (mask.empty()) return;
        const auto w = static_cast<std::uint16_t>(r.width());
        const auto h = static_cast<std::uint16_t>(r.height());
        const xcb_pixmap_t bitmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, bitmap, window_, w, h);
        if (mask_gc_ == 0) {
            mask_gc_ = xcb_generate_id(c);
            const std::uint32_t values[] = {1, 0};  // foreground, background
            xcb_create_gc(c, mask_gc_, bitmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
        }
        const std::size_t row_bytes = mask_row_bytes(w, layout);
        const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
        const std::size_t rows_per = std::max<std::size_t>(1, max_bytes / row_bytes);
        for (std::size_t y0 = 0; y0 < h; y0 += rows_per) {
            const std::size_t rows = std::min<std::size_t>(rows_per, h - y0);
            xcb_put_image(c, XCB_IMAGE_FORMAT_XY_BITMAP, bitmap, mask_gc_, w,
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y0), 0, 1,
                          static_cast<std::uint32_t>(rows * row_bytes),
                          mask.data() + y0 * row_bytes);
        }
        const xcb_rectangle_t cut{static_cast<std::int16_t>(r.left),
                                  static_cast<std::int16_t>(r.top), w, h};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SUBTRACT, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 1, &cut);
        xcb_shape_mask(c, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING, window_,
                       static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top), bitmap);
        xcb_free_pixmap(c, bitmap);
    }

    void clear_shape() {
        xcb_shape_rectangles(x_.c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                             XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0, nullptr);
    }

    void lower() {
        const std::uint32_t mode = XCB_STACK_MODE_BELOW;
        xcb_configure_window(x_.c(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }

    // On top, but below a window that must stay over the effects (the open menu panel).
    void raise() {
        if (const xcb_window_t over = x_.window_over_overlays(); over != XCB_NONE) {
            const std::uint32_t values[] = {over, XCB_STACK_MODE_BELOW};
            xcb_configure_window(x_.c(), window_,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            return;
        }
        const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x_.c(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }

    // Windows the window manager raises later would cover an overlay over all
    // windows; it goes back on top at most four times a second.
    void keep_on_top() {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_raise_ < std::chrono::milliseconds(250)) return;
        last_raise_ = now;
        raise();
    }

    XConnection& x_;
    xcb_window_t window_;
    xcb_colormap_t colormap_;
    std::uint32_t width_, height_;
    bool topmost_;
    bool shaped_;
    xcb_gcontext_t mask_gc_ = 0;
    std::unique_ptr<Canvas> canvas_;
    Bitmap* back_buffer_;
    std::unique_ptr<XPresenter> presenter_;
    std::chrono::steady_clock::time_point last_raise_{};
};

}  // namespace

Result<std::unique_ptr<OverlayWindow>> create_x_overlay(XConnection& x, const MonitorInfo& display,
                                                        bool topmost, bool shaped) {
    if (!shaped && x.argb_visual() == 0) return fail("the X screen has no 32-bit visual");
    if (!x.has_shape()) return fail("the X server has no SHAPE extension (click-through)");
    if (shaped) {
        if (auto problem = plain_visual_problem(x)) return fail(*problem);
    }
    const std::int32_t left = static_cast<std::int32_t>(display.work.left);
    const std::int32_t top = static_cast<std::int32_t>(display.work.top);
    const std::int32_t w = static_cast<std::int32_t>(display.work.right) - left;
    const std::int32_t h = static_cast<std::int32_t>(display.work.bottom) - top;
    const auto width = static_cast<std::uint32_t>(std::clamp(w, 1, 32767));
    const auto height = static_cast<std::uint32_t>(std::clamp(h, 1, 32767));
    xcb_connection_t* c = x.c();

    // The shaped window of a screen without a compositor uses the screen's own visual
    // and colormap.
    xcb_colormap_t colormap = 0;
    if (!shaped) {
        colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, x.root(), x.argb_visual());
    }
    const xcb_window_t window = xcb_generate_id(c);
    // Value order follows the bits: back pixel, border pixel, override-redirect, colormap.
    const std::uint32_t values[] = {0, 0, 1, colormap};
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT;
    if (!shaped) mask |= XCB_CW_COLORMAP;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(
               c, shaped ? x.screen()->root_depth : 32, window, x.root(),
               static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
               static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
               XCB_WINDOW_CLASS_INPUT_OUTPUT, shaped ? x.screen()->root_visual : x.argb_visual(),
               mask, values));
    if (error != nullptr) {
        const std::uint32_t code = error->error_code;
        std::free(error);
        if (colormap != 0) xcb_free_colormap(c, colormap);
        return fail("overlay window", code);
    }
    // Clicks pass through: the input region is empty.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         window, 0, 0, 0, nullptr);
    static constexpr char kName[] = "Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atoms().net_wm_name,
                        x.atoms().utf8_string, 8, sizeof kName - 1, kName);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof kName - 1, kName);
    static constexpr char kClass[] = "nivora\0Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    xcb_flush(c);
    return std::unique_ptr<OverlayWindow>(
        new XOverlay(x, window, colormap, width, height, topmost, shaped));
}

}  // namespace nivora
