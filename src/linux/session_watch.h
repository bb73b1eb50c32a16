#pragma once
// Follows the login session on the D-Bus system bus: logind's session object for this
// program (its LockedHint and Active properties, its Lock and Unlock signals) and the
// Manager's PrepareForSleep signal and BlockInhibited property, and the desktop's screen
// saver on the session bus.
// They set the process's `locked` and `suspended` levels, which the loop reads as it
// reads them on Windows.
//
// The buses are served by a thread of their own rather than by the X pump: the loop
// spends a frame's wait asleep in the pacing, not in the pump, and the calls that find
// the session at start-up may wait on a slow bus; neither should hold back a frame or
// a lock. The thread only sets the atomic levels and writes log lines.
#include <optional>
#include <string>
#include <thread>

namespace nivora {

// Whether an application keeps the machine from going idle (an "idle" block in logind's
// BlockInhibited), as last heard; false without logind. Any thread may ask.
bool display_kept_on();

class SessionWatch {
  public:
    // `session_id` is $XDG_SESSION_ID, when set. Without a system bus or logind the log
    // says so once and the session never counts as locked.
    explicit SessionWatch(std::optional<std::string> session_id);
    ~SessionWatch();
    SessionWatch(const SessionWatch&) = delete;
    SessionWatch& operator=(const SessionWatch&) = delete;

  private:
    int stop_[2] = {-1, -1};  // a pipe: a byte on it ends the thread
    std::thread thread_;
};

}  // namespace nivora
