/*
 * A background thread follows logind on the system bus and the screen saver on the session bus. It
 * turns their signals and property reads into SessionEvents for Watcher::apply, which sets the
 * locked level in signal_flags() only when the verdict of session_hides_effects changes.
 * PrepareForSleep sets the suspended level. BlockInhibited updates g_display_kept_on, which
 * display_kept_on reads from any thread. run polls both bus descriptors and a stop pipe;
 * SessionWatch makes the pipe and the thread and, when destroyed, writes to the pipe and joins.
 */
#include "linux/session_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/signal_flags.h"
#include "linux/session_state.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
// logind resolves this path to the caller's own session.
constexpr const char* kAutoSessionPath = "/org/freedesktop/login1/session/auto";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
// A call at start-up waits at most this long (microseconds): a bus that does not answer
// leaves the session unfollowed rather than the thread stuck.
constexpr std::uint64_t kCallTimeoutUs = 2'000'000;

// Written only by the watch thread; relaxed loads elsewhere see a plain flag.
std::atomic<bool> g_display_kept_on{false};

// sd-bus returns negative errno values, so the sign is flipped for strerror: -ENOENT gives
// strerror(ENOENT). A bus error's own message or name is preferred when there is one.
std::string describe(const sd_bus_error& error, int r) {
    if (error.message != nullptr) return error.message;
    if (error.name != nullptr) return error.name;
    return std::strerror(r < 0 ? -r : r);
}

// Everything the thread owns. The callbacks get a pointer to it.
struct Watcher {
    // The connections may be null. sd_bus_flush_close_unref in the destructor accepts that.
    sd_bus* system = nullptr;
    sd_bus* user = nullptr;
    SessionFacts facts;
    // The verdict last set on the locked level. It starts false, matching the default facts:
    // unlocked, active, no screen saver.
    bool hidden = false;

    ~Watcher() {
        sd_bus_flush_close_unref(system);
        sd_bus_flush_close_unref(user);
    }

    void apply(SessionEvent event) {
        facts = next_session_facts(facts, event);
        const bool hides = session_hides_effects(facts);
        // Only a change touches the level and the log, so a LockedHint followed by a Lock signal
        // logs once.
        if (hides == hidden) return;
        hidden = hides;
        set_level(signal_flags().locked, hides);
        if (!hides)
            log_line("session: unlocked and active, the effects come back");
        else if (facts.locked)
            log_line("session: locked, the effects step aside");
        else if (!facts.active)
            log_line("session: switched away, the effects step aside");
        else
            log_line("session: the screen saver runs, the effects step aside");
    }

    void set_kept_on(std::string_view block_inhibited) {
        const bool on = idle_inhibited(block_inhibited);
        // exchange returns the previous value, so an unchanged list logs nothing.
        if (g_display_kept_on.exchange(on) == on) return;
        log_line(on ? "session: an application keeps the display on"
                    : "session: no application keeps the display on any more");
    }

    // The bus connection is gone: nothing can say the session is locked any more.
    void forget() {
        // The defaults are already unlocked and active, so apply drops the locked level if it was
        // up. suspended is cleared because no PrepareForSleep(false) can arrive any more, and an
        // empty list clears kept-on.
        facts = SessionFacts{};
        apply(SessionEvent::Unlock);
        set_level(signal_flags().suspended, false);
        set_kept_on("");
    }

    void read_block_inhibited() {
        // Called at start and whenever the Manager invalidates BlockInhibited.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        const int r = sd_bus_get_property_string(system, kLogin, kManagerPath, kManager,
                                                 "BlockInhibited", &error, &value);
        // Unreadable (no logind, which the session's search tells): nothing keeps it on.
        if (r >= 0 && value != nullptr) set_kept_on(value);
        std::free(value);
        sd_bus_error_free(&error);
    }

    // A boolean property of the session object, read now.
    void read_bool(const std::string& path, const char* name, SessionEvent on, SessionEvent off) {
        // When the read fails, the failure is logged and the facts stay as they were.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int value = 0;
        const int r = sd_bus_get_property_trivial(system, kLogin, path.c_str(), kSession, name,
                                                  &error, 'b', &value);
        if (r >= 0)
            apply(value != 0 ? on : off);
        else
            log_line("session: cannot read " + std::string(name) + ": " + describe(error, r));
        sd_bus_error_free(&error);
    }
};

