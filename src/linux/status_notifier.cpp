/*
 * Offers this program's tray icon as a StatusNotifierItem on the session bus through sd-bus, and
 * sends desktop notifications over the same connection. The constructor opens the bus; add_icon
 * exports the item object, takes a well-known name, watches NameOwnerChanged and asks the watcher
 * to register the item. Replies and incoming calls run in the static StatusNotifierCalls
 * callbacks, which fire only inside dispatch, after the caller has polled the descriptor from
 * add_poll_fds. With no bus, a failed export, a refused registration or a lost connection, the
 * XEmbed tray is asked to show the icon instead. The told_* flags keep each log message to once.
 */
#include "linux/status_notifier.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "app/signal_flags.h"
#include "linux/tray_choice.h"
#include "linux/tray_pixmap.h"
#include "linux/x_embed_tray.h"
#include "linux/x_menu.h"
#include "maintenance/log.h"
#include "menu/snowball.h"
#include "render/software/software_canvas.h"

namespace nivora {

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
// Panels draw the icon at 22 px, or twice that on a doubled scale.
constexpr std::uint32_t kPixmapSizes[] = {22, 44};

// Renders the icon once per size. A size whose bitmap or read-back fails is skipped, so the list
// can be empty, and IconPixmap then answers with an empty array.
std::vector<StatusNotifierTray::Pixmap> tray_pixmaps() {
    std::vector<StatusNotifierTray::Pixmap> out;
    for (const std::uint32_t size : kPixmapSizes) {
        auto canvas = create_software_canvas({size, size});
        // The white picture, as on a dark taskbar: desktop panels are mostly dark.
        auto bitmap = snowball_bitmap(*canvas, size, SnowballStyle::Plain);
        if (!bitmap) continue;
        auto pixels = (*bitmap)->read_back();
        if (!pixels) continue;
        // Converts the read-back pixels into the bytes sent as the ay of each IconPixmap entry; an
        // empty result is dropped.
        std::vector<std::uint8_t> argb = status_notifier_pixels(*pixels);
        if (!argb.empty()) out.push_back({static_cast<std::int32_t>(size), std::move(argb)});
    }
    return out;
}

}  // namespace

// The bus's callbacks, with access to the tray they were registered with.
struct StatusNotifierCalls {
    // userdata is the `this` given when each slot or async call was made, so the tray must outlive
    // them; the destructor's drop_bus unrefs the slots and closes the bus.
    static StatusNotifierTray& tray(void* userdata) {
        return *static_cast<StatusNotifierTray*>(userdata);
    }

    // Activate and ContextMenu: the panel opens at the click, or by the pointer when the
    // host gives no position (0, 0).
    static int open_menu(sd_bus_message* m, void* userdata, sd_bus_error*) {
        std::int32_t x = 0, y = 0;
        // Arguments that do not read as two int32 give -EINVAL, which sd-bus returns to the caller
        // as an error reply.
        if (sd_bus_message_read(m, "ii", &x, &y) < 0) return -EINVAL;
        // Only records where to open and raises menu_requested; no window is opened inside this
        // bus callback.
        if (x != 0 || y != 0) tray(userdata).menu_.open_next_at({x, y});
        log_line("tray: the icon was clicked");
        raise_flag(signal_flags().menu_requested);
        return sd_bus_reply_method_return(m, "");
    }

    // SecondaryActivate and Scroll mean nothing to this program.
    static int ignore(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }

    // One getter serves every property in kItemVtable, choosing by name; an unknown name gives
    // -ENOENT.
    static int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        const std::string_view p = name;
        if (p == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
        if (p == "Id") return sd_bus_message_append(reply, "s", "nivora");
        if (p == "Title") return sd_bus_message_append(reply, "s", "Nivora");
        if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
        // The installed package's icon in the hicolor theme; the pixmaps where the
        // theme has none (a build that is not installed).
        if (p == "IconName") return sd_bus_message_append(reply, "s", "nivora");
        if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
        if (p == "IconPixmap") return pixmaps(reply, tray(userdata).pixmaps_);
        if (p == "ToolTip") {
            // The ToolTip struct holds an empty icon name, an empty pixmap array, the title and an
            // empty description. Each step runs only while r >= 0, so the first error is returned
            // and the rest are skipped.
            int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            if (r >= 0) r = sd_bus_message_append(reply, "s", "");
            if (r >= 0) r = pixmaps(reply, {});
            if (r >= 0) r = sd_bus_message_append(reply, "ss", "Nivora", "");
            if (r >= 0) r = sd_bus_message_close_container(reply);
            return r;
        }
        return -ENOENT;
    }

