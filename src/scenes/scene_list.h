#pragma once
// The scenes every backend must draw alike. Each one draws a fixed, seeded picture on
// any Canvas through the same public functions the program uses: the canvas on its own
// (each primitive, each blend, each effect kind, sprite batches, text) and the
// painters' pictures (snow, frost, fireworks, the menu panel, the live wallpaper). The
// Windows self-test draws them on Direct2D and on the software canvas and holds the two
// against each other with each scene's tolerance; native tests draw them in software.
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "render/canvas.h"
#include "scenes/picture_compare.h"

namespace nivora {

// What a picture relies on beyond the canvas's plain drawing: a backend that lacks
// one of these draws it otherwise, so the scene cannot be held against it there.
struct SceneNeeds {
    bool antialiasing = false;      // antialiased edges
    bool primitive_blends = false;  // add, min or copy for primitives
};

inline constexpr SceneNeeds kPlain{};
inline constexpr SceneNeeds kEdges{true, false};
inline constexpr SceneNeeds kBlends{false, true};
inline constexpr SceneNeeds kEdgesAndBlends{true, true};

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
