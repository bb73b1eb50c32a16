#pragma once
// Access to files compiled in with nivora_embed (cmake/embed.cmake). Declare the asset
// once at namespace scope with NIVORA_EMBEDDED_DECLARE(name), then take its bytes with
// NIVORA_EMBEDDED_SPAN(name).
#include <cstdint>
#include <span>

#define NIVORA_EMBEDDED_DECLARE(name)                               \
    extern "C" const std::uint8_t nivora_embedded_##name##_begin[]; \
    extern "C" const std::uint8_t nivora_embedded_##name##_end[]

#define NIVORA_EMBEDDED_SPAN(name)      \
    std::span<const std::uint8_t>(      \
        nivora_embedded_##name##_begin, \
        static_cast<std::size_t>(nivora_embedded_##name##_end - nivora_embedded_##name##_begin))
