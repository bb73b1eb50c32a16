#pragma once
// The outline of a path geometry as plain data: figures of lines and quadratic
// Bézier segments, recorded in the order a Direct2D geometry sink receives them
// (BeginFigure, AddLine, AddQuadraticBezier, EndFigure). A painter records a PathData
// once and turns it into a PathGeometry of its canvas (Canvas::create_path_geometry),
// which it caches for as long as the outline stays the same.
#include <cstdint>
#include <vector>

#include "render/geometry.h"

namespace nivora {

// Alternate is even-odd; Winding is the non-zero rule.
enum class FillMode : std::uint8_t { Alternate, Winding };
enum class FigureBegin : std::uint8_t { Filled, Hollow };
enum class FigureEnd : std::uint8_t { Open, Closed };

enum class PathVerb : std::uint8_t { Begin, Line, Quadratic, End };

struct PathCommand {
    PathVerb verb = PathVerb::Line;
    // Begin: figure kind in `flag` (FigureBegin); End: FigureEnd in `flag`.
    std::uint8_t flag = 0;
    // Begin/Line: p0 is the point. Quadratic: p0 control, p1 end point.
    PointF p0, p1;
};

struct PathData {
    FillMode fill_mode = FillMode::Winding;
    std::vector<PathCommand> commands;

    void begin_figure(PointF start, FigureBegin kind = FigureBegin::Filled) {
        commands.push_back({PathVerb::Begin, static_cast<std::uint8_t>(kind), start, {}});
    }
    void add_line(PointF p) { commands.push_back({PathVerb::Line, 0, p, {}}); }
    void add_quadratic_bezier(PointF control, PointF end) {
        commands.push_back({PathVerb::Quadratic, 0, control, end});
    }
    void end_figure(FigureEnd end = FigureEnd::Closed) {
        commands.push_back({PathVerb::End, static_cast<std::uint8_t>(end), {}, {}});
    }
    void clear() { commands.clear(); }
};

}  // namespace nivora
