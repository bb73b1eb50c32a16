/*
 * Animates Santa's sleigh. It builds the sleigh's outline geometry once, schedules flights with a
 * countdown, and lays each flight along a spline through seven jittered photo-space points. Each
 * frame it moves along that path by arc length and draws the sleigh, four reindeer, the reins and
 * glowing sparkles. The SantaState given to santa_frame holds the countdown, the current flight
 * and the sparkles, and santa_frame also needs the shapes from make_sleigh_shapes. Size and speed
 * both follow santa_profile of the progress, so the figure grows over the first 60% of the path
 * and shrinks to nothing at its top end.
 */
#include "wallpaper/santa.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace nivora {

namespace {

// Photo y of the hill line. Below it (at larger y) the silhouette fades into the haze.
constexpr float kHillLine = 352.0f;

// Near the hill line the silhouette lightens into the haze and vanishes.
float haze(float y) {
    // This is 0 at or above the hill line and 1 from 42 px below it. At y = 373 the value is 0.5
    // before smoothstep.
    return smoothstep(clampf((y - kHillLine) / 42.0f, 0.0f, 1.0f));
}

Color silhouette_color(float d) {
    // The colour moves from a near-black blue at d = 0 towards a lighter grey-blue at d = 1 (red
    // goes from 0.025 to about 0.133). Alpha stays 1, because opacity is carried by the brush.
    return {0.025f + 0.8f * d * 0.135f, 0.03f + 0.8f * d * 0.21f, 0.06f + 0.8f * d * 0.31f, 1.0f};
}

float width(float f, float scale) {
    // Stroke widths never drop below 0.6: f = 2.4 at scale 0.1 gives 0.6, not 0.24.
    return std::max(f * scale, 0.6f);
}

// Leg angle a runs from straight down towards forward.
PointF leg_step(PointF from, float a) {
    // Steps one 7-unit leg bone. a = 0 points along +y, and a = π/2 points along +x, the way the
    // head faces.
    return {from.x + 7.0f * std::sin(a), from.y + 7.0f * std::cos(a)};
}

// Draws one reindeer in local units facing +x: body, head, antlers and tail, then two pairs of
// legs whose swing follows phase g. The caller's transform places and scales it.
void draw_reindeer(Canvas& c, const Brush& brush, float scale, float g) {
    const StrokeStyle round = StrokeStyle::round();
    c.fill_ellipse({{0, 0}, 13, 5.5f}, brush);
    c.fill_ellipse({{8, -1}, 6, 5}, brush);
    c.draw_line({9, -3}, {16, -12}, brush, width(4.5f, scale), round);
    c.fill_ellipse({{18, -13}, 4.2f, 3.0f}, brush);
    c.draw_line({19, -13}, {24, -11.5f}, brush, width(2.6f, scale), round);
    c.draw_line({16, -15}, {12.5f, -16.5f}, brush, width(1.5f, scale), round);
    c.draw_line({17, -15}, {15, -23}, brush, width(1.3f, scale), round);
    c.draw_line({15.8f, -19}, {19.5f, -24}, brush, width(1.1f, scale), round);
    c.draw_line({15.2f, -21.5f}, {11, -25}, brush, width(1.1f, scale), round);
    c.draw_line({-12, -2}, {-16, -5}, brush, width(2.4f, scale), round);
    for (int j = 0; j < 2; ++j) {
        // The second pair lags the first by half a radian and sits 1.5 units further back, so the
        // two pairs never coincide.
        const float G = g + 0.5f * static_cast<float>(j);
        const PointF front_hip{9.0f - 1.5f * j, 3.0f};
        const float a1 = 0.9f + 0.55f * std::sin(G);
        const PointF front_knee = leg_step(front_hip, a1);
        const float a2 = a1 + 0.5f * std::sin(G) - 1.3f;
        const PointF front_foot = leg_step(front_knee, a2);
        const PointF hind_hip{-9.0f - 1.5f * j, 3.0f};
        // The hind legs run 1.2 radians behind the front legs, so the legs move in a gallop rather
        // than all in step.
        const float G2 = G + 1.2f;
        const float b1 = 0.55f * std::sin(G2) - 0.9f;
        const PointF hind_knee = leg_step(hind_hip, b1);
        const float b2 = b1 - 0.4f * std::sin(G2) + 0.9f;
        const PointF hind_foot = leg_step(hind_knee, b2);
        c.draw_line(front_hip, front_knee, brush, width(2.4f, scale), round);
        c.draw_line(front_knee, front_foot, brush, width(1.8f, scale), round);
        c.draw_line(hind_hip, hind_knee, brush, width(2.4f, scale), round);
        c.draw_line(hind_knee, hind_foot, brush, width(1.8f, scale), round);
    }
}

}  // namespace

