#include "linux/x_wallpaper.h"

#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "linux/desktop_window.h"
#include "linux/x_connection.h"
#include "linux/x_presenter.h"
#include "linux/x_system.h"
#include "maintenance/log.h"
#include "maintenance/perf_csv.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// The atoms only the wallpaper needs, interned on its own connection.
struct WallpaperAtoms {
    xcb_atom_t net_wm_pid = 0, net_wm_desktop = 0;
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto reply = x_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class XWallpaperHost;

class XWallpaperSurface final : public WallpaperSurface {
  public:
    XWallpaperSurface(XWallpaperHost& host, XConnection& x, xcb_window_t window,
                      xcb_colormap_t colormap, std::uint8_t depth, std::uint32_t width,
                      std::uint32_t height);
    ~XWallpaperSurface() override;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    Canvas& canvas() override { return *canvas_; }

    Result<void> present() override {
        if (window_ == XCB_NONE) return fail("the wallpaper window is gone");
        if (x_.broken()) return fail("the X connection is lost");
        auto rects = presenter_->take_frame(*canvas_->target());
        if (!rects) return fail("wallpaper " + rects.error().message);
        for (const RectI& r : *rects) presenter_->send(r);
        presenter_->finish(!rects->empty());
        return {};
    }

    void destroy_window() override {
        if (window_ == XCB_NONE) return;
        presenter_.reset();
        xcb_destroy_window(x_.c(), window_);
        xcb_flush(x_.c());
        window_ = XCB_NONE;
    }

    bool attached() const override { return window_ != XCB_NONE && !gone_ && !x_.broken(); }

    xcb_window_t window() const { return window_; }
    // The window was destroyed behind our back, or another program's desktop appeared.
    void mark_gone() { gone_ = true; }
    // Part of the window lost its pixels (another window over it, without a compositor):
    // what it showed goes out again at once, animated or not.
    void repaint(const RectI& r) {
        if (!presenter_) return;
        const RectI inside{std::max(r.left, 0), std::max(r.top, 0),
                           std::min<std::int32_t>(r.right, static_cast<std::int32_t>(width_)),
                           std::min<std::int32_t>(r.bottom, static_cast<std::int32_t>(height_))};
        if (inside.width() <= 0 || inside.height() <= 0) return;
        presenter_->send(inside);
        presenter_->finish(true);
    }

  private:
    XWallpaperHost& host_;
    XConnection& x_;
    xcb_window_t window_;
    xcb_colormap_t colormap_;
    std::uint32_t width_, height_;
    std::unique_ptr<Canvas> canvas_;
    std::unique_ptr<XPresenter> presenter_;
    bool gone_ = false;
};

class XWallpaperHost final : public WallpaperHost {
  public:
    explicit XWallpaperHost(std::unique_ptr<XConnection> x) : x_(std::move(x)) {
        atoms_.net_wm_pid = intern(x_->c(), "_NET_WM_PID");
        atoms_.net_wm_desktop = intern(x_->c(), "_NET_WM_DESKTOP");
    }

    bool find_desktop_layer() override {
        blocked_ = WallpaperBlock::None;
        if (x_->broken()) return false;
        const std::vector<DesktopCandidate> windows = desktop_candidates();
        const std::optional<std::uint32_t> other =
            other_desktop_window(windows, static_cast<std::uint32_t>(getpid()));
        if (!other) {
            told_other_.reset();
            return true;
        }
        blocked_ = WallpaperBlock::OtherDesktop;
        if (told_other_ != other)
            log_line("wallpaper: another program draws the desktop (window " + hex(*other) +
                     "); the live wallpaper stays off so as not to cover it");
        told_other_ = other;
        return false;
    }

    WallpaperBlock why_no_layer() override { return blocked_; }

    Result<std::unique_ptr<WallpaperSurface>> create_surface(const MonitorInfo& m) override;

    // Nothing to give back: once our windows are gone the root window's own background
    // shows again.
    void restore_wallpaper() override { xcb_flush(x_->c()); }

    void pump_messages() override {
        xcb_connection_t* c = x_->c();
        bool clients_changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            switch (event->response_type & 0x7f) {
                case XCB_EXPOSE: {
                    const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
                    if (XWallpaperSurface* s = surface_of(e->window))
                        s->repaint(RectI{e->x, e->y, e->x + e->width, e->y + e->height});
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                    if (XWallpaperSurface* s = surface_of(e->window)) s->mark_gone();
                    break;
                }
                case XCB_PROPERTY_NOTIFY: {
                    const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                    clients_changed = clients_changed || (e->window == x_->root() &&
                                                          e->atom == x_->atoms().net_client_list);
                    break;
                }
                default:
                    break;  // the root's other changes are the main loop's
            }
            std::free(event);
        }
        // A file manager that starts showing icons on the desktop after us: our windows
        // would cover them, so they count as gone from the layer. The thread then looks
        // for the desktop again every second and comes back once that window has gone.
        if (clients_changed && !surfaces_.empty() &&
            other_desktop_window(desktop_candidates(), static_cast<std::uint32_t>(getpid()))) {
            for (XWallpaperSurface* s : surfaces_) s->mark_gone();
        }
    }

