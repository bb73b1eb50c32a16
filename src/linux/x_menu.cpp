/*
 * Shows the menu panel as an override-redirect X window on the monitor under the press.
 * XMenuHost::open_menu() picks the anchor point and that monitor's work area and scale, then
 * builds the MenuPanel and opens an XMenuWindow. The host keeps a raw pointer to the window in
 * open_ and forwards every X event to it. The window paints the panel on a software canvas and
 * sends the pixels as images. It cuts rounded corners with a Shape mask and grabs the keyboard and
 * pointer, so keys, clicks and presses elsewhere reach it. Panel functions return a PanelReaction
 * that closes or repaints. close() releases the grabs and server objects, and the destructor
 * clears the host's pointer.
 */
#include "linux/x_menu.h"

#include <xcb/shape.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/monitors.h"
#include "linux/color_scheme.h"
#include "linux/panel_keys.h"
#include "linux/shape_mask.h"
#include "linux/work_area.h"
#include "linux/x_displays.h"
#include "maintenance/log.h"
#include "maintenance/main_stage.h"
#include "menu/menu_keyboard.h"
#include "menu/menu_paint.h"
#include "menu/snowball.h"
#include "render/software/software_canvas.h"

namespace nivora {

class XMenuWindow final : public MenuWindow {
  public:
    XMenuWindow(XMenuHost& host, MenuPanel panel)
        : host_(host), x_(host.x_), panel_(std::move(panel)) {}
    // The host's pointer is cleared only while it still points here, because a newer panel may
    // already have replaced it.
    ~XMenuWindow() override {
        close();
        if (host_.open_ == this) host_.open_ = nullptr;
    }

    // Makes and shows the window at `place`; false when the server refuses it.
    bool open(const RectI& place);

    MenuPanel& panel() override { return panel_; }

