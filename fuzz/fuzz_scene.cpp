// The wallpaper's scene description is our own embedded text, but its reader must
// give a defined scene for any text: every value finite, each random draw within its
// range, the foreground lamps exactly those inside the cottage, and never more
// entries than lines.
#include <algorithm>
#include <cmath>

#include "support.h"
#include "wallpaper/scene_text.h"

using namespace nivora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    XorShift64 rng(12345);
    const SceneDescription scene = parse_scene_text(text, rng);
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    fuzz::check(scene.lights.size() + scene.stars.size() + scene.chimneys.size() <= lines,
                "more entries than lines");
    for (const SceneStar& s : scene.stars) {
        fuzz::check(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.b),
                    "a star off the map");
        fuzz::check(s.phase >= 0.0f && s.phase < 6.28f, "star phase out of range");
    }
    for (const SceneLight& l : scene.lights) {
        fuzz::check(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.size),
                    "a light off the map");
        fuzz::check(l.rate >= 0.5f && l.rate < 1.6f, "light rate out of range");
        fuzz::check(l.phase >= 0.0f && l.phase < 6.28f, "light phase out of range");
        fuzz::check(l.foreground == is_near_light(l.x, l.y), "foreground rule");
    }
    for (const PointF& c : scene.chimneys)
        fuzz::check(std::isfinite(c.x) && std::isfinite(c.y), "a chimney off the map");
    return 0;
}
