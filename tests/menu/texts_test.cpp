/*
 * Checks the menu texts: whether ui_language picks English from the development flag, the
 * SNOW_LANG value and the Windows language id, the strings composed from numbers and versions, and
 * the UTF-8 bytes of special characters.
 */
#include "menu/texts.h"

#include <gtest/gtest.h>

namespace nivora {
namespace {

TEST(UiLanguage, ChoiceRule) {
    using O = std::optional<std::string>;
    constexpr std::uint16_t kRussian = 0x0419, kUkrainian = 0x0422, kBelarusian = 0x0423,
                            kGerman = 0x0407, kEnglish = 0x0409;
    // With dev unset, lang is ignored and only Russian Windows ids give Russian; once dev is set,
    // even to "", lang decides. The match is case-sensitive ("RU" gives English), and an unset
    // lang falls back to the id.
    struct Case {
        O dev, lang;
        std::uint16_t windows;
        bool english;
    } cases[] = {
        {{}, {}, kRussian, false},
        {{}, {}, 0x0819, false},  // Russian (Moldova): any Russian locale
        {{}, {}, kUkrainian, true},
        {{}, {}, kBelarusian, true},
        {{}, {}, kGerman, true},
        {{}, O("en"), kRussian, false},  // SNOW_LANG means nothing outside development
        {O(""), O("en"), kRussian, true},
        {O("1"), O("ru"), kEnglish, false},
        {O("1"), O("RU"), kEnglish, true},
        {O("1"), O("ru-RU"), kRussian, false},
        {O("1"), {}, kRussian, false},
    };
    // The message prints unset optionals as "<unset>" so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(ui_language(c.dev, c.lang, c.windows), c.english)
            << c.dev.value_or("<unset>") << " " << c.lang.value_or("<unset>") << " " << c.windows;
}

TEST(Texts, ComposedTexts) {
    EXPECT_EQ(minutes_value(5, true), "5 min");
    EXPECT_EQ(minutes_value(60, false), "60 мин");
    EXPECT_EQ(frost_subtitle(10, true), "after 10 min");
    EXPECT_EQ(frost_subtitle(1, false), "через 1 мин");
    EXPECT_EQ(update_row("1.0.5", true), "Update to version 1.0.5");
    EXPECT_EQ(update_row("1.0.5", false), "Обновить до версии 1.0.5");
    EXPECT_EQ(about_card_title(), "Nivora 1.0.4");
}

TEST(Texts, SpecialCharactersAreSingleCodePoints) {
    // U+2026 ellipsis, U+2744 snowflake, U+2014 em dash, in UTF-8.
    EXPECT_TRUE(texts::kUpdateChecking.en.ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(texts::kReportSending.ru.ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(texts::kFirstRunTitle.en.ends_with(" \xE2\x9D\x84"));
    EXPECT_NE(texts::kFirstRunText.ru.find(" \xE2\x80\x94 "), std::string_view::npos);
    // pick(true) returns the English text, as the en/ru pairs above suggest.
    EXPECT_EQ(texts::kDensityLevels[2].pick(true), "Heavy");
}

}  // namespace
}  // namespace nivora
