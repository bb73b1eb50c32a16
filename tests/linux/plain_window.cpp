// A plain X window for the end-to-end checks: slate blue, at the given place, managed
// by the window manager like any application's window. Runs until it is killed.
// Lines on its standard input ask the window manager for a change, as an application's
// own full-screen key would: "fullscreen" and "normal" switch the full-screen state,
// "activate" asks for the focus, "minimise" iconifies it. With "desktop" after the size it
// is a window of the desktop type instead, as a file manager that shows icons on the
// desktop makes one; with "dock" a panel that reserves its height at the screen's bottom,
// as a desktop's taskbar does.
// Usage: nivora-test-window LEFT TOP WIDTH HEIGHT [desktop | dock]
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

// A request to the window manager: a client message to the root window, as EWMH
// window managers expect it (source 1: a normal application).
void ask(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
         std::uint32_t d0, std::uint32_t d1) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = type;
    m.data.data32[0] = d0;
    m.data.data32[1] = d1;
    m.data.data32[2] = 0;
    m.data.data32[3] = 1;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    const bool desktop = argc == 6 && std::strcmp(argv[5], "desktop") == 0;
    const bool dock = argc == 6 && std::strcmp(argv[5], "dock") == 0;
    if (argc != 5 && !desktop && !dock) {
        std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT [desktop | dock]\n", argv[0]);
        return 2;
    }
    const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) != 0) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0x405080u, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    static constexpr char kTitle[] = "plain window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof kTitle - 1, kTitle);
    // Where the window asks to be: the window manager honours a user-specified position.
    std::uint32_t hints[18] = {};
    hints[0] = 1u | 2u;  // USPosition | USSize
    hints[1] = static_cast<std::uint32_t>(left);
    hints[2] = static_cast<std::uint32_t>(top);
    hints[3] = static_cast<std::uint32_t>(width);
    hints[4] = static_cast<std::uint32_t>(height);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (desktop || dock) {
        const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t kind =
            atom(c, desktop ? "_NET_WM_WINDOW_TYPE_DESKTOP" : "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &kind);
    }
    if (dock) {
        // The bottom strip of the screen, from the window's left to its right edge, is
        // reserved: the work area ends above it.
        const std::uint32_t bottom = screen->height_in_pixels - static_cast<std::uint32_t>(top);
        const std::uint32_t partial[12] = {0,
                                           0,
                                           0,
                                           bottom,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           0,
                                           static_cast<std::uint32_t>(left),
                                           static_cast<std::uint32_t>(left + width - 1)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, partial);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, partial);
    }
    xcb_map_window(c, window);
    xcb_flush(c);

    const xcb_atom_t net_wm_state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t fullscreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    const xcb_atom_t net_active_window = atom(c, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t wm_change_state = atom(c, "WM_CHANGE_STATE");
    bool input_open = true;
    std::string line;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, input_open ? 2 : 1, -1) < 0) continue;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
        if (xcb_connection_has_error(c) != 0) break;
        if (!input_open || (fds[1].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input_open = false;  // no more requests; the window stays
            continue;
        }
        line.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = line.find('\n')) != std::string::npos;
             line.erase(0, end + 1)) {
            const std::string request = line.substr(0, end);
            if (request == "fullscreen" || request == "normal")
                ask(c, screen->root, window, net_wm_state, request == "fullscreen" ? 1 : 0,
                    fullscreen);  // 1: add, 0: remove
            else if (request == "activate")
                ask(c, screen->root, window, net_active_window, 1, XCB_CURRENT_TIME);
            else if (request == "minimise")
                ask(c, screen->root, window, wm_change_state, 3, 0);  // IconicState
        }
    }
    xcb_disconnect(c);
    return 0;
}
