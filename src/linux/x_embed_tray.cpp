/*
 * Docks a small icon window with the XEmbed system tray manager that owns the screen's tray
 * selection, and keeps it docked as managers come and go. want() turns the wish on or off. dock()
 * listens on the manager's window, makes the icon window through make_window() and sends the dock
 * request. undock() frees the window and colormap and stops listening on the manager. Everything
 * after that arrives through x_event(): a MANAGER message on the root window docks with a new
 * manager, the manager's DestroyNotify undocks, and configure, expose and button events repaint
 * the icon or hand the press to the menu host.
 */
#include "linux/x_embed_tray.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/signal_flags.h"
#include "linux/tray_pixmap.h"
#include "linux/x_menu.h"
#include "maintenance/log.h"
#include "menu/snowball.h"
#include "render/software/software_canvas.h"

namespace nivora {

namespace {

// Values from the system tray and XEmbed protocols: opcode 0 asks the manager to dock, and bit 1
// in _XEMBED_INFO's flags asks it to map the window.
constexpr std::uint32_t kSystemTrayRequestDock = 0;
constexpr std::uint32_t kXEmbedMapped = 1;
// The size the window starts at, until the manager gives it another.
constexpr std::uint16_t kFirstSize = 22;

// only_if_exists is 0, so the server creates a missing atom; a failed reply yields XCB_ATOM_NONE,
// which manager_present() reads as no tray.
xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    auto reply = x_reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The depth of one of the screen's visuals; 0 when the screen has no such visual.
std::uint8_t depth_of(const xcb_screen_t* screen, xcb_visualid_t visual) {
    // Each depth is walked, and each visual within it, so an id offered by another client counts
    // only if this screen lists it, and the depth is whichever list holds it.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == visual) return d.data->depth;
    return 0;
}

}  // namespace

XEmbedTray::XEmbedTray(XConnection& x, XMenuHost& menu) : x_(x), menu_(menu) {
    xcb_connection_t* c = x_.c();
    // The selection name carries the screen number, so on screen 0 the tray manager is the owner
    // of _NET_SYSTEM_TRAY_S0.
    selection_ = intern(c, "_NET_SYSTEM_TRAY_S" + std::to_string(x_.screen_number()));
    opcode_ = intern(c, "_NET_SYSTEM_TRAY_OPCODE");
    visual_ = intern(c, "_NET_SYSTEM_TRAY_VISUAL");
    xembed_info_ = intern(c, "_XEMBED_INFO");
    manager_atom_ = intern(c, "MANAGER");
}

XEmbedTray::~XEmbedTray() {
    // Undocking destroys the icon window and clears the event mask this client set on the
    // manager's window.
    undock();
}

// Nothing is cached: each call asks the server for the selection's owner, which costs one round
// trip.
bool XEmbedTray::manager_present() const {
    if (selection_ == XCB_ATOM_NONE) return false;
    xcb_connection_t* c = x_.c();
    auto owner =
        x_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void XEmbedTray::want(bool on) {
    // A repeated value does nothing. Turning it on while no manager owns the selection leaves
    // wanted_ set, so the MANAGER announcement in x_event() docks later.
    if (on == wanted_) return;
    wanted_ = on;
    if (!on) {
        undock();
        return;
    }
    xcb_connection_t* c = x_.c();
    auto owner =
        x_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    if (owner && owner->owner != XCB_NONE) dock(owner->owner);
}

void XEmbedTray::dock(xcb_window_t manager) {
    // Undocking first releases any earlier window and manager, so docking again with the same
    // manager still leaves a single icon.
    undock();
    xcb_connection_t* c = x_.c();
    // The manager's window going away is the tray going away: its DestroyNotify comes
    // to us once we listen on it. A manager already gone refuses that.
    const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, manager, XCB_CW_EVENT_MASK, &events));
    // The checked request fails with an error when the manager's window no longer exists; manager_
    // then stays unset and no icon window is made.
    if (error != nullptr) {
        std::free(error);
        return;
    }
    // manager_ is set before make_window(), so even when the window cannot be made, the manager's
    // DestroyNotify still reaches x_event() and clears it.
    manager_ = manager;
    if (!make_window(manager)) return;
    // Layout of the tray opcode message: data32[0] is the time, [1] the opcode, [2] the window to
    // embed. An empty event mask sends it to the window's owner only.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = manager;
    message.type = opcode_;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = kSystemTrayRequestDock;
    message.data.data32[2] = window_;
    xcb_send_event(c, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    log_line("tray: the icon asked the system tray to dock");
}

bool XEmbedTray::make_window(xcb_window_t manager) {
    xcb_connection_t* c = x_.c();
    // The manager's visual when it offers a 32-bit one (the icon's edges then blend with
    // the tray); otherwise the screen's, showing the tray's background behind the icon.
    xcb_visualid_t visual = x_.screen()->root_visual;
    depth_ = x_.screen()->root_depth;
    const std::vector<std::uint32_t> offered = x_.cardinals(manager, visual_);
    // Only the first offered visual is tried, and only when this screen lists it at depth 32.
    if (!offered.empty() && depth_of(x_.screen(), offered[0]) == 32) {
        visual = offered[0];
        depth_ = 32;
        colormap_ = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, x_.root(), visual);
    }
    const std::uint32_t events =
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_BUTTON_PRESS;
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> values;
    // A window whose visual differs from the root's needs its own colormap and border pixel, or
    // the server answers BadMatch. A ParentRelative background needs the parent's depth, which the
    // root-depth branch keeps. Values follow the order of their mask bits.
    if (colormap_ != 0) {
        mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
        values = {0, 0, events, colormap_};
    } else {
        mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
        values = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 0, events};
    }
    const xcb_window_t window = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(c, depth_, window, x_.root(), 0, 0, kFirstSize, kFirstSize, 0,
                                     XCB_WINDOW_CLASS_INPUT_OUTPUT, visual, mask, values.data()));
    if (error != nullptr) {
        log_line("tray: the icon window cannot be made (X error " +
                 std::to_string(error->error_code) + ")");
        std::free(error);
        // Resetting colormap_ after freeing it keeps undock() from freeing the same id again.
        if (colormap_ != 0) xcb_free_colormap(c, colormap_);
        colormap_ = 0;
        return false;
    }
    window_ = window;
    width_ = height_ = kFirstSize;
    // XEmbed version 0; mapped: the manager shows the window once it has it.
    const std::uint32_t info[] = {0, kXEmbedMapped};
    // The property's type is the _XEMBED_INFO atom itself, holding two CARD32s: version, then
    // flags.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, xembed_info_, xembed_info_, 32, 2, info);
    static constexpr char kName[] = "Nivora";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.atoms().net_wm_name,
                        x_.atoms().utf8_string, 8, sizeof kName - 1, kName);
    static constexpr char kClass[] = "nivora\0Nivora";
    // WM_CLASS holds the instance name and then the class, each ending in a NUL. sizeof counts the
    // final NUL here, while _NET_WM_NAME's length above leaves it out.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof kClass, kClass);
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window_, 0, nullptr);
    return true;
}

