/*
 * Finds the draw-path tally behind a canvas and, when --paths is given, sums the tallies of a
 * command's canvases and prints the paths that were taken.
 */
#include "paths.h"

#include <cinttypes>
#include <cstdio>

#include "commands.h"
#include "render/forwarding_canvas.h"
#include "render/software/software_canvas.h"

namespace nivora::preview {

// Follows chains of forwarding canvases until a software canvas answers; any other canvas gives
// null, which add skips.
const software::DrawPathTally* draw_paths_of(const Canvas& canvas) {
    if (const software::DrawPathTally* own = software_draw_paths(canvas)) return own;
    if (const auto* f = dynamic_cast<const ForwardingCanvas*>(&canvas))
        return draw_paths_of(f->forwarded_to());
    return nullptr;
}

PathReport::PathReport(const std::vector<std::string_view>& args) : wanted(flag(args, "--paths")) {}

void PathReport::add(const Canvas& canvas) {
    if (!wanted) return;
    const software::DrawPathTally* t = draw_paths_of(canvas);
    if (!t) return;
    for (std::size_t p = 0; p < total.counts.size(); ++p) total.counts[p] += t->counts[p];
}

void PathReport::print() const {
    if (!wanted) return;
    for (std::size_t p = 0; p < total.counts.size(); ++p) {
        if (total.counts[p] == 0) continue;
        // The index turns back into a DrawPath to get its name; %.*s prints the string_view by
        // length, since it need not end in a null.
        const std::string_view name = software::draw_path_name(static_cast<software::DrawPath>(p));
        std::printf("path %.*s %" PRIu64 "\n", static_cast<int>(name.size()), name.data(),
                    total.counts[p]);
    }
}

}  // namespace nivora::preview
