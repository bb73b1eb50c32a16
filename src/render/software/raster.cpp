/*
 * Turns shapes into per-pixel coverage spans and builds the polygons those shapes are made of. A
 * Rasterizer collects edges between reset and sweep. sweep takes the edges' bounds cut by the clip
 * as its pixel area and moves each edge into that area's coordinates. It then trims each edge to
 * the area's rows and columns and has accumulate add its signed area to a per-row buffer. The
 * running sum of that buffer is the coverage handed to the SpanSink row by row. flatten_path,
 * ellipse_outline, rounded_rect_outline and stroke_polyline build the outlines it fills, with
 * arc_steps keeping chords within the tolerance.
 */
#include "render/software/raster.h"

#include <algorithm>
#include <cmath>

#include "base/pi.h"

namespace nivora::software {

void Rasterizer::reset(RectI clip) {
    clip_ = clip;
    edges_.clear();
    // Bounds start inverted so the first accepted edge sets them; with no edge added, sweep
    // returns before reading them.
    min_x_ = min_y_ = 1e30f;
    max_x_ = max_y_ = -1e30f;
}

void Rasterizer::add_edge(PointF a, PointF b) {
    // A NaN or infinite coordinate drops the whole edge, so it neither adds area nor stretches the
    // bounds.
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)))
        return;
    if (a.y == b.y) return;  // horizontal edges add no area
    edges_.push_back({a.x, a.y, b.x, b.y});
    min_x_ = std::min({min_x_, a.x, b.x});
    max_x_ = std::max({max_x_, a.x, b.x});
    min_y_ = std::min({min_y_, a.y, b.y});
    max_y_ = std::max({max_y_, a.y, b.y});
}

void Rasterizer::add_polygon(const Polygon& polygon) {
    const std::size_t n = polygon.size();
    // Fewer than three points enclose no area; the modulo adds the closing edge from the last
    // point back to the first.
    if (n < 3) return;
    for (std::size_t i = 0; i < n; ++i) add_edge(polygon[i], polygon[(i + 1) % n]);
}

// Adds one edge (in buffer coordinates, y already inside [0, height]) to the buffer.
// Pieces left of the area keep their winding by sliding onto its left edge; pieces to
// the right cannot affect any pixel of the area and collapse onto its right edge.
void Rasterizer::add_clipped(float x0, float y0, float x1, float y1) {
    const float w = static_cast<float>(area_.width());
    auto emit = [&](float ax, float ay, float bx, float by) {
        accumulate(std::clamp(ax, 0.0f, w), ay, std::clamp(bx, 0.0f, w), by);
    };
    // Split at x = 0 and x = w so that clamping keeps every piece straight.
    float xs[2] = {0.0f, w};
    float px = x0, py = y0;
    float ts[2];
    int nt = 0;
    // Collects the parameters where the edge strictly crosses x = 0 or x = w; merely touching a
    // boundary needs no cut. Example with w = 10 and x from −5 to 15: t = 0.25 and 0.75 give the
    // pieces −5→0 (clamped to a vertical run at 0), 0→10, and 10→15 (a vertical run at 10).
    for (float cut : xs) {
        if ((x0 < cut && x1 > cut) || (x0 > cut && x1 < cut)) ts[nt++] = (cut - x0) / (x1 - x0);
    }
    // Cuts are found in x order, so an edge running leftward meets x = w first: x from 15 to −5
    // gives 0.75 then 0.25, which must be swapped.
    if (nt == 2 && ts[0] > ts[1]) std::swap(ts[0], ts[1]);
    for (int i = 0; i < nt; ++i) {
        const float qx = x0 + (x1 - x0) * ts[i];
        const float qy = y0 + (y1 - y0) * ts[i];
        emit(px, py, qx, qy);
        px = qx;
        py = qy;
    }
    emit(px, py, x1, y1);
}

