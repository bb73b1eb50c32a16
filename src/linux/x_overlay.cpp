#include "linux/x_overlay.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "linux/damage.h"
#include "linux/shape_mask.h"
#include "render/canvas.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// Rows compared together when looking for what changed, and the unchanged columns that
// keep two changed runs apart: small enough that a few flakes do not resend the screen
// (the compositor redraws what was sent), large enough to keep the request count low.
// Default snow on 1920x1080 cost the X server about a tenth less with 16 and 32 than
// with 32 and 64, and twice as much with 64 and 128 (scripts/linux-cost.sh).
constexpr std::uint32_t kDamageBandRows = 16;
constexpr std::uint32_t kDamageJoinGap = 32;
// Without a compositor a pixel shows when it is at least half opaque.
constexpr std::uint8_t kShapeThreshold = 128;

class XOverlay final : public OverlayWindow {
  public:
    XOverlay(XConnection& x, xcb_window_t window, xcb_colormap_t colormap, xcb_gcontext_t gc,
             std::uint32_t width, std::uint32_t height, bool topmost, bool shaped)
        : x_(x),
          window_(window),
          colormap_(colormap),
          gc_(gc),
          width_(width),
          height_(height),
          topmost_(topmost && !shaped),
          shaped_(shaped),
          canvas_(create_software_canvas(SizeU{width, height})),
          back_buffer_(canvas_->target()) {
        attach_shm();
        if (!shm_) shown_pixels_.assign(std::size_t{width_} * height_ * 4, 0);
    }

    ~XOverlay() override {
        xcb_connection_t* c = x_.c();
        if (shm_pending_) xcb_discard_reply(c, shm_sync_.sequence);
        if (shm_) {
            xcb_shm_detach(c, shm_seg_);
            shmdt(shm_data_);
        }
        xcb_free_gc(c, gc_);
        if (mask_gc_ != 0) xcb_free_gc(c, mask_gc_);
        xcb_destroy_window(c, window_);
        if (colormap_ != 0) xcb_free_colormap(c, colormap_);
        xcb_flush(c);
    }

    WindowHandle handle() const override { return static_cast<WindowHandle>(window_); }

    void show() override {
        // A newly mapped window starts from its transparent background: the whole next
        // frame goes out.
        wait_for_shm();
        std::memset(shown(), 0, bytes());
        drawn_shown_ = block_mask(width_, height_);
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
        // The software target's own rows are read in place, and only where this frame or
        // the one shown may hold anything: reading back a copy of the whole frame and
        // comparing all of it cost more than drawing the snow.
        const auto* target = dynamic_cast<const software::SoftwareBitmap*>(back_buffer_);
        std::optional<PixelBuffer> copy;
        std::span<const std::uint8_t> frame;
        std::uint32_t pitch = width_ * 4;
        const BlockMask* where = nullptr;
        if (target != nullptr && target->format() == PixelFormat::Bgra8 &&
            target->size().width == width_ && target->size().height == height_) {
            frame = std::span<const std::uint8_t>(target->row_bytes(0), bytes());
            if (drawn_now_.width != width_ || drawn_now_.height != height_)
                drawn_now_ = block_mask(width_, height_);
            else
                clear_marks(drawn_now_);
            for (std::uint32_t y = 0; y < height_; ++y)
                target->content_runs(
                    static_cast<std::int32_t>(y), 0, static_cast<std::int32_t>(width_),
                    [&](std::int32_t a, std::int32_t b) { mark_columns(drawn_now_, y, a, b); });
            look_.bits.assign(drawn_now_.bits.begin(), drawn_now_.bits.end());
            look_.width = width_;
            look_.height = height_;
            look_.words = drawn_now_.words;
            add_marks(look_, drawn_shown_);
            where = &look_;
        } else {
            auto pixels = back_buffer_->read_back();
            if (!pixels) return std::unexpected(pixels.error());
            if (pixels->size.width != width_ || pixels->size.height != height_)
                return fail("overlay frame of the wrong size");
            copy = std::move(*pixels);
            frame = copy->bytes;
            pitch = copy->pitch;
        }
        wait_for_shm();
        const std::span<const std::uint8_t> before(shown(), bytes());
        const std::vector<RectI> rects = changed_rects(before, frame, width_, height_, pitch,
                                                       kDamageBandRows, kDamageJoinGap, where);
        const std::uint32_t row = width_ * 4;
        for (const RectI& r : rects) {
            for (std::int32_t y = r.top; y < r.bottom; ++y) {
                std::memcpy(shown() + std::size_t{row} * y + r.left * 4u,
                            frame.data() + std::size_t{pitch} * y + r.left * 4u,
                            static_cast<std::size_t>(r.width()) * 4);
            }
            // A window keeps no pixels outside its shape: the shape first, then the
            // pixels into it.
            if (shaped_) reshape(r);
            send(r);
        }
        // What is shown now may hold anything only where this frame may; a frame read
        // back whole says nothing, so every block may.
        if (where != nullptr)
            std::swap(drawn_shown_, drawn_now_);
        else
            drawn_shown_ = BlockMask{};
        if (topmost_) keep_on_top();
        if (!rects.empty()) {
            // The round trip that sees the server done with the shared memory is asked
            // now and its answer taken before the next frame writes there: by then it
            // has long come, and the frame does not wait for the server.
            if (shm_) {
                shm_sync_ = xcb_get_input_focus(x_.c());
                shm_pending_ = true;
            }
            xcb_flush(x_.c());
        }
        return {};
    }