    // Writes a(iiay) with width and height both equal to the square size. An empty list still
    // yields a valid empty array, and after an error the loop appends nothing more.
    static int pixmaps(sd_bus_message* reply, const std::vector<StatusNotifierTray::Pixmap>& list) {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        for (const auto& pixmap : list) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
            if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.size, pixmap.size);
            if (r >= 0)
                r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    // Handles the reply to RegisterStatusNotifierItem. Clearing told_fallback_ lets a later
    // fall_back log its message again.
    static int registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
        StatusNotifierTray& t = tray(userdata);
        if (sd_bus_message_is_method_error(m, nullptr)) {
            t.fall_back();
        } else {
            log_line("tray: the icon is registered with the status notifier watcher");
            // The panel that answered shows the item; an icon in a system tray as well
            // would be the same program twice (and watchers that also show XEmbed
            // icons would show both side by side), so that one goes.
            t.told_fallback_ = false;
            t.fallback_.want(false);
        }
        return 0;
    }

    static int watcher_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        // A message that does not read as three strings is ignored rather than failing the signal.
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
        // NameOwnerChanged arrives for every bus name. Only the watcher name with a non-empty new
        // owner counts; an empty owner means the watcher left. This re-registers with a watcher
        // that starts or restarts after us.
        if (name && std::strcmp(name, kWatcherName) == 0 && new_owner && *new_owner) {
            log_line("tray: a status notifier watcher started");
            tray(userdata).register_with_watcher();
        }
        return 0;
    }

    static int notified(sd_bus_message* m, void* userdata, sd_bus_error*) {
        StatusNotifierTray& t = tray(userdata);
        // Only a failed Notify is logged, and only once; the notification id in a successful reply
        // is not used.
        if (sd_bus_message_is_method_error(m, nullptr) && !t.told_no_notifications_) {
            log_line("notification: the desktop shows none (no notification service)");
            t.told_no_notifications_ = true;
        }
        return 0;
    }
};