// Builds the body, runners and top outline in the same local units as the figures drawn around
// them. The first geometry that fails returns its error and no shapes.
Result<SleighShapes> make_sleigh_shapes(Canvas& canvas) {
    PathData body;
    body.begin_figure({-20, 5});
    body.add_line({-24, -9});
    body.add_quadratic_bezier({-25, -15}, {-19, -14});
    body.add_line({-15, -6});
    body.add_line({7, -6});
    body.add_quadratic_bezier({13, -11}, {18, -9});
    body.add_quadratic_bezier({18, 3}, {12, 5});
    body.end_figure(FigureEnd::Closed);
    PathData runners;
    runners.begin_figure({-27, 6}, FigureBegin::Hollow);
    runners.add_quadratic_bezier({-27, 10}, {-22, 10});
    runners.add_line({17, 10});
    runners.add_quadratic_bezier({25, 10}, {25, 3});
    runners.add_quadratic_bezier({25, -1}, {21, 0});
    runners.end_figure(FigureEnd::Open);
    PathData top;
    top.begin_figure({-7, -23});
    top.add_line({0.5f, -23.5f});
    top.add_quadratic_bezier({-3, -30}, {-11, -29});
    top.end_figure(FigureEnd::Closed);
    SleighShapes shapes;
    auto b = canvas.create_path_geometry(body);
    if (!b) return std::unexpected(b.error());
    auto r = canvas.create_path_geometry(runners);
    if (!r) return std::unexpected(r.error());
    auto t = canvas.create_path_geometry(top);
    if (!t) return std::unexpected(t.error());
    shapes.body = std::move(*b);
    shapes.runners = std::move(*r);
    shapes.top = std::move(*t);
    // Round caps and joins, used for the runners and for every line santa_frame draws with these
    // shapes.
    shapes.stroke = StrokeStyle{CapStyle::Round, CapStyle::Round, LineJoin::Round};
    return shapes;
}

float first_santa_timer(XorShift64& rng, bool quick) {
    // In quick mode the first flight starts after 2 s. Otherwise it starts after 20 s plus up to
    // 40 s scaled by rng.
    return quick ? 2.0f : 20.0f + 40.0f * rng.unit();
}

float next_santa_timer(XorShift64& rng, bool quick) {
    // santa_frame sets this when a flight starts but counts it down only while no flight runs. It
    // is therefore the pause between flights: 120 s plus up to 120 s.
    return quick ? 25.0f : 120.0f + 120.0f * rng.unit();
}

