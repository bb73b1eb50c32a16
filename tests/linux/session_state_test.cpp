/*
 * Tests the session rules that decide when the effects are hidden and when the display is kept on.
 * Hiding is judged from SessionFacts, whose three flags are locked, active and screen saver. The
 * effects run only when the session is unlocked, active and free of the screen saver. Event
 * sequences are folded through next_session_facts from a default SessionFacts, so the newest lock
 * word decides, whether it came from the hint or a signal. idle_inhibited is expected to match
 * only a whole "idle" entry in the colon-separated block list.
 */
#include "linux/session_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace nivora {
namespace {

using E = SessionEvent;

TEST(SessionState, WhatHidesTheEffects) {
    struct Case {
        // The fields are in the same order as SessionFacts, so the braces below fill it
        // positionally.
        bool locked, active, screen_saver, hides;
    };
    const Case cases[] = {
        {false, true, false, false},  // unlocked, in front: the effects run
        {true, true, false, true},    // the lock screen
        {false, false, false, true},  // another user has the seat
        {false, true, true, true},    // the screen saver
        {true, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session_hides_effects(SessionFacts{c.locked, c.active, c.screen_saver}), c.hides)
            << c.locked << c.active << c.screen_saver;
    }
    // Nothing known yet: unlocked and active.
    EXPECT_FALSE(session_hides_effects(SessionFacts{}));
}

// Sequences of what the bus said, from a fresh session, and whether the effects hide
// after them.
TEST(SessionState, TheNewestWordOnTheLockDecides) {
    struct Case {
        const char* what;
        std::vector<SessionEvent> events;
        bool hides;
    };
    // Activity and the screen saver are tracked apart from the lock. For example, "unlocked while
    // switched away" still hides because the session stays inactive.
    const Case cases[] = {
        {"the hint set", {E::LockedHintOn}, true},
        {"the hint set and cleared", {E::LockedHintOn, E::LockedHintOff}, false},
        {"a lock signal without a hint", {E::Lock}, true},
        {"locked by signal, unlocked by password",
         {E::Lock, E::LockedHintOn, E::LockedHintOff},
         false},
        {"an unlock signal ends a hinted lock", {E::LockedHintOn, E::Unlock}, false},
        {"the hint after an unlock signal", {E::Unlock, E::LockedHintOn}, true},
        {"switched away and back", {E::Inactive, E::Active}, false},
        {"unlocked while switched away", {E::LockedHintOn, E::Inactive, E::LockedHintOff}, true},
        {"back, but still locked", {E::Inactive, E::LockedHintOn, E::Active}, true},
        {"the screen saver over an unlocked session", {E::ScreenSaverOn}, true},
        {"the screen saver ends", {E::ScreenSaverOn, E::ScreenSaverOff}, false},
        {"unlocked, the screen saver still on", {E::ScreenSaverOn, E::Lock, E::Unlock}, true},
        {"the same word twice", {E::LockedHintOn, E::LockedHintOn, E::LockedHintOff}, false},
    };
    for (const Case& c : cases) {
        SessionFacts facts;
        // Each event yields a new SessionFacts, and the replies are applied in the order the bus
        // sent them.
        for (SessionEvent e : c.events) facts = next_session_facts(facts, e);
        EXPECT_EQ(session_hides_effects(facts), c.hides) << c.what;
    }
}

TEST(SessionState, AnIdleBlockKeepsTheDisplayOn) {
    struct Case {
        const char* block_inhibited;
        bool kept_on;
    };
    // Only a whole entry counts: "idle-ish" and "handle-idle-key" do not match, while ":idle" and
    // "sleep:idle" do.
    const Case cases[] = {
        {"", false},
        {"idle", true},
        {"sleep:idle:handle-lid-switch", true},
        {"sleep:idle", true},
        {"shutdown:sleep", false},
        {"handle-idle-key", false},  // a key, not idleness
        {"idle-ish:sleep", false},
        {"sleep::", false},
        {":idle", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idle_inhibited(c.block_inhibited), c.kept_on) << '"' << c.block_inhibited << '"';
}

}  // namespace
}  // namespace nivora