// Adds the signed area one edge piece contributes to each row it crosses, in cells chosen so that
// the row's running sum at each pixel is the pixel's area right of the piece. Downward pieces (y
// growing) count +1 and upward ones −1, so a closed outline leaves its winding number in the
// pixels it encloses.
void Rasterizer::accumulate(float x0, float y0, float x1, float y1) {
    // A horizontal piece encloses no area; returning here also keeps the division below from being
    // by zero.
    if (y0 == y1) return;
    float dir = 1.0f;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0f;
    }
    const float dxdy = (x1 - x0) / (y1 - y0);
    float x = x0;
    const std::int32_t height = area_.height();
    // Only rows the piece overlaps are visited, clamped to the buffer: a piece ending at y = 3.0
    // stops before row 3, since ceil keeps 3.
    const std::int32_t ystart = std::max(0, static_cast<std::int32_t>(std::floor(y0)));
    const std::int32_t yend = std::min(height, static_cast<std::int32_t>(std::ceil(y1)));
    const float w = static_cast<float>(area_.width());
    for (std::int32_t y = ystart; y < yend; ++y) {
        float* row = accum_.data() + static_cast<std::size_t>(y) * stride_;
        const float ylo = std::max(static_cast<float>(y), y0);
        const float yhi = std::min(static_cast<float>(y + 1), y1);
        const float dy = yhi - ylo;
        // The clamp keeps float drift inside the buffer's columns, and the last row snaps to x1 so
        // rounding does not carry past the piece's end.
        float xnext = std::clamp(x + dxdy * dy, 0.0f, w);
        if (yhi == y1) xnext = x1;
        const float d = dy * dir;
        const float xa = std::min(x, xnext), xb = std::max(x, xnext);
        const float xa_floor = std::floor(xa);
        const std::int32_t xai = static_cast<std::int32_t>(xa_floor);
        const float xb_ceil = std::ceil(xb);
        const std::int32_t xbi = static_cast<std::int32_t>(xb_ceil);
        // Example: x from 2.2 to 2.6 with d = 1 gives xmf = 0.4, so cell 2 gets 0.6 and cell 3
        // gets 0.4, making the running sum 0.6 at pixel 2 and 1 from pixel 3 on.
        if (xbi <= xai + 1) {
            // The edge stays within one pixel column in this row: the trapezoid left
            // of it covers a share given by its mean x.
            const float xmf = 0.5f * (x + xnext) - xa_floor;
            row[xai] += d - d * xmf;
            row[xai + 1] += d * xmf;
        } else {
            // Here s is the share of dy gained per unit of x. A column crossed from side to side
            // therefore adds s. The first column holds the triangle 0.5·s·(1 − xaf)² right of the
            // edge, and the last column holds all but the triangle am left of it. Each cell stores
            // the difference between successive running sums.
            const float s = 1.0f / (xb - xa);
            const float xaf = xa - xa_floor;
            const float a0 = 0.5f * s * (1.0f - xaf) * (1.0f - xaf);
            const float xbf = xb - xb_ceil + 1.0f;
            const float am = 0.5f * s * xbf * xbf;
            row[xai] += d * a0;
            // With exactly two columns, the second cell takes whatever the two end triangles
            // leave.
            if (xbi == xai + 2) {
                row[xai + 1] += d * (1.0f - a0 - am);
            } else {
                // a1 is the coverage of column xai + 1, the share of dy reached at its centre, and
                // a2 that of column xbi − 2. Example: xa = 0.5, xb = 2.5, dy = 1 gives s = 0.5, a0
                // = am = 0.0625, a1 = a2 = 0.5 and cells 0.0625, 0.4375, 0.4375, 0.0625, whose
                // running sums 0.0625, 0.5, 0.9375, 1 are the covered shares.
                const float a1 = s * (1.5f - xaf);
                row[xai + 1] += d * (a1 - a0);
                for (std::int32_t xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += d * s;
                const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
                row[xbi - 1] += d * (1.0f - a2 - am);
            }
            // Brings the running sum to d; xbi can equal the width, a cell the spare stride
            // columns provide.
            row[xbi] += d * am;
        }
        x = xnext;
    }
}

