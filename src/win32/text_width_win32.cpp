#include "win32/text_width_win32.h"

#include <dwrite.h>

#include <string>

#include "win32/com_ptr.h"
#include "win32/wide.h"

namespace nivora {

namespace {

// The width of one line of `utf8` in `f`, as the canvas's DrawText would lay it out
// (the same family, weight, size and locale, no wrapping).
std::optional<float> measure(IDWriteFactory* dwrite, std::string_view utf8, const TextFormat& f) {
    const std::wstring family = widen(f.family);
    const std::wstring locale = f.locale.empty() ? std::wstring(L"en-us") : widen(f.locale);
    Com<IDWriteTextFormat> format;
    HRESULT hr = dwrite->CreateTextFormat(
        family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(f.weight),
        DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, f.size, locale.c_str(), format.put());
    if (FAILED(hr) || !format) return std::nullopt;
    format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    const std::wstring text = widen(utf8);
    Com<IDWriteTextLayout> layout;
    // Without wrapping any width lays the line out alike; the metrics give its own width.
    hr = dwrite->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format.get(),
                                  100000.0f, f.size * 4.0f, layout.put());
    if (FAILED(hr) || !layout) return std::nullopt;
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return std::nullopt;
    return metrics.widthIncludingTrailingWhitespace;
}

}  // namespace

TextWidth directwrite_text_width() {
    Com<IDWriteFactory> dwrite;
    const HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                           reinterpret_cast<IUnknown**>(dwrite.put()));
    if (FAILED(hr)) dwrite.reset();
    return [dwrite](std::string_view s, const TextFormat& f) -> std::optional<float> {
        if (!dwrite) return std::nullopt;
        return measure(dwrite.get(), s, f);
    };
}

}  // namespace nivora