void XEmbedTray::undock() {
    xcb_connection_t* c = x_.c();
    if (window_ != XCB_NONE) {
        xcb_free_gc(c, gc_);
        // Gone already when the manager's window took it down with itself; the error
        // for that comes back as an event nobody takes.
        xcb_destroy_window(c, window_);
        window_ = XCB_NONE;
    }
    if (colormap_ != 0) xcb_free_colormap(c, colormap_);
    colormap_ = 0;
    // Clearing the event mask stops a DestroyNotify from a manager left behind from reaching
    // x_event() after undocking.
    if (manager_ != XCB_NONE) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, manager_, XCB_CW_EVENT_MASK, &none);
        manager_ = XCB_NONE;
    }
    xcb_flush(c);
}

void XEmbedTray::paint() {
    // Until a ConfigureNotify arrives, width_ and height_ stay at kFirstSize.
    if (window_ == XCB_NONE || width_ == 0 || height_ == 0) return;
    xcb_connection_t* c = x_.c();
    // The icon is square at the smaller side. In a 24 by 32 window it is drawn at 24, and it is
    // rebuilt only when that side changes.
    const std::uint32_t size = std::min(width_, height_);
    if (size != icon_size_) {
        icon_size_ = size;
        // icon_ is emptied before drawing, so a failed canvas, bitmap or read-back leaves no icon
        // rather than one of the old size.
        icon_ = {};
        auto canvas = create_software_canvas({size, size});
        // The white picture the status notifier item shows, as on a dark panel.
        auto bitmap = snowball_bitmap(*canvas, size, SnowballStyle::Plain);
        if (bitmap) {
            auto pixels = (*bitmap)->read_back();
            if (pixels) icon_ = std::move(*pixels);
        }
    }
    // Without alpha the icon is blended over the tray's own background, read back
    // after clearing the window to it (so earlier drawings do not blend in again).
    std::vector<std::uint8_t> background;
    if (depth_ != 32) {
        // A width and height of 0 clear the whole window to its ParentRelative background, which
        // GetImage then reads with every plane.
        xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
        auto image = x_reply(xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, width_, height_, ~0u),
            nullptr));
        // A reply at another depth leaves background empty.
        if (image && image->depth == depth_) {
            const std::uint8_t* data = xcb_get_image_data(image.get());
            background.assign(data, data + xcb_get_image_data_length(image.get()));
        }
    }
    const std::vector<std::uint8_t> out = xembed_icon_image(icon_, width_, height_, background);
    if (out.empty()) return;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, width_, height_, 0, 0, 0, depth_,
                  static_cast<std::uint32_t>(out.size()), out.data());
    xcb_flush(c);
}