// The object path of a call's single "o" answer, or empty.
std::string object_path_of(sd_bus* bus, const char* method, const char* types, const void* arg,
                           std::string& why) {
    // The first letter of `types` says what `arg` points to: a C string for 's', otherwise a
    // 32-bit unsigned value. `why` is set only when the call itself failed.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = 0;
    if (types[0] == 's')
        r = sd_bus_call_method(bus, kLogin, kManagerPath, kManager, method, &error, &reply, types,
                               static_cast<const char*>(arg));
    else
        r = sd_bus_call_method(bus, kLogin, kManagerPath, kManager, method, &error, &reply, types,
                               *static_cast<const std::uint32_t*>(arg));
    std::string path;
    const char* text = nullptr;
    if (r >= 0 && sd_bus_message_read(reply, "o", &text) >= 0 && text != nullptr)
        path = text;
    else if (r < 0)
        why = describe(error, r);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return path;
}

// The session object of this program: the one $XDG_SESSION_ID names, else the one our
// process belongs to, else whatever logind calls our session. Signals come from the
// real path, so the "auto" path is only a last resort.
std::string find_session(sd_bus* bus, const std::optional<std::string>& id, std::string& why) {
    // `why` ends up holding the reason from the last failed lookup.
    std::string path;
    if (id && !id->empty()) path = object_path_of(bus, "GetSession", "s", id->c_str(), why);
    if (path.empty()) {
        const auto pid = static_cast<std::uint32_t>(getpid());
        path = object_path_of(bus, "GetSessionByPID", "u", &pid, why);
    }
    if (path.empty()) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* auto_id = nullptr;
        // The auto path's Id is resolved to the session's real path through GetSession. The auto
        // path is kept only when that resolution fails.
        const int r = sd_bus_get_property_string(bus, kLogin, kAutoSessionPath, kSession, "Id",
                                                 &error, &auto_id);
        if (r >= 0 && auto_id != nullptr) {
            path = object_path_of(bus, "GetSession", "s", auto_id, why);
            if (path.empty()) path = kAutoSessionPath;
        } else {
            why = describe(error, r);
        }
        std::free(auto_id);
        sd_bus_error_free(&error);
    }
    return path;
}

// Reads a{sv} of a PropertiesChanged signal after its interface name, and the list of
// invalidated names; LockedHint and Active become events, invalidated ones are read.
int on_properties(sd_bus_message* m, void* data, sd_bus_error*) {
    // A PropertiesChanged body is an interface name, a{sv} of changed values and a list of
    // invalidated names. Any part that cannot be parsed drops the rest of the signal. LockedHint
    // and Active become session events, other properties are skipped, and invalidated properties
    // are read again.
    auto& w = *static_cast<Watcher*>(data);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, kSession) != 0)
        return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0 || name == nullptr) return 0;
        const bool hint = std::strcmp(name, "LockedHint") == 0;
        const bool active = std::strcmp(name, "Active") == 0;
        int value = 0;
        if ((hint || active) && sd_bus_message_read(m, "v", "b", &value) >= 0) {
            if (hint)
                w.apply(value != 0 ? SessionEvent::LockedHintOn : SessionEvent::LockedHintOff);
            if (active) w.apply(value != 0 ? SessionEvent::Active : SessionEvent::Inactive);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return 0;
        }
        if (sd_bus_message_exit_container(m) < 0) return 0;
    }
    if (sd_bus_message_exit_container(m) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return 0;
    const char* name = nullptr;
    const std::string path =
        sd_bus_message_get_path(m) != nullptr ? sd_bus_message_get_path(m) : "";
    while (sd_bus_message_read(m, "s", &name) > 0 && name != nullptr) {
        if (std::strcmp(name, "LockedHint") == 0)
            w.read_bool(path, "LockedHint", SessionEvent::LockedHintOn,
                        SessionEvent::LockedHintOff);
        else if (std::strcmp(name, "Active") == 0)
            w.read_bool(path, "Active", SessionEvent::Active, SessionEvent::Inactive);
    }
    return 0;
}

