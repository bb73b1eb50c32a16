#pragma once
// --paths: which named drawing paths of the software canvas (render/software/README.md)
// a command's drawing took, printed after it has drawn.
#include <string_view>
#include <vector>

#include "render/canvas.h"
#include "render/software/draw_paths.h"

namespace nivora::preview {

// The tally of `canvas`: a software canvas's own, or that of the canvas a forwarding
// canvas hands its calls to, however deep; null when there is no software canvas.
const software::DrawPathTally* draw_paths_of(const Canvas& canvas);

// The paths taken by the canvases of one command, added up when --paths is given.
struct PathReport {
    bool wanted = false;
    software::DrawPathTally total;

    explicit PathReport(const std::vector<std::string_view>& args);
    // Adds the draws `canvas` has counted so far; nothing unless wanted.
    void add(const Canvas& canvas);
    // On stdout, one line "path NAME COUNT" for each path taken at least once, in the
    // order of DrawPath; nothing unless wanted.
    void print() const;
};

}  // namespace nivora::preview
