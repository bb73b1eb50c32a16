#pragma once
// What the program knows of its own login session, from logind's properties and
// signals and the desktop's screen saver, and whether that hides the effects: nobody
// sees them behind a lock screen or while another session has the display.
#include <cstdint>
#include <string_view>

namespace nivora {

struct SessionFacts {
    bool locked = false;        // the lock screen is up (the newest of LockedHint and Lock/Unlock)
    bool active = true;         // the session has the seat; unknown counts as active
    bool screen_saver = false;  // the desktop's screen saver runs
};

// What the session's bus objects said, one thing at a time.
enum class SessionEvent : std::uint8_t {
    LockedHintOn,    // LockedHint became (or was read as) true
    LockedHintOff,   //
    Lock,            // the Lock signal: the screen locker is asked to lock
    Unlock,          // the Unlock signal
    Active,          // Active became (or was read as) true
    Inactive,        // another session took the seat (a user switch)
    ScreenSaverOn,   // org.freedesktop.ScreenSaver's ActiveChanged(true)
    ScreenSaverOff,  //
};

// The facts after one event. LockedHint and the Lock/Unlock signals speak of the same
// thing, so whichever came last decides: a locker that never sets the hint still
// locks, and an unlock by password (the hint going false, no signal) still unlocks.
SessionFacts next_session_facts(SessionFacts facts, SessionEvent event);

// A locked session, one switched away from (as on Windows, where a disconnected session
// counts as locked) or a running screen saver hide the effects.
bool session_hides_effects(const SessionFacts& facts);

// Whether logind's BlockInhibited list ("sleep:idle:handle-lid-switch", say) holds
// "idle": an application (a video player, `systemd-inhibit --what=idle`) keeps the
// machine from going idle, which is what keeping the display on means here.
bool idle_inhibited(std::string_view block_inhibited);

}  // namespace nivora
