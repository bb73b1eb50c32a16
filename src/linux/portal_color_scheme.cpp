// The settings portal's colour preference over sd-bus (the pure rule is in
// color_scheme.cpp).
#include <systemd/sd-bus.h>

#include "linux/color_scheme.h"

namespace nivora {

std::optional<std::uint32_t> read_portal_color_scheme() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    // The panel waits for the answer as it opens: a slow portal must not hold it up.
    sd_bus_set_method_call_timeout(bus, 250'000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::uint32_t> answer;
    if (sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", "Read", &error, &reply, "ss",
                           "org.freedesktop.appearance", "color-scheme") >= 0) {
        // Read answers a variant holding the value; portals before ReadOne existed wrap
        // it in a second variant. At most a few levels are opened.
        for (int depth = 0; depth < 3; ++depth) {
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_peek_type(reply, &type, &contents) <= 0) break;
            if (type == SD_BUS_TYPE_VARIANT) {
                if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, contents) < 0) break;
                continue;
            }
            std::uint32_t value = 0;
            if (type == SD_BUS_TYPE_UINT32 && sd_bus_message_read_basic(reply, type, &value) > 0)
                answer = value;
            break;
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return answer;
}

}  // namespace nivora