void Rasterizer::sweep(FillMode mode, bool aliased, SpanSink& sink) {
    if (edges_.empty()) return;
    // Bounds are clamped to ±1e8 before the int conversion so far-off points stay in range.
    RectI bounds{static_cast<std::int32_t>(std::floor(std::max(min_x_, -1e8f))),
                 static_cast<std::int32_t>(std::floor(std::max(min_y_, -1e8f))),
                 static_cast<std::int32_t>(std::ceil(std::min(max_x_, 1e8f))),
                 static_cast<std::int32_t>(std::ceil(std::min(max_y_, 1e8f)))};
    // Everything left of the shape matters only through its winding, so the area
    // starts at the clip's left edge when the shape reaches further left.
    area_ = intersect(bounds, clip_);
    if (area_.empty()) return;
    // Two spare columns, because a piece lying on x = width writes cells width and width + 1.
    stride_ = area_.width() + 2;
    const std::size_t total = static_cast<std::size_t>(stride_) * area_.height();
    // The buffer only grows and is reused across sweeps, so just the part in use is zeroed.
    if (accum_.size() < total) accum_.resize(total);
    std::fill(accum_.begin(), accum_.begin() + static_cast<std::ptrdiff_t>(total), 0.0f);
    const float ox = static_cast<float>(area_.left), oy = static_cast<float>(area_.top);
    const float h = static_cast<float>(area_.height());
    for (const Edge& e : edges_) {
        float x0 = e.x0 - ox, y0 = e.y0 - oy, x1 = e.x1 - ox, y1 = e.y1 - oy;
        // Cut to the rows of the area.
        if ((y0 <= 0.0f && y1 <= 0.0f) || (y0 >= h && y1 >= h)) continue;
        // Replaces the endpoint on the far side of y = yc by the crossing point. The edge keeps
        // its direction and thus its sign. The second call sees the endpoints left by the first.
        auto cut = [&](float yc, bool keep_above) {
            const float t = (yc - y0) / (y1 - y0);
            const float xc = x0 + (x1 - x0) * t;
            if ((y0 < yc) == keep_above) {
                x1 = xc;
                y1 = yc;
            } else {
                x0 = xc;
                y0 = yc;
            }
        };
        // Only edges strictly crossing y = 0 or y = h are cut; an endpoint lying on the line needs
        // none.
        if ((y0 < 0.0f) != (y1 < 0.0f)) cut(0.0f, false);
        if ((y0 > h) != (y1 > h)) cut(h, true);
        // Columns are left to add_clipped, which keeps the winding of parts lying left of the
        // area.
        add_clipped(x0, y0, x1, y1);
    }
    const std::int32_t w = area_.width();
    coverage_.resize(static_cast<std::size_t>(w));
    for (std::int32_t y = 0; y < area_.height(); ++y) {
        float* row = accum_.data() + static_cast<std::size_t>(y) * stride_;
        float sum = 0.0f;
        std::int32_t first = -1, last = -1;
        for (std::int32_t x = 0; x < w; ++x) {
            // The running sum is the signed winding coverage at x. Non-zero takes its magnitude
            // capped at 1. Alternate folds it with period 2, so 1.3 gives 0.7 and 2 gives 0, with
            // even windings outside.
            sum += row[x];
            float c = std::fabs(sum);
            if (mode == FillMode::Alternate) {
                c = std::fmod(c, 2.0f);
                if (c > 1.0f) c = 2.0f - c;
            } else if (c > 1.0f) {
                c = 1.0f;
            }
            // Float residue below 1e-4 counts as uncovered, so it does not widen the span.
            if (c < 1e-4f) c = 0.0f;
            if (aliased) c = c >= 0.5f ? 1.0f : 0.0f;
            coverage_[static_cast<std::size_t>(x)] = c;
            if (c > 0.0f) {
                if (first < 0) first = x;
                last = x;
            }
        }
        // One span per row from the first to the last covered pixel; uncovered pixels between them
        // are passed with coverage 0.
        if (first >= 0)
            sink.span(area_.top + y, area_.left + first, last - first + 1,
                      coverage_.data() + first);
    }
}

// ---- outlines ------------------------------------------------------------------------

