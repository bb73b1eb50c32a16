#pragma once
// One-byte flags shared by the window procedures and worker threads with the main
// loop, which polls them once per pass. One-shot flags are consumed with an atomic
// exchange; level flags are plain reads.
#include <atomic>
#include <cstdint>

namespace nivora {

struct SignalFlags {
    // one-shot
    std::atomic<std::uint8_t> menu_requested{0};
    // Raised with menu_requested when the request came from the keyboard (the icon
    // activated with Enter or Space, or a second start): the panel then opens with
    // its focus ring shown.
    std::atomic<std::uint8_t> menu_by_keyboard{0};
    std::atomic<std::uint8_t> display_changed{0};
    std::atomic<std::uint8_t> update_state_changed{0};
    std::atomic<std::uint8_t> report_finished{0};
    // The application window offered the icon again for a new taskbar: taken or refused.
    std::atomic<std::uint8_t> tray_icon_added{0};
    std::atomic<std::uint8_t> tray_icon_refused{0};
    // WM_DISPLAYCHANGE alone (display_changed also follows DPI changes): the wallpaper
    // builds its windows again for the new displays.
    std::atomic<std::uint8_t> display_settings_changed{0};
    // level
    std::atomic<std::uint8_t> locked{0};
    std::atomic<std::uint8_t> suspended{0};
    std::atomic<std::uint8_t> capture_visible{0};
    // The console's displays are switched off (power saving); nobody sees the wallpaper.
    std::atomic<std::uint8_t> displays_off{0};
};

// The process's flags.
SignalFlags& signal_flags();

inline void raise_flag(std::atomic<std::uint8_t>& flag) {
    flag.store(1, std::memory_order_release);
}
inline void set_level(std::atomic<std::uint8_t>& flag, bool on) {
    flag.store(on ? 1 : 0, std::memory_order_release);
}
inline bool level(const std::atomic<std::uint8_t>& flag) {
    return flag.load(std::memory_order_acquire) != 0;
}
// Reads and clears a one-shot flag in one step.
inline bool take_flag(std::atomic<std::uint8_t>& flag) {
    return flag.exchange(0, std::memory_order_acq_rel) != 0;
}

}  // namespace nivora