// The Manager's BlockInhibited, changed or invalidated.
int on_manager_properties(sd_bus_message* m, void* data, sd_bus_error*) {
    // Same body as on_properties, for the Manager interface. A new BlockInhibited value is taken
    // from the signal, and an invalidated one is read again with a call.
    auto& w = *static_cast<Watcher*>(data);
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || interface == nullptr ||
        std::strcmp(interface, kManager) != 0)
        return 0;
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0 || name == nullptr) return 0;
        const char* value = nullptr;
        if (std::strcmp(name, "BlockInhibited") == 0 &&
            sd_bus_message_read(m, "v", "s", &value) >= 0 && value != nullptr) {
            w.set_kept_on(value);
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return 0;
        }
        if (sd_bus_message_exit_container(m) < 0) return 0;
    }
    if (sd_bus_message_exit_container(m) < 0) return 0;
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return 0;
    const char* name = nullptr;
    while (sd_bus_message_read(m, "s", &name) > 0 && name != nullptr)
        if (std::strcmp(name, "BlockInhibited") == 0) w.read_block_inhibited();
    return 0;
}

int on_lock(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<Watcher*>(data)->apply(SessionEvent::Lock);
    return 0;
}

int on_unlock(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<Watcher*>(data)->apply(SessionEvent::Unlock);
    return 0;
}

// logind sends true just before the machine sleeps and false after it wakes. The Watcher is not
// needed for this.
int on_prepare_for_sleep(sd_bus_message* m, void*, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(m, "b", &sleeping) < 0) return 0;
    set_level(signal_flags().suspended, sleeping != 0);
    log_line(sleeping != 0 ? "suspend: the machine goes to sleep" : "suspend: the machine woke up");
    return 0;
}

int on_screen_saver(sd_bus_message* m, void* data, sd_bus_error*) {
    int active = 0;
    if (sd_bus_message_read(m, "b", &active) < 0) return 0;
    static_cast<Watcher*>(data)->apply(active != 0 ? SessionEvent::ScreenSaverOn
                                                   : SessionEvent::ScreenSaverOff);
    return 0;
}