    Instant now() override { return clock_.now(); }

    void sleep_until(Instant deadline) override {
        const Duration left = deadline - clock_.now();
        if (left <= Duration{}) return;
        const std::int64_t at =
            (clock_.now() + std::min<Duration>(left, seconds(10))).time_since_epoch().count();
        const timespec until{static_cast<time_t>(at / 1'000'000'000),
                             static_cast<long>(at % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }

    std::optional<std::uint64_t> unix_nanos() override {
        const auto ns = clock_.wall_clock().count();
        if (ns < 0) return std::nullopt;
        return static_cast<std::uint64_t>(ns);
    }

    void diagnostic(const std::string& line) override {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void write_log(const std::string& line) override { log_line(line); }

    void frame_done(float interval_ms, float work_ms) override {
        perf_row(clock_.now(), PerfRow{"wallpaper", interval_ms, work_ms, 0, 0, 0});
    }

    void forget(const XWallpaperSurface* s) { std::erase(surfaces_, s); }

  private:
    XWallpaperSurface* surface_of(xcb_window_t window) {
        for (XWallpaperSurface* s : surfaces_)
            if (s->window() == window) return s;
        return nullptr;
    }

    // The windows that may draw the desktop: the top-level windows (a desktop without a
    // window manager) and the clients the window manager lists (with one, the top-level
    // windows are its frames). Every request first, then the replies.
    std::vector<DesktopCandidate> desktop_candidates();

    std::unique_ptr<XConnection> x_;
    WallpaperAtoms atoms_;
    WallpaperBlock blocked_ = WallpaperBlock::None;
    std::optional<std::uint32_t> told_other_;  // the foreign desktop window last logged
    std::vector<XWallpaperSurface*> surfaces_;
    SteadyClock clock_;
};

XWallpaperSurface::XWallpaperSurface(XWallpaperHost& host, XConnection& x, xcb_window_t window,
                                     xcb_colormap_t colormap, std::uint8_t depth,
                                     std::uint32_t width, std::uint32_t height)
    : host_(host),
      x_(x),
      window_(window),
      colormap_(colormap),
      width_(width),
      height_(height),
      canvas_(create_software_canvas(SizeU{width, height})),
      presenter_(std::make_unique<XPresenter>(x, window, depth, width, height)) {}

XWallpaperSurface::~XWallpaperSurface() {
    destroy_window();
    if (colormap_ != 0) xcb_free_colormap(x_.c(), colormap_);
    xcb_flush(x_.c());
    host_.forget(this);
}

std::vector<DesktopCandidate> XWallpaperHost::desktop_candidates() {
    xcb_connection_t* c = x_->c();
    const XAtoms& a = x_->atoms();
    std::vector<std::uint32_t> windows = x_->cardinals(x_->root(), a.net_client_list);
    auto tree = x_reply(xcb_query_tree_reply(c, xcb_query_tree(c, x_->root()), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.insert(windows.end(), children,
                       children + xcb_query_tree_children_length(tree.get()));
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());

    struct Pending {
        xcb_get_property_cookie_t type, pid;
        xcb_get_window_attributes_cookie_t attributes;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const std::uint32_t w : windows)
        pending.push_back(Pending{x_->ask_cardinals(w, a.net_wm_window_type),
                                  x_->ask_cardinals(w, atoms_.net_wm_pid),
                                  xcb_get_window_attributes(c, w)});
    std::vector<DesktopCandidate> out;
    out.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        DesktopCandidate d;
        d.window = windows[i];
        const auto type = XConnection::take_cardinals(c, pending[i].type);
        d.desktop = a.net_wm_window_type_desktop != 0 &&
                    std::find(type.begin(), type.end(), a.net_wm_window_type_desktop) != type.end();
        const auto pid = XConnection::take_cardinals(c, pending[i].pid);
        if (!pid.empty()) d.pid = pid[0];
        auto attributes =
            x_reply(xcb_get_window_attributes_reply(c, pending[i].attributes, nullptr));
        d.mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        out.push_back(d);
    }
    return out;
}

Result<std::unique_ptr<WallpaperSurface>> XWallpaperHost::create_surface(const MonitorInfo& m) {
    XConnection& x = *x_;
    xcb_connection_t* c = x.c();
    if (x.broken()) return fail("the X connection is lost");
    const auto left = static_cast<std::int32_t>(m.monitor.left);
    const auto top = static_cast<std::int32_t>(m.monitor.top);
    const std::int32_t w = static_cast<std::int32_t>(m.monitor.right) - left;
    const std::int32_t h = static_cast<std::int32_t>(m.monitor.bottom) - top;
    if (w <= 0 || h <= 0) return fail("create_surface: empty monitor");
    const auto width = static_cast<std::uint32_t>(std::min(w, 32767));
    const auto height = static_cast<std::uint32_t>(std::min(h, 32767));

    // With a compositing manager the picture fades in over the root window's background
    // through its alpha; without one the screen's own visual takes the canvas's bytes
    // (a fade then comes up from black).
    const bool argb = x.compositing() && x.argb_visual() != 0;
    if (!argb) {
        if (auto problem = plain_visual_problem(x)) return fail(*problem);
    }
    const std::uint8_t depth = argb ? 32 : x.screen()->root_depth;
    xcb_colormap_t colormap = 0;
    if (argb) {
        colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, x.root(), x.argb_visual());
    }
    const xcb_window_t window = xcb_generate_id(c);
    // A transparent background under a compositor; without one, none at all, so that the
    // screen keeps what it showed until the first frame instead of flashing black.
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> values;  // in the order of the mask's bits
    if (argb) {
        mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
        values = {0, 0, events, colormap};
    } else {
        mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
        values = {XCB_BACK_PIXMAP_NONE, 0, events};
    }
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(
               c, depth, window, x.root(), static_cast<std::int16_t>(left),
               static_cast<std::int16_t>(top), static_cast<std::uint16_t>(width),
               static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
               argb ? x.argb_visual() : x.screen()->root_visual, mask, values.data()));
    if (error != nullptr) {
        const std::uint32_t code = error->error_code;
        std::free(error);
        if (colormap != 0) xcb_free_colormap(c, colormap);
        return fail("wallpaper window", code);
    }

    const XAtoms& a = x.atoms();
    // The desktop type: the window manager keeps it below every other window, on every
    // workspace, out of the task list and undecorated.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.net_wm_window_type, XCB_ATOM_ATOM, 32,
                        1, &a.net_wm_window_type_desktop);
    const std::uint32_t all_desktops = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms_.net_wm_desktop, XCB_ATOM_CARDINAL,
                        32, 1, &all_desktops);
    // Our own process, so that the next search for the desktop knows it as ours.
    const auto pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 32,
                        1, &pid);
    // Exactly over the monitor: a position and size the user chose are honoured.
    std::uint32_t hints[18] = {};
    hints[0] = 1u | 2u | 16u | 32u;  // USPosition | USSize | PMinSize | PMaxSize
    hints[1] = static_cast<std::uint32_t>(left);
    hints[2] = static_cast<std::uint32_t>(top);
    hints[3] = hints[5] = hints[7] = width;
    hints[4] = hints[6] = hints[8] = height;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // Never focused: input hint set, input false.
    const std::uint32_t wm_hints[9] = {1u, 0u, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        9, wm_hints);
    static constexpr char kName[] = "Nivora wallpaper";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.net_wm_name, a.utf8_string, 8,
                        sizeof kName - 1, kName);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof kName - 1, kName);
    static constexpr char kClass[] = "nivora\0Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    // Clicks go through to the root window, as they would on a bare desktop (the window
    // manager's desktop menu).
    if (x.has_shape())
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             window, 0, 0, 0, nullptr);

    auto surface =
        std::make_unique<XWallpaperSurface>(*this, x, window, colormap, depth, width, height);
    surfaces_.push_back(surface.get());
    xcb_map_window(c, window);
    xcb_flush(c);
    log_line("wallpaper: a desktop window over the display at " + std::to_string(left) + "," +
             std::to_string(top) + ", " + std::to_string(width) + " x " + std::to_string(height) +
             (argb ? ", 32-bit" : ", 24-bit"));
    return std::unique_ptr<WallpaperSurface>(std::move(surface));
}

}  // namespace

std::unique_ptr<WallpaperHost> XWallpaperPlatform::make_host() {
    std::string error;
    std::unique_ptr<XConnection> x = XConnection::open(error);
    if (!x) {
        log_line("wallpaper: " + error);
        return nullptr;
    }
    return std::make_unique<XWallpaperHost>(std::move(x));
}

bool XWallpaperPlatform::quick_santa() {
    return std::getenv("SNOW_SANTA") != nullptr;
}

}  // namespace nivora
