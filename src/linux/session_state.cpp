/*
 * Folds session events one at a time into SessionFacts, judges whether those facts hide the
 * effects, and scans logind's colon-separated BlockInhibited list. All of these are pure functions
 * with no shared state.
 */
#include "linux/session_state.h"

namespace nivora {

SessionFacts next_session_facts(SessionFacts facts, SessionEvent event) {
    switch (event) {
        // The hint and the Lock/Unlock signals set the same field, so the latest of them wins.
        case SessionEvent::LockedHintOn:
        case SessionEvent::Lock:
            facts.locked = true;
            break;
        case SessionEvent::LockedHintOff:
        case SessionEvent::Unlock:
            facts.locked = false;
            break;
        case SessionEvent::Active:
            facts.active = true;
            break;
        case SessionEvent::Inactive:
            facts.active = false;
            break;
        case SessionEvent::ScreenSaverOn:
            facts.screen_saver = true;
            break;
        case SessionEvent::ScreenSaverOff:
            facts.screen_saver = false;
            break;
    }
    return facts;
}

bool session_hides_effects(const SessionFacts& facts) {
    return facts.locked || !facts.active || facts.screen_saver;
}

bool idle_inhibited(std::string_view block_inhibited) {
    // Each colon-separated entry is compared whole. For "sleep:idle", the prefix "sleep:" is
    // removed and then "idle" matches; "idler" would not match. An empty list gives false.
    while (!block_inhibited.empty()) {
        const std::size_t end = block_inhibited.find(':');
        if (block_inhibited.substr(0, end) == "idle") return true;
        // npos means the last entry has just been compared.
        if (end == std::string_view::npos) break;
        block_inhibited.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace nivora
