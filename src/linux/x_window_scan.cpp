/*
 * Reads the window manager's stacking list, drops the program's own windows, and collects each
 * remaining window's state, type, frame extents, visibility and rectangle in root coordinates.
 * Every request goes out before any reply is read, so the whole batch costs one round trip rather
 * than one per window. Each window is then walked up its parent chain, one batched level at a
 * time, to the root's child that frames it. The facts, still in stacking order, go to
 * snapshot_from_stacking.
 */
#include "linux/x_window_scan.h"

#include <algorithm>
#include <vector>

#include "linux/window_rules.h"

namespace nivora {
namespace {

constexpr std::uint32_t kIconicState = 3;  // WM_STATE: IconicState

// An atom of 0 (unknown to the server) never matches, even if a zero value sits in the list.
bool has(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
    return atom != 0 && std::find(values.begin(), values.end(), atom) != values.end();
}

}  // namespace

WindowSnapshot XWindowScanner::scan_windows(std::span<const WindowHandle> own) {
    xcb_connection_t* c = x_.c();
    const XAtoms& a = x_.atoms();
    const xcb_window_t root = x_.root();
    std::vector<std::uint32_t> stacking = x_.cardinals(root, a.net_client_list_stacking);
    // Removes the program's own windows, so they never count as user windows.
    std::erase_if(stacking, [&](std::uint32_t w) {
        return std::find(own.begin(), own.end(), static_cast<WindowHandle>(w)) != own.end();
    });

    // Every request for every window first, then the replies: one round trip in all.
    struct Pending {
        xcb_get_property_cookie_t wm_state, net_state, type, extents;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<Pending> pending;
    pending.reserve(stacking.size());
    for (const std::uint32_t w : stacking) {
        pending.push_back(
            Pending{xcb_get_property(c, 0, w, a.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
                    x_.ask_cardinals(w, a.net_wm_state), x_.ask_cardinals(w, a.net_wm_window_type),
                    x_.ask_cardinals(w, a.net_frame_extents), xcb_get_window_attributes(c, w),
                    xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, root, 0, 0),
                    xcb_query_tree(c, w)});
    }
    std::vector<ClientWindowFacts> facts;
    facts.reserve(stacking.size());
    std::vector<xcb_window_t> parents;
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        const Pending& p = pending[i];
        ClientWindowFacts f;
        const auto wm_state = XConnection::take_cardinals(c, p.wm_state);
        // A window without WM_STATE counts as not iconic.
        f.iconic = !wm_state.empty() && wm_state[0] == kIconicState;
        const auto state = XConnection::take_cardinals(c, p.net_state);
        f.hidden = has(state, a.net_wm_state_hidden);
        f.above = has(state, a.net_wm_state_above);
        const auto type = XConnection::take_cardinals(c, p.type);
        f.desktop = has(type, a.net_wm_window_type_desktop);
        f.dock = has(type, a.net_wm_window_type_dock);
        f.extents = extents_from_values(XConnection::take_cardinals(c, p.extents));
        auto attributes = x_reply(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        f.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        auto geometry = x_reply(xcb_get_geometry_reply(c, p.geometry, nullptr));
        auto origin = x_reply(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        auto tree = x_reply(xcb_query_tree_reply(c, p.tree, nullptr));
        // Any missing reply means the window vanished between list and query; it is then treated
        // as unviewable and keeps an empty client rectangle.
        if (!geometry || !origin || !tree) {
            f.viewable = false;  // gone while we looked
        } else {
            // Origin in root coordinates plus size: origin (100,50) with 800x600 gives
            // {100,50,900,650}.
            f.client = RectI{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                             origin->dst_y + geometry->height};
        }
        f.frame = static_cast<WindowHandle>(stacking[i]);
        // A missing tree reply counts as the root, which ends that window's walk at once.
        parents.push_back(tree ? tree->parent : root);
        facts.push_back(f);
    }
    // The overlays are restacked next to the top-level window: the window manager's
    // frame around a client, found by walking up to the root's child.
    for (int level = 0; level < 4; ++level) {
        std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> up;
        for (std::size_t i = 0; i < facts.size(); ++i) {
            if (parents[i] == root || parents[i] == XCB_NONE) continue;
            // The parent becomes the frame before its own parent is known; once the parent is the
            // root, the frame stays at the root's child.
            facts[i].frame = static_cast<WindowHandle>(parents[i]);
            up.emplace_back(i, xcb_query_tree(c, parents[i]));
        }
        // Stops early once every chain has reached the root.
        if (up.empty()) break;
        for (const auto& [i, cookie] : up) {
            auto tree = x_reply(xcb_query_tree_reply(c, cookie, nullptr));
            // A failed reply counts as the root, ending that walk.
            parents[i] = tree ? tree->parent : root;
        }
    }
    return snapshot_from_stacking(facts);
}

}  // namespace nivora