  private:
    // The server may still be reading the shared memory for the previous frame; the
    // answer to a request sent after its puts says it is done with them.
    void wait_for_shm() {
        if (!shm_pending_) return;
        std::free(xcb_get_input_focus_reply(x_.c(), shm_sync_, nullptr));
        shm_pending_ = false;
    }

    std::uint8_t depth() const { return shaped_ ? x_.screen()->root_depth : 32; }

    std::uint8_t* shown() { return shm_ ? shm_data_ : shown_pixels_.data(); }
    std::size_t bytes() const { return std::size_t{width_} * height_ * 4; }

    void attach_shm() {
        if (!x_.has_shm() || bytes() == 0) return;
        const int id = shmget(IPC_PRIVATE, bytes(), IPC_CREAT | 0600);
        if (id < 0) return;
        void* data = shmat(id, nullptr, 0);
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(x_.c());
        xcb_generic_error_t* error = xcb_request_check(
            x_.c(), xcb_shm_attach_checked(x_.c(), seg, static_cast<std::uint32_t>(id), 0));
        // Marked for removal now: the segment goes when both sides have detached, even
        // if the program dies.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            // A server on another machine cannot share memory with us.
            std::free(error);
            shmdt(data);
            return;
        }
        shm_ = true;
        shm_seg_ = seg;
        shm_data_ = static_cast<std::uint8_t*>(data);
        std::memset(shm_data_, 0, bytes());
    }

    void send(const RectI& r) {
        xcb_connection_t* c = x_.c();
        if (shm_) {
            xcb_shm_put_image(c, window_, gc_, static_cast<std::uint16_t>(width_),
                              static_cast<std::uint16_t>(height_),
                              static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top),
                              static_cast<std::uint16_t>(r.width()),
                              static_cast<std::uint16_t>(r.height()),
                              static_cast<std::int16_t>(r.left), static_cast<std::int16_t>(r.top),
                              depth(), XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_seg_, 0);
            return;
        }
        // PutImage: as many rows per request as the server's request size allows.
        const std::size_t row_bytes = static_cast<std::size_t>(r.width()) * 4;
        const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
        const std::int32_t rows_per = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(max_bytes / std::max<std::size_t>(row_bytes, 1)));
        std::vector<std::uint8_t> chunk;
        for (std::int32_t y0 = r.top; y0 < r.bottom; y0 += rows_per) {
            const std::int32_t y1 = std::min(r.bottom, y0 + rows_per);
            chunk.resize(row_bytes * static_cast<std::size_t>(y1 - y0));
            for (std::int32_t y = y0; y < y1; ++y)
                std::memcpy(chunk.data() + row_bytes * static_cast<std::size_t>(y - y0),
                            shown_pixels_.data() + std::size_t{width_} * 4 * y + r.left * 4u,
                            row_bytes);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                          static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(y1 - y0), static_cast<std::int16_t>(r.left),
                          static_cast<std::int16_t>(y0), 0, depth(),
                          static_cast<std::uint32_t>(chunk.size()), chunk.data());
        }
    }

    // The window shows exactly its drawn pixels: the changed rectangle's part of the
    // shape is cut out and its new mask put in.
    void reshape(const RectI& r) {
        xcb_connection_t* c = x_.c();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const BitmapLayout layout{setup->bitmap_format_scanline_pad,
                                  setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST};
        const std::vector<std::uint8_t> mask =
            alpha_mask(std::span<const std::uint8_t>(shown(), bytes()), width_, height_, width_ * 4,
                       r, kShapeThreshold, layout);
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

    void raise() {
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
    xcb_gcontext_t gc_;
    std::uint32_t width_, height_;
    bool topmost_;
    bool shaped_;
    xcb_gcontext_t mask_gc_ = 0;
    std::unique_ptr<Canvas> canvas_;
    Bitmap* back_buffer_;
    bool shm_ = false;
    bool shm_pending_ = false;
    xcb_get_input_focus_cookie_t shm_sync_{};
    xcb_shm_seg_t shm_seg_ = 0;
    std::uint8_t* shm_data_ = nullptr;
    std::vector<std::uint8_t> shown_pixels_;
    // Blocks of the shown pixels that may hold anything (no marks and no size: anything
    // anywhere), of the frame being presented, and where the two may differ.
    BlockMask drawn_shown_;
    BlockMask drawn_now_;
    BlockMask look_;
    std::chrono::steady_clock::time_point last_raise_{};
};

// The shaped overlay sends the canvas's BGRA pixels as they are: the screen must take
// 32-bit pixels with red, green and blue in the low three bytes, in this byte order.
std::optional<std::string> plain_visual_problem(const XConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.c());
    const xcb_screen_t* screen = x.screen();
    if (screen->root_depth != 24) return "the X screen is not 24 bits deep";
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return "the X server takes pixels in the other byte order";
    bool packed = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == 24) packed = f.data->bits_per_pixel == 32;
    if (!packed) return "the X screen does not keep 24-bit pixels in 32 bits";
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff)
                return std::nullopt;
            return "the X screen's colours are not plain 8-bit red, green and blue";
        }
    }
    return "the X screen's visual is not listed";
}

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
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_flush(c);
    return std::unique_ptr<OverlayWindow>(
        new XOverlay(x, window, colormap, gc, width, height, topmost, shaped));
}

}  // namespace nivora