float max_scale(const Matrix3x2& m) {
    // Largest singular value of the linear part.
    const float a = m.m11, b = m.m12, c = m.m21, d = m.m22;
    // s1 is σ1² + σ2² and det² is σ1²·σ2², so σ1² = (s1 + √(s1² − 4·det²))/2; the max with zero
    // absorbs rounding. Example: scaling by 2 and 3 gives s1 = 13, det = 6, disc = 5, and √9 = 3.
    const float s1 = a * a + b * b + c * c + d * d;
    const float det = a * d - b * c;
    const float disc = std::sqrt(std::max(s1 * s1 - 4.0f * det * det, 0.0f));
    return std::sqrt(std::max((s1 + disc) * 0.5f, 0.0f));
}

std::vector<Polyline> flatten_path(const PathData& path, float tolerance) {
    std::vector<Polyline> out;
    // cur is the figure being built and last the current point; cur is taken only after the
    // push_back that can move the figures. Line and curve commands outside a figure are ignored.
    Polyline* cur = nullptr;
    PointF last{};
    for (const PathCommand& c : path.commands) {
        switch (c.verb) {
            case PathVerb::Begin:
                // A zero flag marks the figure filled; it stays open until its End says otherwise.
                out.push_back(Polyline{{c.p0}, false, c.flag == 0});
                cur = &out.back();
                last = c.p0;
                break;
            case PathVerb::Line:
                if (!cur) break;
                cur->points.push_back(c.p0);
                last = c.p0;
                break;
            case PathVerb::Quadratic: {
                if (!cur) break;
                const PointF p0 = last, p1 = c.p0, p2 = c.p1;
                const float ddx = p0.x - 2.0f * p1.x + p2.x, ddy = p0.y - 2.0f * p1.y + p2.y;
                const float dd = std::sqrt(ddx * ddx + ddy * ddy);
                // A chord over a parameter step h strays from the curve by at most
                // |p0 − 2p1 + p2|·h²/4.
                int n = static_cast<int>(std::ceil(std::sqrt(dd / (4.0f * tolerance))));
                // With h = 1/n the bound gives n = ⌈√(dd / (4·tolerance))⌉, so dd = 8 and
                // tolerance 0.02 give n = 10. The clamp keeps a straight curve (dd = 0) at one
                // segment and caps very small tolerances at 4096.
                n = std::clamp(n, 1, 4096);
                // The start point is already in the figure, so sampling starts at i = 1 and ends
                // exactly on p2.
                for (int i = 1; i <= n; ++i) {
                    const float t = static_cast<float>(i) / static_cast<float>(n);
                    const float u = 1.0f - t;
                    cur->points.push_back({u * u * p0.x + 2.0f * u * t * p1.x + t * t * p2.x,
                                           u * u * p0.y + 2.0f * u * t * p1.y + t * t * p2.y});
                }
                last = p2;
                break;
            }
            case PathVerb::End:
                if (cur) cur->closed = c.flag == static_cast<std::uint8_t>(FigureEnd::Closed);
                // Commands after End and before the next Begin are dropped.
                cur = nullptr;
                break;
        }
    }
    return out;
}

namespace {

// Number of segments for an arc of `radius` over `angle` radians within `tolerance`.
int arc_steps(float radius, float angle, float tolerance) {
    // Within the tolerance any chord is close enough, so only quarter turns are kept.
    if (radius <= tolerance) return std::max(1, static_cast<int>(std::ceil(angle / (kPi / 2))));
    // A chord over angle θ strays from the arc by r·(1 − cos(θ/2)); equating that to the tolerance
    // gives the step. Example: r = 10 and tolerance 0.02 give a step near 0.1265, so a full turn
    // takes 50 segments.
    const float step = 2.0f * std::acos(1.0f - tolerance / radius);
    return std::clamp(static_cast<int>(std::ceil(angle / step)), 1, 4096);
}

// Radius factor that gives a regular n-gon the area of its circle.
float area_factor(int n) {
    // A regular n-gon of circumradius R has area (n/2)·R²·sin(2π/n); scaling R by √(a / sin a), a
    // = 2π/n, makes it πR². Example: n = 8 gives about 1.054.
    const float a = kTwoPi / static_cast<float>(n);
    return std::sqrt(a / std::sin(a));
}

}  // namespace