    void refresh(const PanelView& view, const std::optional<std::string>& update_version) override {
        // Nothing is done when the panel reports no change, or once close() has cleared window_.
        if (!nivora::refresh(panel_, view, update_version) || window_ == 0) return;
        const std::int32_t height = panel_height_pixels(panel_);
        if (height != height_) {
            // The panel grows or shrinks upward: its bottom edge stays where it was.
            height_ = height;
            // For example, with bottom_ at 1040 and a new height of 400, the window moves to y
            // 640.
            const std::uint32_t values[] = {static_cast<std::uint32_t>(bottom_ - height),
                                            static_cast<std::uint32_t>(height)};
            xcb_configure_window(x_.c(), window_, XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            round_corners();
        }
        paint();
    }

    bool x_event(const xcb_generic_event_t& event);

  private:
    void close() {
        // closed is set even when there is no window, so a panel whose open() failed also reads as
        // closed.
        panel_.closed = true;
        if (window_ == 0) return;
        xcb_connection_t* c = x_.c();
        // The grabs are released first, so the keyboard and pointer go back to other windows even
        // if the steps after this are slow.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        // The slot above the overlays is cleared only when this window holds it.
        if (x_.window_over_overlays() == window_) x_.set_window_over_overlays(XCB_NONE);
        xcb_free_gc(c, gc_);
        xcb_destroy_window(c, window_);
        if (colormap_ != 0) xcb_free_colormap(c, colormap_);
        xcb_flush(c);
        window_ = 0;
        // The pictures were made on the canvas, so they go with it.
        small_icon_.reset();
        large_icon_.reset();
        canvas_.reset();
    }
    void react(PanelReaction reaction) {
        if (reaction == PanelReaction::Close) close();
        if (reaction == PanelReaction::Repaint) paint();
    }
    // Coordinates are relative to the window. Under the grab, a pointer outside the panel reports
    // negative values or values past the size.
    bool inside(std::int16_t x, std::int16_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    // At scale 1.5, a pointer at pixel (150, 60) is at (100, 40) in dips.
    PointF dips(std::int16_t x, std::int16_t y) const {
        return {static_cast<float>(x) / panel_.scale, static_cast<float>(y) / panel_.scale};
    }
    // The tray's picture (outlined on a light panel, as on a light taskbar) at `dips`;
    // nullptr when it cannot be drawn, and the panel goes without it.
    std::unique_ptr<Bitmap> picture(float dips) {
        auto made =
            snowball_bitmap(*canvas_, static_cast<std::uint32_t>(to_pixels(dips, panel_.scale)),
                            panel_.light ? SnowballStyle::Outlined : SnowballStyle::Plain);
        return made ? std::move(*made) : nullptr;
    }
    void grab();
    void read_keyboard_map();
    std::uint32_t keysym_of(xcb_keycode_t code) const;
    void paint();
    void send(const PixelBuffer& pixels);
    void round_corners();

    XMenuHost& host_;
    XConnection& x_;
    MenuPanel panel_;
    xcb_window_t window_ = 0;
    xcb_colormap_t colormap_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::uint8_t depth_ = 32;
    std::int32_t width_ = 0, height_ = 0, bottom_ = 0;
    std::unique_ptr<Canvas> canvas_;
    // The header's and the About card's pictures, made on the canvas with it.
    std::unique_ptr<Bitmap> small_icon_, large_icon_;
    // The keyboard map as the panel opened: the first symbol of every key code.
    xcb_keycode_t min_keycode_ = 0;
    // Indexed by key code minus min_keycode_; empty when the mapping could not be read, so every
    // key then maps to 0.
    std::vector<std::uint32_t> keysyms_;
    bool told_paint_failed_ = false;
};

bool XMenuWindow::open(const RectI& place) {
    xcb_connection_t* c = x_.c();
    width_ = place.width();
    height_ = place.height();
    bottom_ = place.bottom;
    // The 32-bit visual where the screen has one, the screen's own otherwise; either way
    // the corners are cut by the window's shape, with or without a compositing manager.
    const bool argb = x_.argb_visual() != 0;
    depth_ = argb ? 32 : x_.screen()->root_depth;
    if (argb) {
        colormap_ = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, x_.root(), x_.argb_visual());
    }
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                 XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Value order follows the bits: back pixel, border pixel, override-redirect, event
    // mask, colormap.
    const std::uint32_t values[] = {0, 0, 1, events, colormap_};
    // All five values are always passed. Without a 32-bit visual the mask lacks XCB_CW_COLORMAP,
    // and the server reads only the first four.
    std::uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    if (argb) mask |= XCB_CW_COLORMAP;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(
               c, depth_, window, x_.root(), static_cast<std::int16_t>(place.left),
               static_cast<std::int16_t>(place.top), static_cast<std::uint16_t>(width_),
               static_cast<std::uint16_t>(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
               argb ? x_.argb_visual() : x_.screen()->root_visual, mask, values));
    if (error != nullptr) {
        log_line("menu: the panel window cannot be made (X error " +
                 std::to_string(error->error_code) + ")");
        std::free(error);
        if (colormap_ != 0) xcb_free_colormap(c, colormap_);
        colormap_ = 0;
        return false;
    }
    window_ = window;
    static constexpr char kName[] = "Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.atoms().net_wm_name,
                        x_.atoms().utf8_string, 8, sizeof kName - 1, kName);
    static constexpr char kClass[] = "nivora\0Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window_, 0, nullptr);
    read_keyboard_map();
    round_corners();
    // The window is mapped before grab() runs, because the server refuses a keyboard or pointer
    // grab on a window that is not viewable.
    xcb_map_window(c, window_);
    x_.set_window_over_overlays(window_);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // The window is raised after it is registered above the overlays, so it starts at the top of
    // the stacking order.
    xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    paint();
    grab();
    return true;
}

// Keys and the pointer come to the panel while it is open, wherever they are: the
// window is not managed, so nobody would give it the focus, and a press anywhere
// else must close it.
void XMenuWindow::grab() {
    xcb_connection_t* c = x_.c();
    // owner_events is 1, so events inside this client's windows arrive as usual. Both grab
    // requests go out before either reply is awaited, which costs one round trip.
    const auto keyboard = xcb_grab_keyboard(c, 1, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC);
    const auto pointer = xcb_grab_pointer(
        c, 1, window_,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW,
        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    auto k = x_reply(xcb_grab_keyboard_reply(c, keyboard, nullptr));
    auto p = x_reply(xcb_grab_pointer_reply(c, pointer, nullptr));
    if (!k || k->status != XCB_GRAB_STATUS_SUCCESS)
        log_line("menu: another program holds the keyboard; the panel takes no keys");
    if (!p || p->status != XCB_GRAB_STATUS_SUCCESS)
        log_line(
            "menu: another program holds the pointer; a press outside does not close the panel");
}

void XMenuWindow::read_keyboard_map() {
    xcb_connection_t* c = x_.c();
    const xcb_setup_t* setup = xcb_get_setup(c);
    min_keycode_ = setup->min_keycode;
    // For example, min 8 and max 255 ask for 248 key codes.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto map = x_reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    // The keysyms are stored keysyms_per_keycode to a key. With 4 per key, entries 0, 4, 8 and so
    // on are kept: the first symbol of each key code.
    for (int i = 0; i < length; i += map->keysyms_per_keycode) keysyms_.push_back(syms[i]);
}

std::uint32_t XMenuWindow::keysym_of(xcb_keycode_t code) const {
    // With min_keycode_ at 8, code 38 reads entry 30. A code below the minimum, or past the map,
    // gives 0.
    const std::size_t i = static_cast<std::size_t>(code) - min_keycode_;
    return code >= min_keycode_ && i < keysyms_.size() ? keysyms_[i] : 0;
}

void XMenuWindow::paint() {
    if (window_ == 0) return;
    set_main_stage(MainStageId::MenuPaint);
    const SizeU size{static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)};
    Bitmap* target = canvas_ ? canvas_->target() : nullptr;
    // The canvas is remade only when the window's size differs from its target. The pictures are
    // remade with it, because they belong to that canvas.
    if (!target || target->size().width != size.width || target->size().height != size.height) {
        canvas_ = create_software_canvas(size);
        small_icon_ = picture(22.0f);
        large_icon_ = picture(48.0f);
    }
    Result<void> painted = paint_panel(*canvas_, panel_, {small_icon_.get(), large_icon_.get()},
                                       software_text_width());
    // A painting error is carried into the read-back result, so one branch logs both kinds of
    // failure.
    Result<PixelBuffer> pixels = painted ? canvas_->target()->read_back()
                                         : Result<PixelBuffer>(std::unexpected(painted.error()));
    if (!pixels) {
        // The failure is logged once per window, though every later paint may fail too.
        if (!told_paint_failed_) log_line("menu: paint failed: " + pixels.error().describe());
        told_paint_failed_ = true;
    } else {
        send(*pixels);
    }
    set_main_stage(MainStageId::MenuMessage);
}

// The frame as plain images, as many rows per request as the server takes.
void XMenuWindow::send(const PixelBuffer& pixels) {
    xcb_connection_t* c = x_.c();
    // Rows and width are clipped to the smaller of the buffer and the window; each pixel is sent
    // as 4 bytes.
    const std::uint32_t width = std::min<std::uint32_t>(pixels.size.width, width_);
    const std::uint32_t height = std::min<std::uint32_t>(pixels.size.height, height_);
    const std::size_t row_bytes = std::size_t{width} * 4;
    // The maximum request length is in 4-byte units, and 64 bytes are kept for the request header.
    // At 65535 units that leaves 262076 bytes, so a 300-pixel row of 1200 bytes gives 218 rows per
    // request.
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    const std::uint32_t rows_per = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, max_bytes / std::max<std::size_t>(row_bytes, 1)));
    std::vector<std::uint8_t> chunk;
    for (std::uint32_t y0 = 0; y0 < height; y0 += rows_per) {
        const std::uint32_t y1 = std::min(height, y0 + rows_per);
        chunk.resize(row_bytes * (y1 - y0));
        for (std::uint32_t y = y0; y < y1; ++y)
            std::memcpy(chunk.data() + row_bytes * (y - y0),
                        pixels.bytes.data() + std::size_t{pixels.pitch} * y, row_bytes);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(y1 - y0), 0, static_cast<std::int16_t>(y0), 0,
                      depth_, static_cast<std::uint32_t>(chunk.size()), chunk.data());
    }
    xcb_flush(c);
}

