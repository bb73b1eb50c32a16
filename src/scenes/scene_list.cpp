#include "scenes/scene_list.h"

#include <vector>

namespace nivora {

std::span<const Scene> scene_list() {
    static const std::vector<Scene> all = [] {
        std::vector<Scene> v(canvas_scenes().begin(), canvas_scenes().end());
        v.insert(v.end(), painter_scenes().begin(), painter_scenes().end());
        return v;
    }();
    return all;
}

}  // namespace nivora
