#pragma once
// The scenes every backend must draw alike. Each one draws a fixed, seeded picture on
// any Canvas through the same public functions the program uses: the canvas on its own
// (each primitive, each blend, each effect kind, sprite batches, text) and the
// painters' pictures (snow, frost, fireworks, the menu panel, the live wallpaper). The
// Windows self-test draws them on Direct2D and on the software canvas and holds the two
// against each other with each scene's tolerance; native tests draw them in software.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "base/result.h"
#include "render/canvas.h"
#include "scenes/picture_compare.h"

namespace nivora {

// What a picture relies on beyond the canvas's plain drawing. A Direct2D that lacks one
// of these (Wine's, say) draws the picture otherwise, so the scene cannot be held
// against the software renderer there; the self-test probes each one.
enum class Facility : std::uint8_t {
    Antialiasing,     // antialiased edges
    PrimitiveBlends,  // add, min and copy for primitives
    CompositeModes,   // plus and copy for images
    TintedSprites,    // sprite colours other than white
    RadialGradients,  // radial gradient brushes
};
inline constexpr std::size_t kFacilityCount = 5;

struct SceneNeeds {
    std::uint8_t bits = 0;
    constexpr bool has(Facility f) const { return (bits >> static_cast<unsigned>(f)) & 1u; }
};

constexpr SceneNeeds needs(std::initializer_list<Facility> facilities) {
    SceneNeeds n;
    for (Facility f : facilities)
        n.bits = static_cast<std::uint8_t>(n.bits | (1u << static_cast<unsigned>(f)));
    return n;
}

// "antialiased edges", "primitive blends", …: the facility in a few words.
std::string_view facility_name(Facility f);

struct Scene {
    std::string_view name;  // lower case, digits and '-': also a file name
    SizeU size;             // of the target the scene is drawn into
    SceneTolerance tolerance;
    SceneNeeds needs;
    // Draws the whole picture into the canvas's current target (of `size`), from
    // begin_draw to end_draw, clearing it first; the target is left as it was found.
    // Resources it makes are its own and dropped before it returns.
    Result<void> (*draw)(Canvas& canvas) = nullptr;
};

// Every scene, in a fixed order.
std::span<const Scene> scene_list();

// The canvas-level scenes and the painters' scenes (the two halves of the list).
std::span<const Scene> canvas_scenes();
std::span<const Scene> painter_scenes();

}  // namespace nivora
