#pragma once
// The program's one connection to the X server: the default screen, the atoms the
// adapter reads, which extensions the server offers, and small property readers.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nivora {

struct XAtoms {
    xcb_atom_t net_client_list = 0, net_client_list_stacking = 0, net_workarea = 0,
               net_current_desktop = 0, net_wm_strut = 0, net_wm_strut_partial = 0,
               net_frame_extents = 0, net_wm_state = 0, net_wm_state_hidden = 0,
               net_wm_state_above = 0, net_wm_window_type = 0, net_wm_window_type_desktop = 0,
               net_wm_window_type_dock = 0, net_wm_window_opacity = 0, net_wm_name = 0,
               net_wm_cm = 0, wm_state = 0, utf8_string = 0, resource_manager = 0,
               net_active_window = 0, net_wm_state_fullscreen = 0, net_wm_state_maximized_vert = 0,
               net_wm_state_maximized_horz = 0;
};

// A reply freed with free() when it goes.
template <typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XReply<T> x_reply(T* reply) {
    return XReply<T>(reply, &std::free);
}

class XConnection {
  public:
    // Connects to $DISPLAY; nullptr when that fails (the reason goes to `error`).
    static std::unique_ptr<XConnection> open(std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* c() const { return c_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_->root; }
    int screen_number() const { return screen_number_; }
    const XAtoms& atoms() const { return atoms_; }
    bool has_shm() const { return shm_; }
    bool has_shape() const { return shape_; }
    bool has_randr() const { return randr_; }
    bool has_screensaver() const { return screensaver_; }
    std::uint8_t randr_first_event() const { return randr_event_; }
    // The screen's 32-bit TrueColor visual (ARGB), 0 when there is none.
    xcb_visualid_t argb_visual() const { return argb_visual_; }
    // Whether a compositing manager owns this screen's _NET_WM_CM_Sn selection.
    bool compositing() const;
    bool broken() const { return xcb_connection_has_error(c_) != 0; }
    // A window of ours that overlays raised over all windows stay below (the open menu
    // panel); XCB_NONE when there is none.
    xcb_window_t window_over_overlays() const { return over_overlays_; }
    void set_window_over_overlays(xcb_window_t window) { over_overlays_ = window; }

    // A property's 32-bit values; empty when it is missing or not 32-bit.
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property) const;
    // The properties' request is sent now and its reply taken later, so many windows
    // cost one round trip.
    xcb_get_property_cookie_t ask_cardinals(xcb_window_t window, xcb_atom_t property) const;
    static std::vector<std::uint32_t> take_cardinals(xcb_connection_t* c,
                                                     xcb_get_property_cookie_t cookie);
    // An 8-bit text property (up to 1 MiB).
    std::optional<std::string> text(xcb_window_t window, xcb_atom_t property) const;

  private:
    XConnection() = default;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screen_number_ = 0;
    XAtoms atoms_;
    bool shm_ = false, shape_ = false, randr_ = false, screensaver_ = false;
    std::uint8_t randr_event_ = 0;
    xcb_visualid_t argb_visual_ = 0;
    xcb_window_t over_overlays_ = XCB_NONE;
};

}  // namespace nivora
