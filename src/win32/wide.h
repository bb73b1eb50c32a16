#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 boundary.
#include <string>
#include <string_view>

#include "base/text.h"

namespace nivora {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring widen(std::string_view utf8) {
    const std::u16string s = utf8_to_utf16(utf8);
    return std::wstring(s.begin(), s.end());
}

inline std::string narrow(std::wstring_view utf16) {
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

}  // namespace nivora
