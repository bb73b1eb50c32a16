/*
 * Implements the X and process ports: quit signals, the event pump, frame pacing, the clocks,
 * pointer and idle queries, the active-window conditions and the shell. A signal handler sets a
 * flag and writes a byte into a non-blocking pipe. wait_for_messages polls that pipe together with
 * the X descriptor and each source's descriptors, so a signal ends the sleep. pump_messages then
 * drains the pipe, dispatches the sources and hands each X event to the sinks before its own
 * handling. install_quit_signals must run before the pump for the pipe to exist.
 */
#include "linux/x_system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/screensaver.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "app/signal_flags.h"
#include "linux/desktop_entry.h"
#include "linux/open_url.h"
#include "linux/pacing.h"
#include "linux/power_supply.h"
#include "linux/x_displays.h"
#include "maintenance/log.h"

namespace nivora {
namespace {

// Set only by the signal handler and read by quit_signalled; sig_atomic_t keeps the write whole
// when it interrupts other code.
volatile sig_atomic_t g_quit = 0;
// Read end [0] and write end [1], or -1 for both when the pipe could not be made, which the
// handler and the pump then skip.
int g_wake_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    g_quit = 1;
    if (g_wake_pipe[1] >= 0) {
        // write may change errno, and the interrupted code may be reading it, so it is put back
        // afterwards.
        const int saved = errno;
        const char byte = 1;
        (void)!write(g_wake_pipe[1], &byte, 1);
        errno = saved;
    }
}

void drain_wake_pipe() {
    char buffer[64];
    // The read end is non-blocking, so an empty pipe makes read fail with EAGAIN and ends the
    // loop; many queued signals are taken 64 bytes at a time.
    while (g_wake_pipe[0] >= 0 && read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

std::int64_t steady_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 3 s and 5 ns give 3'000'000'005.
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void install_quit_signals() {
    // Made once; later calls only reinstall the handlers.
    if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake_pipe[0] = g_wake_pipe[1] = -1;
    }
    // sa_flags stays zero, without SA_RESTART, so a sleep the signal interrupts fails with EINTR,
    // as the loop in flush expects.
    struct sigaction action {};
    action.sa_handler = &on_quit_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool quit_signalled() {
    return g_quit != 0;
}

bool XMessagePump::pump_messages() {
    drain_wake_pipe();
    // RandR's screen-change and notify events are numbered from this base, at base and base + 1.
    const std::uint8_t randr = x_.randr_first_event();
    // The sources run before the X events are read.
    for (PumpSource* source : sources_) source->dispatch();
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.c())) {
        // The high bit marks events sent with SendEvent; masking it lets those match too.
        const std::uint8_t type = event->response_type & 0x7f;
        // any_of stops at the first sink that returns true, so later sinks never see that event.
        const bool taken = std::any_of(sinks_.begin(), sinks_.end(),
                                       [&](XEventSink* sink) { return sink->x_event(*event); });
        if (taken) {
            std::free(event);
            continue;
        }
        // Compared only with RandR present, since the base means nothing without it.
        if (x_.has_randr() && (type == randr || type == randr + 1)) {
            // XCB_RANDR_SCREEN_CHANGE_NOTIFY and XCB_RANDR_NOTIFY: the monitors changed.
            raise_flag(signal_flags().display_changed);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (p->atom == x_.atoms().net_workarea || p->atom == x_.atoms().resource_manager)
                raise_flag(signal_flags().display_changed);
        }
        // Each event from xcb_poll_for_event is heap memory, freed on both paths.
        std::free(event);
    }
    if (x_.broken()) {
        // Logged once; every later call still returns true.
        if (!told_lost_) log_line("display: the X connection is lost, ending");
        told_lost_ = true;
        return true;
    }
    // The message is logged on the first call that sees the flag; the result stays true from then
    // on.
    if (quit_signalled() && !told_quit_) {
        log_line("signal: ending as Quit does");
        told_quit_ = true;
    }
    return quit_signalled();
}

void XMessagePump::wait_for_messages(Duration timeout) {
    // Queued requests must reach the server before sleeping, or their replies and events would
    // never arrive to wake the poll.
    xcb_flush(x_.c());
    std::vector<pollfd> fds{{xcb_get_file_descriptor(x_.c()), POLLIN, 0}};
    if (g_wake_pipe[0] >= 0) fds.push_back({g_wake_pipe[0], POLLIN, 0});
    for (const PumpSource* source : sources_) source->add_poll_fds(fds);
    // Clamped to 0..60000 ms: a negative timeout polls without waiting, and 90 s waits at most 60
    // s.
    const auto ms = std::max<std::int64_t>(0, to_millis(timeout));
    (void)poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(ms, 60'000)));
}

bool XCompositor::flush() {
    const Duration period = frame_period(displays_.fastest_refresh());
    const Instant now{Duration(steady_ns())};
    // next_frame_at gives the next tick of the period's grid after now; an absolute deadline keeps
    // the frames on that grid however long the work took.
    next_ = next_frame_at(next_, now, period);
    const std::int64_t at = next_.time_since_epoch().count();
    // For example, 2'500'000'000 ns gives {2 s, 500'000'000 ns}.
    const timespec deadline{static_cast<time_t>(at / 1'000'000'000),
                            static_cast<long>(at % 1'000'000'000)};
    // An interrupted sleep resumes toward the same deadline unless a quit signal came.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (quit_signalled()) break;
    }
    return true;
}

std::optional<CompositionRate> XCompositor::composition_rate() {
    const std::uint32_t hz = displays_.fastest_refresh();
    // A rate of 0 means none is known, so no rate is reported.
    if (hz == 0) return std::nullopt;
    return CompositionRate{hz, 1};
}

Instant SteadyClock::now() {
    return Instant{Duration(steady_ns())};
}

std::chrono::nanoseconds SteadyClock::wall_clock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::chrono::nanoseconds(std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec);
}

LocalDateTime SteadyClock::local_time() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    LocalDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(tm.tm_mday);
    t.hour = static_cast<std::uint8_t>(tm.tm_hour);
    t.minute = static_cast<std::uint8_t>(tm.tm_min);
    // A leap second of 60 is held at 59.
    t.second = static_cast<std::uint8_t>(std::min(tm.tm_sec, 59));
    t.millisecond = static_cast<std::uint16_t>(ts.tv_nsec / 1'000'000);
    return t;
}

std::optional<PointI> XInputState::cursor() {
    auto p =
        x_reply(xcb_query_pointer_reply(x_.c(), xcb_query_pointer(x_.c(), x_.root()), nullptr));
    // A pointer on another screen has no root coordinates here.
    if (!p || p->same_screen == 0) return std::nullopt;
    return PointI{p->root_x, p->root_y};
}

std::uint32_t XInputState::tick_count() {
    // Milliseconds cut to 32 bits, so the count wraps after about 49.7 days.
    return static_cast<std::uint32_t>(to_millis(clock_.now().time_since_epoch()));
}

std::uint32_t XInputState::last_input_tick() {
    const std::uint32_t now = tick_count();
    if (!x_.has_screensaver()) return now;  // unknown idle time: never idle
    auto info = x_reply(xcb_screensaver_query_info_reply(
        x_.c(), xcb_screensaver_query_info(x_.c(), x_.root()), nullptr));
    if (!info) return now;
    // The unsigned subtraction wraps to match: now 100 with 300 ms idle gives 4294967096, which is
    // 300 before now modulo 2^32.
    return now - info->ms_since_user_input;  // both wrap as 32-bit milliseconds
}

bool XInputState::mouse_button_down() {
    auto p =
        x_reply(xcb_query_pointer_reply(x_.c(), xcb_query_pointer(x_.c(), x_.root()), nullptr));
    if (!p) return false;
    constexpr std::uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                       XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    return (p->mask & kButtons) != 0;
}

ActiveWindowFacts XSystemConditions::read_active() {
    xcb_connection_t* c = x_.c();
    const XAtoms& a = x_.atoms();
    ActiveWindowFacts f;
    const std::vector<std::uint32_t> active = x_.cardinals(x_.root(), a.net_active_window);
    // With no active window, f keeps its defaults and is not present.
    const xcb_window_t w = active.empty() ? XCB_NONE : active[0];
    if (w != XCB_NONE) {
        // Every request first, then the replies: one round trip.
        const auto wm_state =
            xcb_get_property(c, 0, w, a.wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 2);
        const auto net_state = x_.ask_cardinals(w, a.net_wm_state);
        const auto type = x_.ask_cardinals(w, a.net_wm_window_type);
        const auto extents = x_.ask_cardinals(w, a.net_frame_extents);
        const auto attributes = xcb_get_window_attributes(c, w);
        const auto geometry = xcb_get_geometry(c, w);
        const auto origin = xcb_translate_coordinates(c, w, x_.root(), 0, 0);
        const auto has = [](const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
            // An atom of 0 was never interned and matches nothing.
            return atom != 0 && std::find(values.begin(), values.end(), atom) != values.end();
        };
        const auto wm = XConnection::take_cardinals(c, wm_state);
        // In WM_STATE the first word is the state, and 3 is IconicState.
        f.iconic = !wm.empty() && wm[0] == 3;  // IconicState
        const auto state = XConnection::take_cardinals(c, net_state);
        f.hidden = has(state, a.net_wm_state_hidden);
        f.fullscreen = has(state, a.net_wm_state_fullscreen);
        f.maximized_vert = has(state, a.net_wm_state_maximized_vert);
        f.maximized_horz = has(state, a.net_wm_state_maximized_horz);
        const auto types = XConnection::take_cardinals(c, type);
        f.desktop = has(types, a.net_wm_window_type_desktop);
        f.dock = has(types, a.net_wm_window_type_dock);
        f.extents = extents_from_values(XConnection::take_cardinals(c, extents));
        auto attr = x_reply(xcb_get_window_attributes_reply(c, attributes, nullptr));
        auto geo = x_reply(xcb_get_geometry_reply(c, geometry, nullptr));
        auto at = x_reply(xcb_translate_coordinates_reply(c, origin, nullptr));
        // A window that went while we looked, or is not shown, is no foreground.
        if (attr && geo && at && attr->map_state == XCB_MAP_STATE_VIEWABLE) {
            f.present = true;
            // The origin is translated to root coordinates: (100, 50) with 800 x 600 gives {100,
            // 50, 900, 650}.
            f.client = RectI{at->dst_x, at->dst_y, at->dst_x + geo->width, at->dst_y + geo->height};
        }
    }
    // was_fullscreen_ is updated only when the state changes, so the log shows transitions only.
    const bool fullscreen = foreground_from(f).kind != Foreground::Kind::None && f.fullscreen;
    if (fullscreen != was_fullscreen_) {
        log_line(fullscreen ? "conditions: the active window is full screen"
                            : "conditions: the active window is no longer full screen");
        was_fullscreen_ = fullscreen;
    }
    return f;
}

std::uint32_t XSystemConditions::notification_state() {
    // Both this and foreground query the active window again on each call.
    return notification_state_from(read_active(), displays_.primary_monitor());
}

Foreground XSystemConditions::foreground() {
    return foreground_from(read_active());
}

std::optional<bool> XSystemConditions::on_battery() {
    return on_battery_in("/sys/class/power_supply");
}

}  // namespace nivora

namespace nivora {

void LinuxShell::open_url(std::string_view url) {
    const Result<pid_t> child = spawn_url_opener(url);
    if (!child) {
        log_line("open url: " + child.error().describe());
        return;
    }
    // xdg-open may stay until the browser ends; the program must not wait for it. A thread
    // of its own reaps exactly this child, so no zombie stays and no other child's exit
    // status is taken (as ignoring SIGCHLD for the whole process would).
    std::thread([pid = *child] {
        int status = 0;
        // Retries only while waitpid is interrupted; any other error ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void LinuxShell::write_autostart(bool enabled) {
    const Result<> r = write_autostart_entry(autostart_file_, enabled, program_);
    // A failure is logged and nothing else changes.
    if (!r) log_line("autostart: " + r.error().describe());
}

}  // namespace nivora
