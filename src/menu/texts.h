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
inline constexpr TextPair kHeader{"Nivora", "Nivora"};
inline constexpr TextPair kAboutTitle{"О программе", "About"};
inline constexpr TextPair kFrostAfter{"Иней через", "Frost after"};
inline constexpr TextPair kBack{"Назад", "Back"};
inline constexpr TextPair kSnow{"Снег", "Snow"};
inline constexpr TextPair kSnowOn{"идёт", "falling"};
inline constexpr TextPair kFrost{"Иней", "Frost"};
inline constexpr TextPair kFrostOnPrefix{"через", "after"};
inline constexpr TextPair kWallpaper{"Живые обои", "Live wallpaper"};
inline constexpr TextPair kWallpaperOn{"включены", "on"};
// The wallpaper is on, but another program draws the desktop (a file manager's icons),
// which the wallpaper would cover.
inline constexpr TextPair kWallpaperOtherDesktop{"мешают значки", "icons in the way"};
inline constexpr TextPair kTileOff{"выкл.", "off"};
inline constexpr TextPair kFireworks{"Салют", "Fireworks"};
inline constexpr TextPair kFireworksLaunch{"запустить", "launch"};
inline constexpr TextPair kDensityCaption{"Плотность снега", "Snow density"};
inline constexpr TextPair kDensityLevels[3] = {
    {"Лёгкий", "Light"}, {"Средний", "Medium"}, {"Сильный", "Heavy"}};
inline constexpr TextPair kFreezeNow{"Заморозить сейчас", "Freeze now"};
inline constexpr TextPair kClearDrifts{"Убрать сугробы", "Clear snowdrifts"};
inline constexpr TextPair kOverWindows{"Поверх окон", "Over windows"};
inline constexpr TextPair kScreenshots{"Видно на скриншотах", "Show in screenshots"};
inline constexpr TextPair kAutostart{"Запуск с Windows", "Start with Windows"};
inline constexpr TextPair kAutostartAtLogin{"Запуск при входе", "Start at login"};
inline constexpr TextPair kUnavailable{"недоступно", "unavailable"};
inline constexpr TextPair kQuit{"Выйти", "Quit"};
// The name a screen reader gives the fireworks tile's sound button, which shows a
// loudspeaker and no text.
inline constexpr TextPair kFireworksSound{"Звук салюта", "Fireworks sound"};
inline constexpr TextPair kAboutButton{"О Nivora", "About"};
inline constexpr TextPair kSupport{"Поддержка", "Support"};
inline constexpr TextPair kMinutesUnit{"мин", "min"};
inline constexpr TextPair kAboutDescription{"Снег и зимняя атмосфера для Windows",
                                            "Snow and winter atmosphere for Windows"};
inline constexpr TextPair kAboutDescriptionLinux{"Снег и зимняя атмосфера для Linux",
                                                 "Snow and winter atmosphere for Linux"};
inline constexpr TextPair kWebsite{"Сайт", "Website"};
// The news channel row exists on the Russian About page only.
inline constexpr std::string_view kTelegramChannelRu = "Канал в Telegram";
inline constexpr std::string_view kTelegramValueRu = "новости";
inline constexpr TextPair kCheckUpdates{"Проверить обновления", "Check for updates"};
inline constexpr TextPair kUpdateChecking{"проверяю…", "checking…"};
inline constexpr TextPair kUpdateUpToDate{"последняя версия", "up to date"};
inline constexpr TextPair kUpdateNoConnection{"нет связи", "no connection"};
inline constexpr TextPair kUpdateToVersion{"Обновить до версии", "Update to version"};
inline constexpr TextPair kSendReport{"Отправить отчёт о проблеме", "Send a problem report"};
inline constexpr TextPair kReportSending{"отправляю…", "sending…"};
inline constexpr TextPair kReportNoConnection{"нет связи", "no connection"};

// Notifications and greetings.
inline constexpr TextPair kFirstRunTitle{"Снег идёт ❄", "Snow is falling ❄"};
inline constexpr TextPair kFirstRunText{"Настройки — в значке Nivora у часов.",
                                        "Open settings from the Nivora icon by the clock."};
inline constexpr TextPair kGreeting{"С Новым годом!", "Happy New Year!"};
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
