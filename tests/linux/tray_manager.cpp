// A stand-in XEmbed system tray for the end-to-end check. It owns the screen 0 tray
// selection, tells the root window's listeners (MANAGER), and takes in the first icon
// that asks to dock: the icon window goes into a dark window of its own at the given
// place and size, is mapped, and "docked 0x..." is printed, after the icon's XEmbed
// info ("xembed version V flags F"). It runs until it is ended.
// Usage: nivora-test-tray-manager LEFT TOP SIZE
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r != nullptr ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LEFT TOP SIZE\n", argv[0]);
        return 2;
    }
    const auto left = static_cast<std::int16_t>(std::atoi(argv[1]));
    const auto top = static_cast<std::int16_t>(std::atoi(argv[2]));
    const auto size = static_cast<std::uint16_t>(std::atoi(argv[3]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager_atom = atom(c, "MANAGER");
    const xcb_atom_t xembed_info = atom(c, "_XEMBED_INFO");

    // The tray itself: an unmanaged dark square where the icon goes.
    const xcb_window_t tray = xcb_generate_id(c);
    const std::uint32_t values[] = {0x202020, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, left, top, size, size, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, tray);

    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = screen->root;
    m.type = manager_atom;
    m.data.data32[0] = XCB_CURRENT_TIME;
    m.data.data32[1] = selection;
    m.data.data32[2] = tray;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(c);
    std::printf("manager 0x%x\n", tray);
    std::fflush(stdout);

    bool docked = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && !docked) {
            const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (e->type == opcode && e->data.data32[1] == 0) {
                const xcb_window_t icon = e->data.data32[2];
                xcb_get_property_reply_t* info = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, icon, xembed_info, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
                    nullptr);
                if (info != nullptr && info->format == 32 &&
                    xcb_get_property_value_length(info) == 8) {
                    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(info));
                    std::printf("xembed version %u flags %u\n", v[0], v[1]);
                }
                std::free(info);
                xcb_reparent_window(c, icon, tray, 0, 0);
                const std::uint32_t box[] = {size, size};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     box);
                xcb_map_window(c, icon);
                xcb_flush(c);
                docked = true;
                std::printf("docked 0x%x\n", icon);
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    return 0;
}