// The system bus: the session's lock and activity, and sleep. False when there is
// nothing to follow there.
bool watch_system(Watcher& w, const std::optional<std::string>& id) {
    // The Manager's matches are made first, so sleep and the inhibitors are followed even when no
    // session is found. `r` records whether those matches held.
    int r = sd_bus_open_system(&w.system);
    if (r < 0) {
        log_line("session: no system bus (" + std::string(std::strerror(-r)) +
                 "); the session never counts as locked");
        w.system = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(w.system, kCallTimeoutUs);
    // Sleep and the inhibitors are the Manager's, whatever becomes of the session.
    r = sd_bus_match_signal(w.system, nullptr, kLogin, kManagerPath, kManager, "PrepareForSleep",
                            on_prepare_for_sleep, &w);
    if (r >= 0)
        r = sd_bus_match_signal(w.system, nullptr, kLogin, kManagerPath,
                                "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                on_manager_properties, &w);
    // The property is read after its match is made, so a change coming after the read still
    // arrives as a signal.
    if (r >= 0) w.read_block_inhibited();
    std::string why;
    const std::string path = find_session(w.system, id, why);
    if (path.empty()) {
        log_line("session: logind has no session for this program (" + why +
                 "); the session never counts as locked");
        // With no session found, the bus is still worth processing when the Manager's matches
        // held.
        return r >= 0;
    }
    const char* p = path.c_str();
    if (sd_bus_match_signal(w.system, nullptr, kLogin, p, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", on_properties, &w) < 0 ||
        sd_bus_match_signal(w.system, nullptr, kLogin, p, kSession, "Lock", on_lock, &w) < 0 ||
        sd_bus_match_signal(w.system, nullptr, kLogin, p, kSession, "Unlock", on_unlock, &w) < 0) {
        log_line("session: cannot follow " + path +
                 "'s signals; the session never counts as locked");
        return r >= 0;
    }
    log_line("session: following " + path);
    // The state now; the signals above tell every change after it.
    w.read_bool(path, "LockedHint", SessionEvent::LockedHintOn, SessionEvent::LockedHintOff);
    w.read_bool(path, "Active", SessionEvent::Active, SessionEvent::Inactive);
    return true;
}

// The session bus: a desktop's screen saver, where one speaks the freedesktop interface.
bool watch_user(Watcher& w) {
    // Without the screen-saver match, the session bus has nothing to deliver, so it is closed.
    if (sd_bus_open_user(&w.user) < 0) {
        w.user = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(w.user, kCallTimeoutUs);
    if (sd_bus_match_signal(w.user, nullptr, kScreenSaver, nullptr, kScreenSaver, "ActiveChanged",
                            on_screen_saver, &w) < 0) {
        sd_bus_flush_close_unref(w.user);
        w.user = nullptr;
        return false;
    }
    return true;
}

// Handles what a bus has; false when its connection is gone.
bool process(sd_bus* bus) {
    int r = 0;
    // sd_bus_process returns more than 0 while it handled something, 0 when nothing is pending,
    // and a negative value when the connection failed.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    return r >= 0;
}

// How long poll may wait for a bus's own timeouts (pending calls), in milliseconds.
int poll_timeout(sd_bus* bus, int so_far) {
    // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds, or UINT64_MAX
    // when none is set. The wait is rounded up to whole ms: 1500 µs gives 2 ms. It is capped at 60
    // s, and the smaller of this and `so_far` is kept; -1 means no limit yet.
    std::uint64_t until = 0;
    if (bus == nullptr || sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return so_far;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t now =
        std::uint64_t(ts.tv_sec) * 1'000'000 + std::uint64_t(ts.tv_nsec) / 1000;
    const int ms =
        until <= now
            ? 0
            : static_cast<int>(std::min<std::uint64_t>((until - now + 999) / 1000, 60'000));
    return so_far < 0 ? ms : std::min(so_far, ms);
}

void run(int stop, std::optional<std::string> id) {
    Watcher w;
    bool system = watch_system(w, id);
    bool user = watch_user(w);
    // The connection stayed open even though neither the Manager nor the session could be
    // followed, so it is closed here.
    if (!system && w.system != nullptr) {
        sd_bus_flush_close_unref(w.system);
        w.system = nullptr;
    }
    while (system || user) {
        // Processing comes before each poll, so messages sd-bus has already queued, including
        // replies to the start-up reads, are handled without waiting for the descriptor.
        if (system && !process(w.system)) {
            log_line("session: the system bus closed; the session no longer counts as locked");
            system = false;
            w.forget();
        }
        if (user && !process(w.user)) user = false;
        // Slots left at -1 are ignored by poll, so a bus that went away simply drops out of the
        // wait.
        pollfd fds[3] = {{stop, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        int timeout = -1;
        if (system) {
            fds[1] = {sd_bus_get_fd(w.system), static_cast<short>(sd_bus_get_events(w.system)), 0};
            timeout = poll_timeout(w.system, timeout);
        }
        if (user) {
            fds[2] = {sd_bus_get_fd(w.user), static_cast<short>(sd_bus_get_events(w.user)), 0};
            timeout = poll_timeout(w.user, timeout);
        }
        // EINTR just goes round the loop again. Any other poll error stops following the buses and
        // falls through to the wait for the end.
        if (poll(fds, 3, timeout) < 0 && errno != EINTR) break;
        // POLLHUP counts too, as when the write end is closed without a byte.
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) return;
    }
    // Nothing left to follow: wait for the end.
    pollfd end{stop, POLLIN, 0};
    while (poll(&end, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool display_kept_on() {
    return g_display_kept_on.load(std::memory_order_relaxed);
}

SessionWatch::SessionWatch(std::optional<std::string> session_id) {
    // O_CLOEXEC keeps the pipe out of child processes. Without a pipe no thread is started, and
    // the -1 ends make the destructor skip both the write and the close.
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        log_line("session: cannot make the thread's pipe; the session never counts as locked");
        stop_[0] = stop_[1] = -1;
        return;
    }
    thread_ = std::thread(run, stop_[0], std::move(session_id));
}

SessionWatch::~SessionWatch() {
    // The byte wakes the thread's poll. The join comes before the close, so the thread never polls
    // a closed descriptor.
    if (stop_[1] >= 0) {
        const char byte = 1;
        (void)!write(stop_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : stop_)
        if (fd >= 0) close(fd);
}

}  // namespace nivora