namespace {

// All properties are marked const, so no change signals are ever emitted for them, and the methods
// may be called without privilege checks.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", StatusNotifierCalls::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", StatusNotifierCalls::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", StatusNotifierCalls::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", StatusNotifierCalls::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", StatusNotifierCalls::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", StatusNotifierCalls::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", StatusNotifierCalls::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", StatusNotifierCalls::property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", StatusNotifierCalls::open_menu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", StatusNotifierCalls::open_menu,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", StatusNotifierCalls::ignore,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", StatusNotifierCalls::ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

StatusNotifierTray::StatusNotifierTray(XMenuHost& menu, XEmbedTray& fallback)
    : menu_(menu),
      fallback_(fallback),
      name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      pixmaps_(tray_pixmaps()) {
    // On failure bus_ is reset explicitly, and add_icon then falls back.
    if (sd_bus_open_user(&bus_) < 0) bus_ = nullptr;
}

StatusNotifierTray::~StatusNotifierTray() {
    drop_bus();
}

void StatusNotifierTray::drop_bus() {
    release_item();
    watcher_match_ = sd_bus_slot_unref(watcher_match_);
    // The item and its name are released before the close. The flush sends queued messages first.
    // Both unref calls return null, leaving the members cleared.
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
}

// Returns true on every path. Once object_ is set a repeat call does nothing. Any failure in the
// three bus steps unexports the object and releases the name before falling back.
bool StatusNotifierTray::add_icon() {
    if (!bus_) {
        if (!told_no_bus_) log_line("tray: no session bus, so no status notifier item");
        told_no_bus_ = true;
        fall_back();
        return true;
    }
    if (object_) return true;
    int r = sd_bus_add_object_vtable(bus_, &object_, kItemPath, kItemInterface, kItemVtable, this);
    if (r >= 0) r = sd_bus_request_name(bus_, name_.c_str(), 0);
    // The match is added once and survives release_item, so offering the icon again does not
    // subscribe twice.
    if (r >= 0 && !watcher_match_)
        r = sd_bus_match_signal(bus_, &watcher_match_, "org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                StatusNotifierCalls::watcher_changed, this);
    if (r < 0) {
        log_line(std::string("tray: the icon cannot be offered on the session bus: ") +
                 std::strerror(-r));
        release_item();
        fall_back();
        return true;
    }
    // The result arrives later in StatusNotifierCalls::registered, during dispatch.
    register_with_watcher();
    return true;
}

void StatusNotifierTray::register_with_watcher() {
    // Does nothing until add_icon has exported the object, so a watcher appearing after
    // remove_icon is ignored.
    if (!bus_ || !object_) return;
    const int r = sd_bus_call_method_async(
        bus_, nullptr, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
        "RegisterStatusNotifierItem", StatusNotifierCalls::registered, this, "s", name_.c_str());
    // Only a failure to send is logged here; an error reply goes to registered.
    if (r < 0) log_line(std::string("tray: cannot ask the watcher: ") + std::strerror(-r));
}

void StatusNotifierTray::fall_back() {
    // false says no status notifier item is shown. The XEmbed manager's presence picks the log
    // message, and want(true) is repeated on every call.
    const TrayChoice choice = choose_tray(false, fallback_.manager_present());
    if (!told_fallback_ && !choice.log.empty()) log_line(std::string(choice.log));
    told_fallback_ = true;
    fallback_.want(true);
}

void StatusNotifierTray::remove_icon() {
    // The bus and the watcher match stay, so add_icon can offer the item again.
    fallback_.want(false);
    release_item();
}

void StatusNotifierTray::release_item() {
    if (!object_) return;
    // Unreffing the slot unexports the object, and releasing the name leaves it with no owner.
    object_ = sd_bus_slot_unref(object_);
    if (bus_) sd_bus_release_name(bus_, name_.c_str());
}

void StatusNotifierTray::show_balloon(std::string_view title, std::string_view text) {
    log_line("notification: " + std::string(title) + " | " + std::string(text));
    if (!bus_) return;
    // Copies are made because a string_view need not end in a NUL, and the C calls need one.
    const std::string t(title), b(text);
    // The two zeros for as and a{sv} are element counts, giving empty actions and hints.
    // replaces_id 0 asks for a new notification, and -1 leaves the timeout to the server.
    sd_bus_call_method_async(bus_, nullptr, "org.freedesktop.Notifications",
                             "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "Notify", StatusNotifierCalls::notified, this, "susssasa{sv}i",
                             "Nivora", 0u, "nivora", t.c_str(), b.c_str(), 0, 0, -1);
}

void StatusNotifierTray::add_poll_fds(std::vector<pollfd>& fds) const {
    if (!bus_) return;
    const int fd = sd_bus_get_fd(bus_);
    const int events = sd_bus_get_events(bus_);
    // The descriptor is added only while sd-bus reports events to wait for, with that event mask.
    if (fd >= 0 && events > 0) fds.push_back({fd, static_cast<short>(events), 0});
}

void StatusNotifierTray::dispatch() {
    if (!bus_) return;
    int r = 0;
    // sd_bus_process returns > 0 while it made progress, so the loop drains every queued message
    // before returning.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        log_line(std::string("tray: the session bus is lost (") + std::strerror(-r) +
                 "); no status notifier item from now on");
        // After a negative result the connection is unusable. With bus_ null, each later call
        // returns early, and add_icon goes straight to the fallback.
        drop_bus();
        fall_back();
    }
}

}  // namespace nivora