// The panel's corners rounded as Windows 11 rounds a menu's (8 px at scale 1). The
// painter fills the whole window, so without this the corners are square with a
// compositing manager and without one alike; a shape cuts them in both cases (its
// edge is not smoothed, as the region Windows falls back to is not).
void XMenuWindow::round_corners() {
    // Without the Shape extension, or with an empty size, the corners stay square.
    if (!x_.has_shape() || width_ <= 0 || height_ <= 0) return;
    xcb_connection_t* c = x_.c();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const BitmapLayout layout{setup->bitmap_format_scanline_pad,
                              setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST};
    const auto w = static_cast<std::uint16_t>(width_);
    const auto h = static_cast<std::uint16_t>(height_);
    // The radius scales with the panel: at scale 1.5 it is 12 pixels. An empty mask leaves the
    // shape as it was.
    const std::vector<std::uint8_t> mask = rounded_rect_mask(w, h, 8.0f * panel_.scale, layout);
    if (mask.empty()) return;
    const xcb_pixmap_t bitmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, bitmap, window_, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // An XYBitmap image draws its 1 bits in the foreground and its 0 bits in the background, so
    // the mask's set bits land as 1 in the pixmap and stay inside the shape.
    const std::uint32_t values[] = {1, 0};  // foreground, background
    xcb_create_gc(c, gc, bitmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, values);
    const std::size_t row_bytes = mask_row_bytes(w, layout);
    const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    // Rows go in chunks that fit one request, as in send(); each chunk starts at row y0 of the
    // mask.
    const std::size_t rows_per = std::max<std::size_t>(1, max_bytes / row_bytes);
    for (std::size_t y0 = 0; y0 < h; y0 += rows_per) {
        const std::size_t rows = std::min<std::size_t>(rows_per, h - y0);
        xcb_put_image(c, XCB_IMAGE_FORMAT_XY_BITMAP, bitmap, gc, w,
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y0), 0, 1,
                      static_cast<std::uint32_t>(rows * row_bytes), mask.data() + y0 * row_bytes);
    }
    // The server turns the pixmap into the window's bounding region when this request runs, so the
    // pixmap and GC can be freed right after it.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, bitmap);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, bitmap);
}

