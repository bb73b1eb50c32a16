#pragma once
// Every visible text is a fixed Russian/English pair, picked by one flag chosen at
// start. There is no lookup by key and no pluralisation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"

namespace nivora {

struct TextPair {
    std::string_view ru;
    std::string_view en;

    constexpr std::string_view pick(bool english) const { return english ? en : ru; }
};

inline constexpr std::string_view kProductName = "Nivora";
inline constexpr std::string_view kVersion = kProductVersion;

namespace texts {
// Menu panel.
inline constexpr TextPair header{"Nivora", "Nivora"};
inline constexpr TextPair about_title{"О программе", "About"};
inline constexpr TextPair frost_after{"Иней через", "Frost after"};
inline constexpr TextPair back{"Назад", "Back"};
inline constexpr TextPair snow{"Снег", "Snow"};
inline constexpr TextPair snow_on{"идёт", "falling"};
inline constexpr TextPair frost{"Иней", "Frost"};
inline constexpr TextPair frost_on_prefix{"через", "after"};
inline constexpr TextPair wallpaper{"Живые обои", "Live wallpaper"};
inline constexpr TextPair wallpaper_on{"включены", "on"};
inline constexpr TextPair tile_off{"выкл.", "off"};
inline constexpr TextPair fireworks{"Салют", "Fireworks"};
inline constexpr TextPair fireworks_launch{"запустить", "launch"};
inline constexpr TextPair density_caption{"Плотность снега", "Snow density"};
inline constexpr TextPair density_levels[3] = {
    {"Лёгкий", "Light"}, {"Средний", "Medium"}, {"Сильный", "Heavy"}};
inline constexpr TextPair freeze_now{"Заморозить сейчас", "Freeze now"};
inline constexpr TextPair clear_drifts{"Убрать сугробы", "Clear snowdrifts"};
inline constexpr TextPair over_windows{"Поверх окон", "Over windows"};
inline constexpr TextPair screenshots{"Видно на скриншотах", "Show in screenshots"};
inline constexpr TextPair autostart{"Запуск с Windows", "Start with Windows"};
inline constexpr TextPair unavailable{"недоступно", "unavailable"};
inline constexpr TextPair quit{"Выйти", "Quit"};
// The name a screen reader gives the fireworks tile's sound button, which shows a
// loudspeaker and no text.
inline constexpr TextPair fireworks_sound{"Звук салюта", "Fireworks sound"};
inline constexpr TextPair about_button{"О Nivora", "About"};
inline constexpr TextPair support{"Поддержка", "Support"};
inline constexpr TextPair minutes_unit{"мин", "min"};
inline constexpr TextPair about_description{"Снег и зимняя атмосфера для Windows",
                                            "Snow and winter atmosphere for Windows"};
inline constexpr TextPair website{"Сайт", "Website"};
// The news channel row exists on the Russian About page only.
inline constexpr std::string_view telegram_channel_ru = "Канал в Telegram";
inline constexpr std::string_view telegram_value_ru = "новости";
inline constexpr TextPair check_updates{"Проверить обновления", "Check for updates"};
inline constexpr TextPair update_checking{"проверяю…", "checking…"};
inline constexpr TextPair update_up_to_date{"последняя версия", "up to date"};
inline constexpr TextPair update_no_connection{"нет связи", "no connection"};
inline constexpr TextPair update_to_version{"Обновить до версии", "Update to version"};
inline constexpr TextPair send_report{"Отправить отчёт о проблеме", "Send a problem report"};
inline constexpr TextPair report_sending{"отправляю…", "sending…"};
inline constexpr TextPair report_no_connection{"нет связи", "no connection"};

// Notifications and greetings.
inline constexpr TextPair first_run_title{"Снег идёт ❄", "Snow is falling ❄"};
inline constexpr TextPair first_run_text{"Настройки — в значке Nivora у часов.",
                                         "Open settings from the Nivora icon by the clock."};
inline constexpr TextPair greeting{"С Новым годом!", "Happy New Year!"};
}  // namespace texts

// "5 min" / "5 мин".
std::string minutes_value(std::uint32_t minutes, bool english);
// The frost tile's subtitle while frost is on: "after 5 min" / "через 5 мин".
std::string frost_subtitle(std::uint32_t minutes, bool english);
// "Update to version 1.0.5" / "Обновить до версии 1.0.5".
std::string update_row(std::string_view version, bool english);
// "Nivora 1.0.4" in both languages.
std::string about_card_title();

// The interface language: in the development profile SNOW_LANG "ru" or "en" decides;
// otherwise Russian exactly when the Windows display language's primary language is
// Russian (0x19). Inputs are the environment values as read (nullopt when unset).
bool ui_language(const std::optional<std::string>& snow_dev_profile,
                 const std::optional<std::string>& snow_lang, std::uint16_t ui_language_id);

}  // namespace nivora
