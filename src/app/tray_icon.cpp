/*
 * Keeps retry state for the tray icon. Each refusal schedules another offer a second later until
 * the two-minute window ends, each success clears the state, and balloons asked for meanwhile wait
 * for the icon. keep_tray_icon drains the two signal flags, then makes a due retry through
 * offer_tray_icon. Both paths end in follow_tray_icon_offer, which logs the note and shows a
 * waiting balloon.
 */
#include "app/tray_icon.h"

#include "app/signal_flags.h"
#include "base/text.h"
#include "maintenance/log.h"

namespace nivora {

TrayIconNote note_icon_refused(TrayIconRetry& retry, Instant now, bool fresh) {
    const bool first = !retry.refused_since.has_value();
    if (first) retry.refused_since = now;
    // Example: a refusal at t=0 gives up at t=120. A failed retry at t=50 keeps t=120, but a fresh
    // refusal at t=50 moves the end to t=170.
    if (first || fresh) retry.give_up_at = now + kTrayRetryWindow;
    // Past the window no retry is scheduled. GaveUp comes only for the refusal that ends a series
    // that was still retrying; any later refusal gives None.
    if (now >= retry.give_up_at) {
        const bool was_trying = retry.next_attempt.has_value();
        retry.next_attempt.reset();
        return was_trying ? TrayIconNote::GaveUp : TrayIconNote::None;
    }
    retry.next_attempt = now + kTrayRetryInterval;
    return first ? TrayIconNote::FirstRefusal : TrayIconNote::None;
}

TrayIconNote note_icon_added(TrayIconRetry& retry) {
    const bool refused = retry.refused_since.has_value();
    retry.next_attempt.reset();
    // give_up_at is read again only after a new first refusal has set it.
    retry.give_up_at = {};
    retry.refused_since.reset();
    return refused ? TrayIconNote::AddedAfterRefusal : TrayIconNote::None;
}

bool icon_retry_due(const TrayIconRetry& retry, Instant now) {
    return retry.next_attempt && now >= *retry.next_attempt;
}

void show_tray_balloon(TrayIconRetry& retry, Tray& tray, std::string_view title,
                       std::string_view text) {
    // The balloon is deferred while the icon is refused, and a later one replaces the waiting one.
    if (retry.refused_since) {
        retry.waiting_balloon = TrayBalloon{std::string(title), std::string(text)};
        return;
    }
    tray.show_balloon(title, text);
}

void follow_tray_icon_offer(TrayIconRetry& retry, Tray& tray, bool added, Instant now, bool fresh) {
    // Read before the note clears refused_since, for the elapsed time in the log line.
    const std::optional<Instant> since = retry.refused_since;
    const TrayIconNote note = added ? note_icon_added(retry) : note_icon_refused(retry, now, fresh);
    switch (note) {
        case TrayIconNote::None:
            break;
        case TrayIconNote::FirstRefusal:
            log_line("tray: the notification area refused the icon; trying again every second");
            break;
        case TrayIconNote::AddedAfterRefusal:
            log_line("tray: icon added, " + to_fixed(since ? to_seconds(now - *since) : 0.0, 1) +
                     " s after the first refusal");
            break;
        case TrayIconNote::GaveUp:
            log_line("tray: the icon was refused for two minutes; waiting for a new taskbar");
            break;
    }
    if (added && retry.waiting_balloon) {
        const TrayBalloon balloon = std::move(*retry.waiting_balloon);
        retry.waiting_balloon.reset();
        tray.show_balloon(balloon.title, balloon.text);
    }
}

void keep_tray_icon(TrayIconRetry& retry, Tray& tray, Instant now) {
    SignalFlags& flags = signal_flags();
    // Both may have come since the last pass; the later taskbar's answer is unknown,
    // so a success counts last: a retry of an icon already in would only fail.
    if (take_flag(flags.tray_icon_refused)) follow_tray_icon_offer(retry, tray, false, now, true);
    if (take_flag(flags.tray_icon_added)) follow_tray_icon_offer(retry, tray, true, now, true);
    // A retry is offered as not fresh, so its failure stays within the current window.
    if (icon_retry_due(retry, now)) offer_tray_icon(retry, tray, now, false);
}

void offer_tray_icon(TrayIconRetry& retry, Tray& tray, Instant now, bool fresh) {
    follow_tray_icon_offer(retry, tray, tray.add_icon(), now, fresh);
}

}  // namespace nivora
