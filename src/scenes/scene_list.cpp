/*
 * Names each Facility for reports and joins the canvas scenes and the painters' scenes into one
 * list, canvas scenes first.
 */
#include "scenes/scene_list.h"

#include <vector>

namespace nivora {

std::string_view facility_name(Facility f) {
    switch (f) {
        case Facility::Antialiasing:
            return "antialiased edges";
        case Facility::PrimitiveBlends:
            return "primitive blends";
        case Facility::CompositeModes:
            return "composite modes";
        case Facility::TintedSprites:
            return "tinted sprites";
        case Facility::RadialGradients:
            return "radial gradients";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::span<const Scene> scene_list() {
    // Built once on the first call. The span returned points into this static vector, so it stays
    // valid for the program's life.
    static const std::vector<Scene> all = [] {
        std::vector<Scene> v(canvas_scenes().begin(), canvas_scenes().end());
        v.insert(v.end(), painter_scenes().begin(), painter_scenes().end());
        return v;
    }();
    return all;
}

}  // namespace nivora