Polyline ellipse_outline(const Ellipse& e, float tolerance) {
    const float r = std::max(std::fabs(e.radius_x), std::fabs(e.radius_y));
    // Steps follow the larger radius, with eight vertices at least; area scales with both radii
    // alike, so k keeps the polygon's area equal to the ellipse's.
    const int n = std::max(8, arc_steps(r, kTwoPi, tolerance));
    const float k = area_factor(n);
    Polyline p;
    p.closed = true;
    p.points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float a = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        p.points.push_back(
            {e.center.x + k * e.radius_x * std::cos(a), e.center.y + k * e.radius_y * std::sin(a)});
    }
    return p;
}

Polyline rounded_rect_outline(const RoundedRect& rr, float tolerance) {
    const RectF& r = rr.rect;
    // Radii are capped at half of each side, so neighbouring corner arcs can at most meet.
    const float rx = std::clamp(std::fabs(rr.radius_x), 0.0f, std::fabs(r.width()) * 0.5f);
    const float ry = std::clamp(std::fabs(rr.radius_y), 0.0f, std::fabs(r.height()) * 0.5f);
    Polyline p;
    p.closed = true;
    // A zero radius on either axis leaves the plain four corners.
    if (rx <= 0.0f || ry <= 0.0f) {
        p.points = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
        return p;
    }
    // At least two steps per quarter so each corner keeps an interior point; k is taken for the
    // 4n-gon the four corners form together.
    const int n = std::max(2, arc_steps(std::max(rx, ry), kPi / 2, tolerance));
    const float k = area_factor(4 * n);
    // Corner centres run top-right, bottom-right, bottom-left, top-left. Corner c's arc starts at
    // −π/2 + c·π/2, so the top-right arc begins on the top edge.
    const PointF centers[4] = {{r.right - rx, r.top + ry},
                               {r.right - rx, r.bottom - ry},
                               {r.left + rx, r.bottom - ry},
                               {r.left + rx, r.top + ry}};
    for (int c = 0; c < 4; ++c) {
        const float start = -kPi / 2 + static_cast<float>(c) * kPi / 2;
        for (int i = 0; i <= n; ++i) {
            const float a = start + (kPi / 2) * static_cast<float>(i) / static_cast<float>(n);
            // Arc ends stay unscaled on the straight sides so sides and arcs meet exactly; only
            // interior points are pushed out by k.
            const float kk = (i == 0 || i == n) ? 1.0f : k;
            p.points.push_back(
                {centers[c].x + kk * rx * std::cos(a), centers[c].y + kk * ry * std::sin(a)});
        }
    }
    return p;
}

namespace {

// Appends stroke outline points to *out: joins at vertices and caps at ends, all offset by the
// half width hw. stroke_polyline points out at each new polygon before calling any method.
struct StrokeBuilder {
    const StrokeParams& params;
    float tolerance;
    float hw;
    Polygon* out;

    void arc(PointF c, PointF from, float sweep) {
        // Appends the points after `from` on the arc around c through `sweep` radians.
        const float a0 = std::atan2(from.y - c.y, from.x - c.x);
        // n segments leave n − 1 interior points; the caller appends the end point itself.
        const int n = arc_steps(hw, std::fabs(sweep), tolerance);
        for (int i = 1; i < n; ++i) {
            const float a = a0 + sweep * static_cast<float>(i) / static_cast<float>(n);
            out->push_back({c.x + hw * std::cos(a), c.y + hw * std::sin(a)});
        }
    }

