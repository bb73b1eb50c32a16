#pragma once
// Two settings records that differ in every field, shared by the save-atomicity test
// and its helper program.
#include "app/settings.h"

namespace nivora::test {

inline Settings settings_record_a() {
    return Settings{};
}

// Every field away from its default.
inline Settings settings_record_b() {
    Settings s;
    s.frost_after = 30;
    s.intensity = Intensity::High;
    s.enabled = false;
    s.autostart = false;
    s.over_windows = true;
    s.frost = false;
    s.wallpaper = true;
    s.screenshots = true;
    s.salute_sound = false;
    return s;
}

}  // namespace nivora::test