bool XMenuWindow::x_event(const xcb_generic_event_t& event) {
    // After close(), events no longer match this window, and the host sees false.
    if (window_ == 0) return false;
    switch (event.response_type & 0x7f) {
        case XCB_EXPOSE: {
            const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
            if (e.window != window_) return false;
            if (e.count == 0) paint();
            return true;
        }
        case XCB_MOTION_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
            if (e.event != window_) return false;
            const PointF p = dips(e.event_x, e.event_y);
            // Under the grab, motion outside the panel still arrives, and it is treated as the
            // pointer leaving.
            react(inside(e.event_x, e.event_y) ? mouse_move(panel_, p.x, p.y)
                                               : mouse_leave(panel_));
            return true;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_leave_notify_event_t&>(event);
            if (e.event != window_) return false;
            react(mouse_leave(panel_));
            return true;
        }
        case XCB_BUTTON_PRESS: {
            const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
            if (e.event != window_) return false;
            // The grab reports presses anywhere: one outside the panel closes it.
            if (!inside(e.event_x, e.event_y)) close();
            return true;
        }
        case XCB_BUTTON_RELEASE: {
            const auto& e = reinterpret_cast<const xcb_button_release_event_t&>(event);
            if (e.event != window_) return false;
            // Only the left button acts, and only when released inside the panel.
            if (e.detail == 1 && inside(e.event_x, e.event_y)) {
                const PointF p = dips(e.event_x, e.event_y);
                react(click(panel_, p.x, p.y));
            }
            return true;
        }
        case XCB_KEY_PRESS: {
            const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
            if (e.event != window_) return false;
            // Shift and Mod1 are passed along with the key's first symbol. Keys that give no
            // PanelKey are taken but ignored.
            const std::optional<PanelKey> key =
                panel_key_from_keysym(keysym_of(e.detail), (e.state & XCB_MOD_MASK_SHIFT) != 0,
                                      (e.state & XCB_MOD_MASK_1) != 0);
            if (key) react(key_down(panel_, *key));
            return true;
        }
        case XCB_FOCUS_OUT: {
            const auto& e = reinterpret_cast<const xcb_focus_out_event_t&>(event);
            if (e.event != window_) return false;
            // The keyboard grab ended without us (the window stopped being viewable), or
            // the focus went elsewhere: the panel has lost the user's attention.
            if (e.mode == XCB_NOTIFY_MODE_UNGRAB ||
                (e.mode == XCB_NOTIFY_MODE_NORMAL && e.detail != XCB_NOTIFY_DETAIL_POINTER))
                close();
            return true;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.window != window_) return false;
            // Being unmapped from outside closes the panel, so no grab or window stays behind.
            close();
            return true;
        }
        default:
            return false;
    }
}