    // Join at v between segments with unit directions d0 → d1, on the side given by
    // the offsets n0 and n1 (already scaled by the half width, pointing to this side).
    void join(PointF v, PointF d0, PointF d1, PointF n0, PointF n1) {
        // a and b are the offset points of the incoming and outgoing segments at v. side tells
        // which normal n0 is, and the turn's sign then tells whether this is the outer side, where
        // a gap opens for the join style to fill.
        const PointF a{v.x + n0.x, v.y + n0.y}, b{v.x + n1.x, v.y + n1.y};
        const float cross = d0.x * d1.y - d0.y * d1.x;
        const float side = n0.x * (-d0.y) + n0.y * d0.x;  // > 0: n0 is the left normal
        const bool outer = (side > 0.0f) ? cross < 0.0f : cross > 0.0f;
        const float dot = d0.x * d1.x + d0.y * d1.y;
        // Straight continuation: a and b coincide, so one point suffices.
        if (std::fabs(cross) < 1e-6f && dot > 0.0f) {
            out->push_back(a);
            return;
        }
        if (!outer) {
            // The inner side goes through the vertex; the overlap is filled anyway.
            out->push_back(a);
            out->push_back(v);
            out->push_back(b);
            return;
        }
        out->push_back(a);
        switch (params.join) {
            case 2: {  // round
                // The arc turns from n0 to n1 the short way, the angle difference being wrapped
                // into [−π, π].
                float sweep = std::atan2(n1.y, n1.x) - std::atan2(n0.y, n0.x);
                while (sweep > kPi) sweep -= kTwoPi;
                while (sweep < -kPi) sweep += kTwoPi;
                arc(v, a, sweep);
                break;
            }
            case 0: {  // miter, cut back to a bevel beyond the limit
                // cos_half is cos(θ/2) for the angle θ between d0 and d1, from (1 + cos θ)/2 =
                // cos²(θ/2). The tip lies hw / cos_half from v along the bisector n0 + n1.
                // Example: a right-angle turn gives cos_half ≈ 0.707, a tip about 1.414·hw out,
                // within the default limit of 10. Past the limit only b follows, a bevel.
                const float cos_half = std::sqrt(std::max((1.0f + dot) * 0.5f, 0.0f));
                if (cos_half > 1e-6f && 1.0f / cos_half <= params.miter_limit) {
                    float mx = n0.x + n1.x, my = n0.y + n1.y;
                    const float len = std::sqrt(mx * mx + my * my);
                    if (len > 0.0f) {
                        const float m = hw / cos_half / len;
                        out->push_back({v.x + mx * m, v.y + my * m});
                    }
                }
                break;
            }
            // Any other join value goes straight from a to b.
            default:
                break;
        }
        out->push_back(b);
    }

    // Cap at p whose outward direction is d; goes from p + n to p − n.
    void cap(std::uint8_t style, PointF p, PointF d, PointF n) {
        out->push_back({p.x + n.x, p.y + n.y});
        // Style 1 pushes the end out by hw along d; style 2 traces a half circle from +n through p
        // + d·hw to −n; any other value joins p + n straight to p − n.
        if (style == 1) {
            out->push_back({p.x + n.x + d.x * hw, p.y + n.y + d.y * hw});
            out->push_back({p.x - n.x + d.x * hw, p.y - n.y + d.y * hw});
        } else if (style == 2) {
            // At least two steps, so the round end keeps an interior point.
            const int m = std::max(2, arc_steps(hw, kPi, tolerance));
            for (int i = 1; i < m; ++i) {
                const float t = kPi * static_cast<float>(i) / static_cast<float>(m);
                const float c = std::cos(t), s = std::sin(t);
                out->push_back({p.x + n.x * c + d.x * hw * s, p.y + n.y * c + d.y * hw * s});
            }
        }
        out->push_back({p.x - n.x, p.y - n.y});
    }
};

}  // namespace

