#pragma once
// Getting the tray icon into the notification area, and keeping at it. At sign-in on a
// busy machine the shell can refuse the icon without announcing a new taskbar later;
// the program would then have no menu and no Quit. A refused icon is offered again
// every second for two minutes; every refusal after a taskbar restart opens a new two
// minutes. The log says when the first refusal came, when the icon got in, and when
// the program stopped asking.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.h"
#include "platform/system.h"

namespace nivora {

inline constexpr Duration kTrayRetryInterval = seconds(1);
inline constexpr Duration kTrayRetryWindow = seconds(120);

struct TrayBalloon {
    std::string title;
    std::string text;
};

struct TrayIconRetry {
    std::optional<Instant> next_attempt;   // while the icon is refused and time remains
    Instant give_up_at{};                  // the end of the current two minutes
    std::optional<Instant> refused_since;  // the first refusal of the current series
    // A balloon hangs from the icon: one asked for while the icon is refused waits
    // for it (the welcome of a first start at a slow sign-in would be lost otherwise).
    std::optional<TrayBalloon> waiting_balloon;
};

// What a step means for the log.
enum class TrayIconNote : std::uint8_t {
    None,
    FirstRefusal,       // the icon was refused after being in (or at start-up)
    AddedAfterRefusal,  // the icon got in after one or more refusals
    GaveUp,             // two minutes of refusals: wait for the next taskbar
};

// The shell refused the icon at `now`. `fresh` (start-up, a taskbar restart) opens a
// new two minutes; a retry that fails stays within the current ones.
TrayIconNote note_icon_refused(TrayIconRetry& retry, Instant now, bool fresh);
// The shell took the icon.
TrayIconNote note_icon_added(TrayIconRetry& retry);
// Whether the next offer is due.
bool icon_retry_due(const TrayIconRetry& retry, Instant now);

// Shows a balloon at the icon now when the icon is in, else as soon as it gets in.
void show_tray_balloon(TrayIconRetry& retry, Tray& tray, std::string_view title,
                       std::string_view text);

// Offers the icon to the tray and follows the outcome, logging what the note says.
void offer_tray_icon(TrayIconRetry& retry, Tray& tray, Instant now, bool fresh);
// One pass of the loop: hears how the application window's own offers went (the
// signal flags), then offers the icon again when a retry is due.
void keep_tray_icon(TrayIconRetry& retry, Tray& tray, Instant now);
// Follows an offer made elsewhere (the application window re-adds the icon itself when
// a new taskbar announces itself), logging what the note says and showing a balloon
// that waited for the icon.
void follow_tray_icon_offer(TrayIconRetry& retry, Tray& tray, bool added, Instant now, bool fresh);

}  // namespace nivora