SantaFlight start_santa_flight(XorShift64& rng) {
    auto w = [&rng] { return 2.0f * rng.unit() - 1.0f; };
    // The seven control points rise from photo y 410 to about 45 while x grows from about 1440 to
    // about 2360.
    PointF p[7];
    // Each coordinate takes its draw in the order written: x before y.
    p[0] = {1440.0f + 25.0f * w(), 410.0f};
    p[1] = {1500.0f + 20.0f * w(), 360.0f};
    p[2].x = 1640.0f + 40.0f * w();
    p[2].y = 285.0f + 25.0f * w();
    p[3].x = 1950.0f + 50.0f * w();
    p[3].y = 215.0f + 30.0f * w();
    p[4] = {2260.0f, 182.0f + 12.0f * w()};
    p[5].x = 2370.0f + 25.0f * w();
    p[5].y = 120.0f + 20.0f * w();
    p[6].x = 2360.0f + 50.0f * w();
    p[6].y = 45.0f + 15.0f * w();

    SantaFlight f;
    f.points.reserve(kSantaPathPoints);
    // Uniform Catmull-Rom spline. Each of the 6 segments from p[i] to p[i+1] is sampled at t = 0,
    // 1/60 … 59/60, with the end points repeated as outer neighbours, so the path passes through
    // every control point. 6 × 60 samples plus p[6] make 361 points.
    for (int i = 0; i < 6; ++i) {
        const PointF A = p[std::max(i - 1, 0)], B = p[i], C = p[i + 1], D = p[std::min(i + 2, 6)];
        for (int j = 0; j < 60; ++j) {
            const float t = static_cast<float>(j) / 60.0f, t2 = t * t, t3 = t2 * t;
            auto axis = [&](float a, float b, float c, float d) {
                return 0.5f * (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 +
                               (3.0f * b - a - 3.0f * c + d) * t3);
            };
            f.points.push_back({axis(A.x, B.x, C.x, D.x), axis(A.y, B.y, C.y, D.y)});
        }
    }
    f.points.push_back(p[6]);
    // A draw of 0.6 or more flies the path backwards, descending instead of climbing. The forward
    // flag records this for santa_progress.
    if (rng.unit() >= 0.6f) {
        std::reverse(f.points.begin(), f.points.end());
        f.forward = false;
    }
    // Stores the cumulative arc length at each point. The last entry is the total length, and the
    // sorted order is what the binary search in santa_pose relies on.
    f.lengths.resize(f.points.size());
    f.lengths[0] = 0.0f;
    for (std::size_t i = 1; i < f.points.size(); ++i)
        f.lengths[i] = f.lengths[i - 1] + std::hypot(f.points[i].x - f.points[i - 1].x,
                                                     f.points[i].y - f.points[i - 1].y);
    return f;
}

float santa_total_length(const SantaFlight& f) {
    return f.lengths.empty() ? 0.0f : f.lengths.back();
}

float santa_progress(const SantaFlight& f, float s) {
    const float total = santa_total_length(f);
    // Progress is measured from the climbing end whichever way the path is flown. A zero-length
    // path counts as finished (1).
    float p = total > 0.0f ? clampf(s / total, 0.0f, 1.0f) : 1.0f;
    return f.forward ? p : 1.0f - p;
}

float santa_profile(float p) {
    // Rises from 0.45 at p = 0 to 1 at p = 0.6, then falls to 0 at p = 1. For example, p = 0.8
    // gives (1 − 0.5)^1.2 ≈ 0.435.
    if (p < 0.6f) return 0.45f + 0.55f * smoothstep(p / 0.6f);
    return std::pow(std::max(1.0f - smoothstep((p - 0.6f) / 0.4f), 0.0f), 1.2f);
}

bool advance_santa(SantaFlight& f, float dt) {
    // Speed follows size and is 150 px/s at full size. The 0.12 floor keeps the sleigh moving
    // where the profile reaches 0: it gives about 29 px/s.
    const float v = std::max(0.62f * santa_profile(santa_progress(f, f.s)), 0.12f);
    f.s += (150.0f * v / 0.62f) * dt;
    f.elapsed += dt;
    // Returns false once s reaches the total length, and the caller then ends the flight.
    return f.s < santa_total_length(f);
}

SantaPose santa_pose(const SantaFlight& f, float look_ahead, float h) {
    // Looks look_ahead local units further along the path, scaled by the current size, so the team
    // closes up as the sleigh shrinks.
    const float sigma = f.s + look_ahead * 0.62f * santa_profile(santa_progress(f, f.s));
    // The first point whose cumulative length exceeds sigma, kept within 1 .. last.
    const std::size_t last = f.points.size() - 1;
    // Needs at least two points. If sigma lies past the end, lo stays at last and the pose
    // extrapolates along the final segment.
    std::size_t lo = 1, hi = last;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (f.lengths[mid] > sigma)
            hi = mid;
        else
            lo = mid + 1;
    }
    const std::size_t i = lo;
    const PointF a = f.points[i - 1], b = f.points[i];
    // The floor keeps the division finite when two samples coincide.
    const float seg = std::max(f.lengths[i] - f.lengths[i - 1], 0.001f);
    const PointF d{(b.x - a.x) / seg, (b.y - a.y) / seg};
    const float along = sigma - f.lengths[i - 1];
    SantaPose pose;
    pose.position = {a.x + along * d.x, a.y + along * d.y};
    pose.scale = 0.62f * santa_profile(santa_progress(f, sigma));
    // The tilt follows the slope but is capped. Dividing by at least 0.2 limits a near-vertical
    // segment to about 79°.
    const float angle = std::atan(d.y / std::max(std::abs(d.x), 0.2f));
    // Mirrors the figure when the path runs left, so it faces the way it moves.
    const float flip = d.x < 0.0f ? -1.0f : 1.0f;
    const float c = std::cos(angle), s = std::sin(angle), k = pose.scale;
    // Rotates and scales by k, mirrors x, then translates. The h argument shifts the figure
    // vertically by h·k photo px, which is how bobbing is applied.
    pose.local = Matrix3x2{flip * k * c, flip * k * s,    -k * s,
                           k * c,        pose.position.x, pose.position.y + h * k};
    return pose;
}