// Builds outline polygons with a StrokeBuilder. An open line gives one polygon out along the left
// offset, around the end cap, back along the right offset and around the start cap. A closed line
// gives two loops.
void stroke_polyline(const Polyline& line, const StrokeParams& params, float tolerance,
                     std::vector<Polygon>& out) {
    const float hw = std::fabs(params.width) * 0.5f;
    // The negated test also rejects a NaN width.
    if (!(hw > 0.0f) || line.points.empty()) return;
    // Drop repeated points; they have no direction.
    std::vector<PointF> pts;
    pts.reserve(line.points.size());
    for (PointF p : line.points) {
        if (!pts.empty() && std::fabs(p.x - pts.back().x) < 1e-6f &&
            std::fabs(p.y - pts.back().y) < 1e-6f)
            continue;
        pts.push_back(p);
    }
    bool closed = line.closed;
    // A closed figure whose last point repeats the first drops it, so the closing segment is not
    // zero length; under three points no loop is left to close.
    if (closed && pts.size() > 2 && std::fabs(pts.front().x - pts.back().x) < 1e-6f &&
        std::fabs(pts.front().y - pts.back().y) < 1e-6f)
        pts.pop_back();
    if (pts.size() < 3) closed = false;

    StrokeBuilder sb{params, tolerance, hw, nullptr};
    if (pts.size() == 1) {
        // A zero-length line still shows its caps, facing along x.
        out.emplace_back();
        sb.out = &out.back();
        const PointF p = pts[0];
        // Style 0 puts out only p + n and p − n, which enclose nothing here, so the empty polygon
        // is removed again.
        if (params.start_cap == 0 && params.end_cap == 0) {
            out.pop_back();
            return;
        }
        // End cap from p + (0, hw) to p − (0, hw) facing +x, then start cap back facing −x,
        // closing the loop.
        sb.cap(params.end_cap, p, {1, 0}, {0, hw});
        sb.cap(params.start_cap, p, {-1, 0}, {0, -hw});
        return;
    }
    const std::size_t n = pts.size();
    const std::size_t segs = closed ? n : n - 1;
    std::vector<PointF> dir(segs), nrm(segs);
    for (std::size_t i = 0; i < segs; ++i) {
        const PointF a = pts[i], b = pts[(i + 1) % n];
        const float dx = b.x - a.x, dy = b.y - a.y;
        // Consecutive points differ after de-duplication, so len is not zero; nrm is the left
        // normal scaled to hw.
        const float len = std::sqrt(dx * dx + dy * dy);
        dir[i] = {dx / len, dy / len};
        nrm[i] = {-dir[i].y * hw, dir[i].x * hw};
    }
    auto neg = [](PointF p) { return PointF{-p.x, -p.y}; };
    if (!closed) {
        out.emplace_back();
        sb.out = &out.back();
        Polygon& poly = out.back();
        poly.push_back({pts[0].x + nrm[0].x, pts[0].y + nrm[0].y});
        // Left side forward: the start point, then a join at each interior vertex.
        for (std::size_t i = 1; i + 1 < n; ++i)
            sb.join(pts[i], dir[i - 1], dir[i], nrm[i - 1], nrm[i]);
        sb.cap(params.end_cap, pts[n - 1], dir[segs - 1], nrm[segs - 1]);
        // Right side backward: negating directions and normals gives the same join seen from the
        // other way. For n = 2 the start n − 2 is 0 and the body does not run.
        for (std::size_t i = n - 2; i >= 1; --i) {
            sb.join(pts[i], neg(dir[i]), neg(dir[i - 1]), neg(nrm[i]), neg(nrm[i - 1]));
            if (i == 1) break;
        }
        // The start cap ends at pts[0] + nrm[0], the polygon's first point, closing the outline.
        sb.cap(params.start_cap, pts[0], neg(dir[0]), neg(nrm[0]));
        return;
    }
    // Closed: the left side as one loop, the right side as another loop run backwards,
    // so the band between them has winding ±1 and the inside none.
    out.emplace_back();
    sb.out = &out.back();
    for (std::size_t i = 0; i < n; ++i) {
        // Each vertex joins its previous segment; for i = 0 that is the last one, segs − 1.
        const std::size_t prev = (i + segs - 1) % segs;
        sb.join(pts[i], dir[prev], dir[i], nrm[prev], nrm[i]);
    }
    out.emplace_back();
    sb.out = &out.back();
    for (std::size_t k = 0; k < n; ++k) {
        // i counts down from n − 1, so the right side runs backwards.
        const std::size_t i = n - 1 - k;
        const std::size_t prev = (i + segs - 1) % segs;
        sb.join(pts[i], neg(dir[i]), neg(dir[prev]), neg(nrm[i]), neg(nrm[prev]));
    }
}

}  // namespace nivora::software