XMenuHost::~XMenuHost() = default;

bool XMenuHost::x_event(const xcb_generic_event_t& event) {
    // Events go only to the open panel. With none open, every event is declined.
    return open_ != nullptr && open_->x_event(event);
}

std::unique_ptr<MenuWindow> XMenuHost::open_menu(const MenuOpening& opening) {
    set_main_stage(MainStageId::MenuOpen);
    PointI anchor{0, 0};
    // A stored anchor comes first, then the pointer's current position, and finally (0, 0) when
    // the query fails.
    if (next_anchor_) {
        anchor = *next_anchor_;
    } else if (auto p = x_reply(xcb_query_pointer_reply(
                   x_.c(), xcb_query_pointer(x_.c(), x_.root()), nullptr))) {
        anchor = {p->root_x, p->root_y};
    }
    // The stored anchor serves one opening only.
    next_anchor_.reset();

    const std::vector<MonitorInfo> monitors = displays_.enumerate_monitors();
    const std::optional<std::size_t> on = monitor_at(monitors, anchor);
    // When no monitor contains the anchor, the whole screen at scale 1 serves as the work area.
    RectI work{0, 0, x_.screen()->width_in_pixels, x_.screen()->height_in_pixels};
    double scale = 1.0;
    if (on) {
        work = to_rect_i(monitors[*on].work);
        scale = monitors[*on].scale;
    }

    MenuPanel panel;
    panel.view = opening.view;
    panel.update_version = opening.update_version;
    panel.autostart_available = opening.autostart_available;
    panel.facts = opening.facts;
    // Packages update the program on Linux; it does not update itself.
    panel.updates_available = false;
    panel.desktop = PanelDesktop::Linux;
    // The monitor's scale becomes a DPI: 1.25 gives 120.
    panel.scale = panel_scale(static_cast<std::uint32_t>(std::lround(scale * 96.0)));
    panel.light = light_from_color_scheme(read_portal_color_scheme());
    panel.english = english_;
    // Opening from the keyboard shows the focus from the start.
    if (opening.keyboard) show_focus(panel);

    const std::int32_t width = to_pixels(kPanelWidthDips, panel.scale);
    const std::int32_t height = panel_height_pixels(panel);
    const RectI place = place_panel(anchor, work, width, height);
    auto window = std::make_unique<XMenuWindow>(*this, std::move(panel));
    // open_ is set before open(). When open() fails, the window is destroyed on return, and its
    // destructor clears open_ again.
    open_ = window.get();
    if (!window->open(place)) return nullptr;
    return window;
}

}  // namespace nivora
