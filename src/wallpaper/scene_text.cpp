/*
 * Turns the scene text into stars, lights and chimneys: each line is cut into its first four
 * space-separated words, the number words are read and scaled to photo pixels, and the first word
 * picks the list. Stars take one generator draw and lights three, in line order, so the same text
 * and generator state give the same phases and rates.
 */
#include "wallpaper/scene_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nivora {

namespace {

// No '\n' here, since lines are already split at it; a CR left before the LF counts as space and
// drops.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

float number(std::string_view word) {
    float v = 0.0f;
    const char* begin = word.data();
    const char* end = word.data() + word.size();
    if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
    auto [p, ec] = std::from_chars(begin, end, v);
    // A partial parse such as "0.5x" stops short of end, and a parsed inf or nan fails isfinite;
    // both give 0.
    if (ec != std::errc() || p != end || !std::isfinite(v)) return 0.0f;
    return v;
}

// A position on the photo; one too far out to be held in pixels counts as 0, like a
// word that does not parse.
float photo_position(std::string_view word, float photo_size) {
    const float v = number(word) * photo_size;
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

SceneDescription parse_scene_text(std::string_view text, XorShift64& rng) {
    SceneDescription out;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without LF takes the whole rest and empties the text, ending the loop.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        std::string_view words[4];
        std::size_t n = 0;
        std::size_t at = 0;
        while (n < 4) {
            while (at < line.size() && is_space(line[at])) ++at;
            if (at >= line.size()) break;
            std::size_t end = at;
            while (end < line.size() && !is_space(line[end])) ++end;
            words[n++] = line.substr(at, end - at);
            at = end;
        }
        // Skipped lines and unknown kinds take no draws, so they do not shift later phases.
        if (n < 4) continue;
        const float x = photo_position(words[1], kPhotoWidth);
        const float y = photo_position(words[2], kPhotoHeight);
        const float b = number(words[3]);
        if (words[0] == "star") {
            SceneStar s{x, y, b, 0.0f};
            s.phase = 6.28f * rng.unit();
            out.stars.push_back(s);
        } else if (words[0] == "light") {
            SceneLight l;
            l.x = x;
            l.y = y;
            l.rate = 0.5f + 1.1f * rng.unit();
            l.phase = 6.28f * rng.unit();
            // A b above 1 is capped: b = 3 gives 0.8 + 0.6 = 1.4, plus up to 0.3.
            l.size = 0.8f + 0.6f * std::min(b, 1.0f) + 0.3f * rng.unit();
            l.foreground = is_near_light(x, y);
            out.lights.push_back(l);
        } else if (words[0] == "chimney") {
            out.chimneys.push_back({x, y});
        }
    }
    return out;
}

}  // namespace nivora
