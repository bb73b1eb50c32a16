// A stand-in for logind on a private bus, for the end-to-end check of the lock: it owns
// org.freedesktop.login1 on the bus that DBUS_SYSTEM_BUS_ADDRESS names, answers
// GetSession for the one session id it is given and GetSessionByPID for any process,
// and serves that session's Id, LockedHint and Active properties. On the bus that
// DBUS_SESSION_BUS_ADDRESS names (when set) it also owns org.freedesktop.ScreenSaver.
// It prints "ready" when both names are taken; lines on its standard input then change
// what it serves, as a desktop would:
//   lock, unlock            LockedHint true or false, with PropertiesChanged
//   lock-signal, unlock-signal   the session's Lock or Unlock signal alone
//   active, inactive        Active true or false, with PropertiesChanged
//   sleep, wake             the Manager's PrepareForSleep(true or false)
//   inhibit-idle, uninhibit-idle   the Manager's BlockInhibited with and without "idle"
//   saver-on, saver-off     the screen saver's ActiveChanged(true or false)
// It ends when its standard input closes.
// Usage: nivora-test-logind SESSION_ID
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

struct Session {
    std::string id;
    std::string path;
    int locked = 0;  // sd-bus reads a "b" property as an int
    int active = 1;
};

Session g_session;
std::string g_block_inhibited = "handle-lid-switch";

int get_block_inhibited(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                        void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", g_block_inhibited.c_str());
}

int get_session(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* id = nullptr;
    if (sd_bus_message_read(m, "s", &id) < 0) return -EINVAL;
    if (id == nullptr || g_session.id != id)
        return sd_bus_error_set(error, "org.freedesktop.login1.NoSuchSession", "no such session");
    return sd_bus_reply_method_return(m, "o", g_session.path.c_str());
}

int get_session_by_pid(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "o", g_session.path.c_str());
}

int get_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
           sd_bus_error*) {
    return sd_bus_message_append(reply, "s", g_session.id.c_str());
}

const sd_bus_vtable kManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSession", "s", "o", get_session, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", get_session_by_pid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
    SD_BUS_PROPERTY("BlockInhibited", "s", get_block_inhibited, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", get_id, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("LockedHint", "b", nullptr, offsetof(Session, locked),
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Active", "b", nullptr, offsetof(Session, active),
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("Lock", "", 0),
    SD_BUS_SIGNAL("Unlock", "", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kScreenSaverTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0),
    SD_BUS_VTABLE_END,
};

bool fail(const char* what, int r) {
    std::fprintf(stderr, "nivora-test-logind: %s: %s\n", what, std::strerror(-r));
    return false;
}

void handle(sd_bus* system, sd_bus* user, const std::string& request) {
    const char* path = g_session.path.c_str();
    if (request == "lock" || request == "unlock") {
        g_session.locked = request == "lock";
        sd_bus_emit_properties_changed(system, path, kSession, "LockedHint", nullptr);
    } else if (request == "active" || request == "inactive") {
        g_session.active = request == "active";
        sd_bus_emit_properties_changed(system, path, kSession, "Active", nullptr);
    } else if (request == "lock-signal" || request == "unlock-signal") {
        sd_bus_emit_signal(system, path, kSession, request == "lock-signal" ? "Lock" : "Unlock",
                           "");
    } else if (request == "sleep" || request == "wake") {
        sd_bus_emit_signal(system, kManagerPath, kManager, "PrepareForSleep", "b",
                           request == "sleep" ? 1 : 0);
    } else if (request == "inhibit-idle" || request == "uninhibit-idle") {
        g_block_inhibited =
            request == "inhibit-idle" ? "sleep:idle:handle-lid-switch" : "handle-lid-switch";
        sd_bus_emit_properties_changed(system, kManagerPath, kManager, "BlockInhibited", nullptr);
    } else if ((request == "saver-on" || request == "saver-off") && user != nullptr) {
        sd_bus_emit_signal(user, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                           "ActiveChanged", "b", request == "saver-on" ? 1 : 0);
    } else {
        std::fprintf(stderr, "nivora-test-logind: unknown request %s\n", request.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SESSION_ID\n", argv[0]);
        return 2;
    }
    g_session.id = argv[1];
    char* escaped = nullptr;
    if (sd_bus_path_encode("/org/freedesktop/login1/session", argv[1], &escaped) < 0) return 1;
    g_session.path = escaped;
    std::free(escaped);

    sd_bus* system = nullptr;
    sd_bus* user = nullptr;
    int r = sd_bus_open_system(&system);
    if (r < 0) return fail("system bus", r), 1;
    if ((r = sd_bus_add_object_vtable(system, nullptr, kManagerPath, kManager, kManagerTable,
                                      nullptr)) < 0 ||
        (r = sd_bus_add_object_vtable(system, nullptr, g_session.path.c_str(), kSession,
                                      kSessionTable, &g_session)) < 0 ||
        (r = sd_bus_request_name(system, "org.freedesktop.login1", 0)) < 0)
        return fail("serving logind", r), 1;
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        if ((r = sd_bus_open_user(&user)) < 0) return fail("session bus", r), 1;
        if ((r = sd_bus_add_object_vtable(user, nullptr, "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", kScreenSaverTable,
                                          nullptr)) < 0 ||
            (r = sd_bus_request_name(user, "org.freedesktop.ScreenSaver", 0)) < 0)
            return fail("serving the screen saver", r), 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    for (;;) {
        while (sd_bus_process(system, nullptr) > 0) {
        }
        while (user != nullptr && sd_bus_process(user, nullptr) > 0) {
        }
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                         {sd_bus_get_fd(system), static_cast<short>(sd_bus_get_events(system)), 0},
                         {-1, 0, 0}};
        if (user != nullptr)
            fds[2] = {sd_bus_get_fd(user), static_cast<short>(sd_bus_get_events(user)), 0};
        if (poll(fds, 3, -1) < 0) continue;
        if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = line.find('\n')) != std::string::npos; line.erase(0, end + 1))
            handle(system, user, line.substr(0, end));
        sd_bus_flush(system);
        if (user != nullptr) sd_bus_flush(user);
    }
    sd_bus_flush_close_unref(system);
    sd_bus_flush_close_unref(user);
    return 0;
}
