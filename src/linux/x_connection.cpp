/*
 * Opens the X connection and gathers what the other adapters read from it: the screen, interned
 * atoms, which extensions are present, event masks on the root window and a 32-bit visual. The
 * property readers either block for one reply, or split the request from its reply so that callers
 * can batch many windows. Once open has built the object, the object owns the connection and its
 * destructor closes it, including on the early error returns.
 */
#include "linux/x_connection.h"

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace nivora {
namespace {

bool extension_present(xcb_connection_t* c, xcb_extension_t* ext) {
    // A null reply means the query failed and counts as absent.
    const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
    return r != nullptr && r->present != 0;
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open(std::string& error) {
    int screen_number = 0;
    // A null display name means $DISPLAY, and screen_number receives its default screen. Even a
    // failed connection must be freed with xcb_disconnect.
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        error = "cannot connect to the X display";
        return nullptr;
    }
    // From here on, any return of nullptr lets the destructor close c.
    std::unique_ptr<XConnection> x(new XConnection());
    x->c_ = c;
    x->screen_number_ = screen_number;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Walks the setup's screen list up to the chosen index. A list too short leaves rem at 0.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) {
        error = "the X display has no such screen";
        return nullptr;
    }
    x->screen_ = it.data;

    // One selection per screen; screen 0 gives "_NET_WM_CM_S0". names holds cm.c_str(), so cm must
    // outlive the interning below.
    const std::string cm = "_NET_WM_CM_S" + std::to_string(screen_number);
    const std::pair<xcb_atom_t*, const char*> names[] = {
        {&x->atoms_.net_client_list, "_NET_CLIENT_LIST"},
        {&x->atoms_.net_client_list_stacking, "_NET_CLIENT_LIST_STACKING"},
        {&x->atoms_.net_workarea, "_NET_WORKAREA"},
        {&x->atoms_.net_current_desktop, "_NET_CURRENT_DESKTOP"},
        {&x->atoms_.net_wm_strut, "_NET_WM_STRUT"},
        {&x->atoms_.net_wm_strut_partial, "_NET_WM_STRUT_PARTIAL"},
        {&x->atoms_.net_frame_extents, "_NET_FRAME_EXTENTS"},
        {&x->atoms_.net_wm_state, "_NET_WM_STATE"},
        {&x->atoms_.net_wm_state_hidden, "_NET_WM_STATE_HIDDEN"},
        {&x->atoms_.net_wm_state_above, "_NET_WM_STATE_ABOVE"},
        {&x->atoms_.net_wm_window_type, "_NET_WM_WINDOW_TYPE"},
        {&x->atoms_.net_wm_window_type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&x->atoms_.net_wm_window_type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&x->atoms_.net_wm_window_opacity, "_NET_WM_WINDOW_OPACITY"},
        {&x->atoms_.net_wm_name, "_NET_WM_NAME"},
        {&x->atoms_.net_wm_cm, cm.c_str()},
        {&x->atoms_.wm_state, "WM_STATE"},
        {&x->atoms_.utf8_string, "UTF8_STRING"},
        {&x->atoms_.resource_manager, "RESOURCE_MANAGER"},
        {&x->atoms_.net_active_window, "_NET_ACTIVE_WINDOW"},
        {&x->atoms_.net_wm_state_fullscreen, "_NET_WM_STATE_FULLSCREEN"},
        {&x->atoms_.net_wm_state_maximized_vert, "_NET_WM_STATE_MAXIMIZED_VERT"},
        {&x->atoms_.net_wm_state_maximized_horz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
    };
    // Every intern request goes out before any reply is read, so all the atoms cost one round
    // trip.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [atom, name] : names)
        cookies.push_back(
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        auto reply = x_reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        // A failed reply leaves that atom 0; compositing() treats a 0 atom as no compositor.
        if (reply) *names[i].first = reply->atom;
    }

    x->shm_ = extension_present(c, &xcb_shm_id);
    x->shape_ = extension_present(c, &xcb_shape_id);
    x->randr_ = extension_present(c, &xcb_randr_id);
    x->screensaver_ = extension_present(c, &xcb_screensaver_id);
    if (x->randr_) {
        // The base event code that RandR's events are numbered from, kept so the event loop can
        // recognise them.
        x->randr_event_ = xcb_get_extension_data(c, &xcb_randr_id)->first_event;
        // Monitors added, removed or moved while the program runs.
        xcb_randr_select_input(c, x->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    // Struts and the work area change on the root window's properties; a system tray
    // that starts announces itself to the root window's structure listeners.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Sets this client's event mask on the root window; other clients' masks are their own.
    xcb_change_window_attributes(c, x->root(), XCB_CW_EVENT_MASK, &mask);

    for (auto depths = xcb_screen_allowed_depths_iterator(x->screen_); depths.rem > 0;
         xcb_depth_next(&depths)) {
        // Takes the first TrueColor visual at depth 32; argb_visual_ stays 0 when there is none.
        if (depths.data->depth != 32) continue;
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                x->argb_visual_ = v.data->visual_id;
                break;
            }
        }
        if (x->argb_visual_ != 0) break;
    }
    // Sends the queued select-input and attribute requests now, rather than with some later
    // request.
    xcb_flush(c);
    return x;
}

XConnection::~XConnection() {
    if (c_ != nullptr) xcb_disconnect(c_);
}

bool XConnection::compositing() const {
    // A 0 atom means interning failed.
    if (atoms_.net_wm_cm == 0) return false;
    auto reply = x_reply(
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.net_wm_cm), nullptr));
    // Each call costs a blocking round trip.
    return reply && reply->owner != XCB_NONE;
}

xcb_get_property_cookie_t XConnection::ask_cardinals(xcb_window_t window,
                                                     xcb_atom_t property) const {
    // The length is in 32-bit units: 65536 units is 256 KiB. Any type is accepted.
    return xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16);
}

std::vector<std::uint32_t> XConnection::take_cardinals(xcb_connection_t* c,
                                                       xcb_get_property_cookie_t cookie) {
    auto reply = x_reply(xcb_get_property_reply(c, cookie, nullptr));
    std::vector<std::uint32_t> values;
    // Only the format is checked, not the property's type.
    if (!reply || reply->format != 32) return values;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so dividing by 4 gives the count of 32-bit values.
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + std::max(n, 0));
    return values;
}

std::vector<std::uint32_t> XConnection::cardinals(xcb_window_t window, xcb_atom_t property) const {
    return take_cardinals(c_, ask_cardinals(window, property));
}

std::optional<std::string> XConnection::text(xcb_window_t window, xcb_atom_t property) const {
    auto reply = x_reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 18),
        nullptr));
    if (!reply || reply->format != 8) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(
        data, static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply.get()), 0)));
}

}  // namespace nivora