bool XEmbedTray::x_event(const xcb_generic_event_t& event) {
    // The top bit of response_type marks events sent through SendEvent, as the MANAGER message is;
    // masking it off lets those match the cases below.
    switch (event.response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            // A new tray manager announces itself on the root window.
            const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // In a MANAGER message, data32[1] is the selection and data32[2] the new owner's
            // window. Announcements for other selections or screens are left to other event sinks.
            if (e.window != x_.root() || e.type != manager_atom_ || e.data.data32[1] != selection_)
                return false;
            if (wanted_) {
                log_line("tray: a system tray started");
                dock(e.data.data32[2]);
            }
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // The icon window can be destroyed together with the manager that reparented it;
            // forgetting it here keeps undock() from destroying it again.
            if (e.window == window_ && window_ != XCB_NONE) {
                window_ = XCB_NONE;
                return true;
            }
            // manager_ is cleared before undock(), so undock() does not change the event mask of a
            // window that is gone.
            if (e.window != manager_ || manager_ == XCB_NONE) return false;
            manager_ = XCB_NONE;
            undock();
            log_line("tray: the system tray went away; the icon docks again when one starts");
            return true;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (e.window != window_ || window_ == XCB_NONE) return false;
            if (e.width != width_ || e.height != height_) {
                width_ = e.width;
                height_ = e.height;
                paint();
            }
            return true;
        }
        case XCB_EXPOSE: {
            const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
            if (e.window != window_ || window_ == XCB_NONE) return false;
            // A count of 0 marks the last expose of a series, so a burst of rectangles costs one
            // paint.
            if (e.count == 0) paint();
            return true;
        }
        case XCB_BUTTON_PRESS: {
            const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
            if (e.event != window_ || window_ == XCB_NONE) return false;
            // The left button and the right one both open the panel, above the press.
            if (e.detail == 1 || e.detail == 3) {
                menu_.open_next_at({e.root_x, e.root_y});
                log_line("tray: the icon was clicked");
                raise_flag(signal_flags().menu_requested);
            }
            return true;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            // Map, unmap and reparent events all hold the window at the same offset, so a single
            // cast reads each one. They are claimed only for the icon window.
            return window_ != XCB_NONE && e.window == window_;
        }
        default:
            return false;
    }
}

}  // namespace nivora
