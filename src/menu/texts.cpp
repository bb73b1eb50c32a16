/*
 * Builds the menu's composed strings by joining a picked text and a value with one space. It also
 * decides the interface language from environment values and the system language id; true means
 * English.
 */
#include "menu/texts.h"

#include "base/text.h"

namespace nivora {

namespace {
std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    out += ' ';
    out += b;
    return out;
}
}  // namespace

std::string minutes_value(std::uint32_t minutes, bool english) {
    return join(to_dec(minutes), texts::kMinutesUnit.pick(english));
}

std::string frost_subtitle(std::uint32_t minutes, bool english) {
    return join(texts::kFrostOnPrefix.pick(english), minutes_value(minutes, english));
}

std::string update_row(std::string_view version, bool english) {
    return join(texts::kUpdateToVersion.pick(english), version);
}

std::string about_card_title() {
    return join(kProductName, kVersion);
}

bool ui_language(const std::optional<std::string>& snow_dev_profile,
                 const std::optional<std::string>& snow_lang, std::uint16_t ui_language_id) {
    // SNOW_LANG counts only when the development profile is set too; any value other than "ru" or
    // "en" falls through to the system language.
    if (snow_dev_profile && snow_lang) {
        if (*snow_lang == "ru") return false;
        if (*snow_lang == "en") return true;
    }
    constexpr std::uint16_t kLangRussian = 0x19;
    // The mask keeps the low ten bits, the primary language. 0x0419 gives 0x19, so the result is
    // false (Russian); 0x0409 gives 0x09, so the result is true (English).
    return (ui_language_id & 0x3FF) != kLangRussian;
}

}  // namespace nivora
