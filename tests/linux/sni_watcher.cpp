// A stand-in status notifier watcher for the end-to-end check: it takes the watcher's
// name on the session bus, and when an item registers it prints "registered NAME",
// reads the item's Id and picture sizes ("id nivora", "pixmap 22", ...), calls its
// Activate(0, 0) and prints "activated". With --portal-dark it also answers as the
// settings portal, for a desktop that prefers dark (the answer wrapped in two variants,
// as older portals give it). It runs until it is ended.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string g_item;  // the registered item's bus name, until it is activated
bool g_have_item = false;

int register_item(sd_bus_message* m, void*, sd_bus_error*) {
    const char* service = nullptr;
    if (sd_bus_message_read(m, "s", &service) < 0) return -EINVAL;
    // An item may give its object path instead of a name: it is then the sender's.
    g_item = service[0] == '/' ? sd_bus_message_get_sender(m) : service;
    g_have_item = true;
    std::printf("registered %s\n", g_item.c_str());
    std::fflush(stdout);
    return sd_bus_reply_method_return(m, "");
}

int host_registered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                    sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
}

int read_setting(sd_bus_message* m, void*, sd_bus_error* error) {
    const char *group = nullptr, *key = nullptr;
    if (sd_bus_message_read(m, "ss", &group, &key) < 0) return -EINVAL;
    if (std::strcmp(group, "org.freedesktop.appearance") != 0 ||
        std::strcmp(key, "color-scheme") != 0)
        return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such setting");
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "v");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "u");
    if (r >= 0) r = sd_bus_message_append(reply, "u", 1u);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    std::printf("portal read\n");
    std::fflush(stdout);
    return r < 0 ? r : 1;
}

const sd_bus_vtable kPortal[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", read_setting, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

const sd_bus_vtable kWatcher[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", register_item, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", host_registered, 0, 0),
    SD_BUS_VTABLE_END};

// Reads the item's Id and IconPixmap sizes, then activates it.
int visit_item(sd_bus* bus) {
    const char* path = "/StatusNotifierItem";
    const char* iface = "org.kde.StatusNotifierItem";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* id = nullptr;
    if (sd_bus_get_property_string(bus, g_item.c_str(), path, iface, "Id", &error, &id) < 0) {
        std::printf("error Id %s\n", error.message ? error.message : "?");
        return 1;
    }
    std::printf("id %s\n", id);
    free(id);
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus, g_item.c_str(), path, iface, "IconPixmap", &error, &reply,
                            "a(iiay)") < 0) {
        std::printf("error IconPixmap %s\n", error.message ? error.message : "?");
        return 1;
    }
    sd_bus_message_enter_container(reply, 'a', "(iiay)");
    while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
        int w = 0, h = 0;
        const void* bytes = nullptr;
        size_t size = 0;
        sd_bus_message_read(reply, "ii", &w, &h);
        sd_bus_message_read_array(reply, 'y', &bytes, &size);
        sd_bus_message_exit_container(reply);
        const bool whole = w > 0 && h > 0 && size == static_cast<size_t>(w) * h * 4;
        std::printf("pixmap %dx%d%s\n", w, h, whole ? "" : " (wrong length)");
    }
    sd_bus_message_unref(reply);
    if (sd_bus_call_method(bus, g_item.c_str(), path, iface, "Activate", &error, nullptr, "ii", 0,
                           0) < 0) {
        std::printf("error Activate %s\n", error.message ? error.message : "?");
        return 1;
    }
    std::printf("activated\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool portal = argc > 1 && std::strcmp(argv[1], "--portal-dark") == 0;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    if (sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", kWatcher, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) < 0) {
        std::fprintf(stderr, "cannot be the watcher\n");
        return 1;
    }
    if (portal &&
        (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", kPortal, nullptr) < 0 ||
         sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0)) {
        std::fprintf(stderr, "cannot be the portal\n");
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);
    while (true) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (g_have_item) {
            g_have_item = false;
            if (visit_item(bus) != 0) std::fflush(stdout);
            continue;
        }
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}