void santa_frame(SantaState& st, XorShift64& rng, Canvas& c, const SleighShapes& shapes,
                 const Bitmap& glow, const Matrix3x2& view, float dt, float fade) {
    // Shapes are drawn with normal blending. The sparkles below switch to additive blending.
    c.set_primitive_blend(PrimitiveBlend::SourceOver);
    if (!st.flight) {
        st.timer -= dt;
        if (st.timer <= 0.0f) {
            st.flight = start_santa_flight(rng);
            st.timer = next_santa_timer(rng, st.quick);
        }
    }
    // A flight that reaches its end is dropped this frame. Its sparkles keep moving and fading
    // afterwards.
    if (st.flight && !advance_santa(*st.flight, dt)) st.flight.reset();

    if (st.flight) {
        const SantaFlight& f = *st.flight;
        const float p = santa_progress(f, f.s);
        // Fades the figures over the last 12% before the top end: p = 0.94 gives 0.5. A reversed
        // flight starts at that end, so it fades in.
        const float tail = clampf((1.0f - p) / 0.12f, 0.0f, 1.0f);
        const float bob = 3.0f * std::sin(0.8f * f.elapsed);
        const SantaPose sleigh = santa_pose(f, 0.0f, bob);
        const float d = haze(sleigh.position.y);
        // Haze lowers the opacity as well as lightening the colour, reaching 0 at d = 1.
        const Brush brush =
            Brush::solid(silhouette_color(d), fade * tail * std::pow(1.0f - d, 1.3f));
        if (brush.opacity > 0.0f) {
            // The transform goes from local shape units to photo px, then to screen px.
            c.set_transform(sleigh.local * view);
            c.fill_geometry(*shapes.body, brush);
            c.draw_geometry(*shapes.runners, brush, 1.8f, shapes.stroke);
            c.fill_geometry(*shapes.top, brush);
            const float strut = width(1.6f, sleigh.scale);
            c.draw_line({-12, 4}, {-12, 9}, brush, strut, shapes.stroke);
            c.draw_line({8, 4}, {8, 9}, brush, strut, shapes.stroke);
            c.fill_ellipse({{-17, -15}, 6.5f, 7.5f}, brush);
            c.fill_ellipse({{-19, -22.5f}, 2.2f, 1.8f}, brush);
            c.fill_ellipse({{-5, -12}, 7.5f, 7.5f}, brush);
            c.fill_ellipse({{-3, -21}, 3.9f, 4.0f}, brush);
            c.fill_ellipse({{-0.5f, -18}, 3.0f, 3.2f}, brush);
            c.fill_ellipse({{-11.5f, -28.5f}, 1.8f, 1.8f}, brush);
            c.draw_line({-2, -14}, {8, -12}, brush, width(3.0f, sleigh.scale), shapes.stroke);
        }
        // The reins chain from the end of the arm line at local (8, −12) to each reindeer in turn.
        // Their points are already in photo px, so they are drawn under the view transform alone.
        PointF rein_from = sleigh.local.transform({8, -12});
        for (int k = 0; k < 4; ++k) {
            // The gallop phase runs at about 1.1 cycles per second, with each reindeer 1.1 radians
            // behind the one before.
            const float g = 6.28f * 1.1f * f.elapsed + 1.1f * static_cast<float>(k);
            // Each reindeer takes 10% less of the sleigh's bob than the one before, plus its own
            // bounce.
            const float h = (1.0f - 0.1f * static_cast<float>(k)) * bob + 1.4f * std::sin(g);
            // Reindeer k runs 48 + 40k local units ahead of the sleigh.
            const SantaPose deer = santa_pose(f, 48.0f + 40.0f * static_cast<float>(k), h);
            const float dk = haze(deer.position.y);
            const Brush b =
                Brush::solid(silhouette_color(dk), fade * tail * std::pow(1.0f - dk, 1.3f));
            const PointF rein_to = deer.local.transform({12, -6});
            if (b.opacity > 0.0f) {
                c.set_transform(view);
                c.draw_line(rein_from, rein_to, b, std::max(0.7f * deer.scale, 0.5f),
                            shapes.stroke);
                c.set_transform(deer.local * view);
                draw_reindeer(c, b, deer.scale, g);
            }
            // This is updated even when nothing is drawn, so the next rein still starts at this
            // reindeer.
            rein_from = rein_to;
        }
        // Sparkles from under and behind the runners.
        const int n = static_cast<int>(std::floor(rng.unit() + dt * 30.0f * tail * (1.0f - d)));
        for (int i = 0; i < n; ++i) {
            const float u1 = rng.unit(), u2 = rng.unit(), u3 = rng.unit(), u4 = rng.unit(),
                        u5 = rng.unit();
            // Sparkles spawn along the runners (local x −24..6, y 9..12) and are converted to
            // photo px.
            const PointF at = sleigh.local.transform({30.0f * u1 - 24.0f, 9.0f + 3.0f * u2});
            SantaSparkle sp;
            sp.x = at.x;
            sp.y = at.y;
            // They are thrown backwards, against the facing direction, because m11 carries the
            // mirror sign. They sink at 3..11 px/s.
            sp.vx = -(8.0f + 20.0f * u3) * sleigh.local.m11;
            sp.vy = 3.0f + 8.0f * u4;
            // Larger sleighs leave longer-lived sparkles.
            sp.life = (1.2f + 1.6f * u5) * (sleigh.scale + 0.5f);
            st.sparkles.push_back(sp);
        }
    }

    for (SantaSparkle& sp : st.sparkles) {
        sp.x += sp.vx * dt;
        sp.y += sp.vy * dt;
        // A gravity of 4 px/s² bends their fall downward.
        sp.vy += 4.0f * dt;
        sp.age += dt;
    }
    // Sparkles are removed once age reaches life, so r below stays under 1.
    std::erase_if(st.sparkles, [](const SantaSparkle& sp) { return sp.age >= sp.life; });

    if (!st.sparkles.empty()) {
        c.set_transform(view);
        // Additive blending makes overlapping glows brighten each other rather than cover one
        // another.
        c.set_primitive_blend(PrimitiveBlend::Add);
        for (std::size_t i = 0; i < st.sparkles.size(); ++i) {
            const SantaSparkle& sp = st.sparkles[i];
            const float r = sp.age / sp.life;
            // The half-size shrinks from 4.5 to 2 px over the sparkle's life.
            const float half = 2.0f + 2.5f * (1.0f - r);
            // Opacity fades in over the first 10% of life and dies out as (1 − r)^1.5. It flickers
            // by index and age, and vanishes below the hill line.
            const float opacity =
                fade * 0.8f * std::min(r / 0.1f, 1.0f) * std::pow(1.0f - r, 1.5f) *
                (0.55f + 0.45f * std::sin(1.7f * static_cast<float>(i) + 9.0f * sp.age)) *
                (1.0f - haze(sp.y));
            if (opacity > 0.0f)
                c.draw_bitmap(glow, {sp.x - half, sp.y - half, sp.x + half, sp.y + half}, opacity,
                              Interpolation::Linear);
        }
        c.set_primitive_blend(PrimitiveBlend::SourceOver);
    }
    // Leaves the view transform set for whatever the caller draws next.
    c.set_transform(view);
}

}  // namespace nivora
