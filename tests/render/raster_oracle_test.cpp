// The rasterizer's coverage compared with Cairo's on shapes at several sizes and
// sub-pixel positions, and a circle's total coverage compared with its true area.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/pi.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

// Both renderers draw into this square grid, and every coverage vector below is indexed as y *
// kSize + x.
constexpr int kSize = 64;

// One piece of geometry described twice, once for our Canvas and once for a Cairo context; the two
// callbacks must trace the same outline, and name only labels failure messages.
struct Shape {
    std::string name;
    std::function<void(Canvas&)> ours;
    std::function<void(cairo_t*)> cairo;
};

// Each shape is filled opaque white on a fresh canvas, so byte 3 of every four-byte pixel (alpha)
// is the coverage; the draw result is only an EXPECT, so the pixels are still read back and
// compared after a failed end_draw.
std::vector<std::uint8_t> render_ours(const Shape& s) {
    auto canvas = create_software_canvas({kSize, kSize});
    canvas->begin_draw();
    s.ours(*canvas);
    EXPECT_TRUE(canvas->end_draw().has_value());
    auto px = canvas->target()->read_back();
    std::vector<std::uint8_t> alpha(kSize * kSize);
    for (int i = 0; i < kSize * kSize; ++i) alpha[i] = px->bytes[i * 4 + 3];
    return alpha;
}

// Cairo's scan converter measures exact area across a row but samples only 15
// sub-rows per pixel, which alone is off by up to 1/30 on nearly horizontal edges. The
// reference is therefore drawn 16 times taller and its rows averaged back, leaving
// Cairo's coverage exact to about 1/240 in both directions.
constexpr int kRowSamples = 16;

std::vector<std::uint8_t> render_cairo(const Shape& s) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize * kRowSamples);
    cairo_t* cr = cairo_create(surface);
    // A very small tolerance makes Cairo flatten arcs and curves finely, so the comparison
    // measures scan conversion rather than flattening.
    cairo_set_tolerance(cr, 0.005);
    // Scaling y by kRowSamples lets the shape callbacks keep using kSize-sized coordinates on the
    // tall surface.
    cairo_scale(cr, 1.0, kRowSamples);
    // An opaque white source makes the alpha Cairo writes equal to the coverage.
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    s.cairo(cr);
    // Cairo must finish pending drawing before the surface memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::uint8_t> alpha(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int sum = 0;
            for (int k = 0; k < kRowSamples; ++k) {
                // ARGB32 pixels are native-endian 32-bit words with alpha in the top byte, hence
                // the uint32 read and the shift by 24.
                const auto* row =
                    reinterpret_cast<const std::uint32_t*>(data + (y * kRowSamples + k) * stride);
                sum += static_cast<int>(row[x] >> 24);
            }
            // A rounded mean: sixteen sub-rows of 255 give (4080 + 8) / 16 = 255, and sub-rows
            // summing to 100 give 108 / 16 = 6.
            alpha[y * kSize + x] = static_cast<std::uint8_t>((sum + kRowSamples / 2) / kRowSamples);
        }
    }
    // The context holds the surface, so it is destroyed first.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return alpha;
}

Shape circle(float cx, float cy, float r) {
    return {
        "circle r=" + std::to_string(r) + " at " + std::to_string(cx) + "," + std::to_string(cy),
        [=](Canvas& c) {
            c.fill_ellipse({{cx, cy}, r, r}, Brush::solid({1, 1, 1, 1}));
        },
        [=](cairo_t* cr) {
            cairo_arc(cr, cx, cy, r, 0, kTwoPi);
            cairo_fill(cr);
        }};
}

// A closed figure of quadratic Béziers and lines (a drift-like mound with a dent).
Shape bezier(float ox, float oy, float k) {
    // Maps the figure's unit coordinates, about 12 wide and 12 tall, scaled by k and moved to (ox,
    // oy).
    auto pts = [=](float x, float y) { return PointF{ox + x * k, oy + y * k}; };
    return {
        "bezier k=" + std::to_string(k) + " at " + std::to_string(ox) + "," + std::to_string(oy),
        [=](Canvas& c) {
            PathData p;
            p.begin_figure(pts(0, 10));
            p.add_line(pts(0, 6));
            p.add_quadratic_bezier(pts(2, -2), pts(5, 3));
            p.add_quadratic_bezier(pts(7, 7), pts(9, 1));
            p.add_quadratic_bezier(pts(11, 9), pts(12, 10));
            p.end_figure();
            auto g = c.create_path_geometry(p);
            ASSERT_TRUE(g.has_value());
            c.fill_geometry(**g, Brush::solid({1, 1, 1, 1}));
        },
        [=](cairo_t* cr) {
            PointF cur = pts(0, 10);
            cairo_move_to(cr, cur.x, cur.y);
            cur = pts(0, 6);
            cairo_line_to(cr, cur.x, cur.y);
            // Cairo has only cubic curves, so each quadratic from cur through control c to e is
            // raised to a cubic with controls two thirds of the way towards c from each end; from
            // (0, 6) with c = (2, −2) the first control is (1.33, 0.67).
            auto quad = [&](PointF c, PointF e) {
                cairo_curve_to(cr, cur.x + 2.0 / 3 * (c.x - cur.x), cur.y + 2.0 / 3 * (c.y - cur.y),
                               e.x + 2.0 / 3 * (c.x - e.x), e.y + 2.0 / 3 * (c.y - e.y), e.x, e.y);
                cur = e;
            };
            quad(pts(2, -2), pts(5, 3));
            quad(pts(7, 7), pts(9, 1));
            quad(pts(11, 9), pts(12, 10));
            cairo_close_path(cr);
            cairo_fill(cr);
        }};
}

Shape round_line(PointF a, PointF b, float width) {
    return {"line w=" + std::to_string(width) + " from " + std::to_string(a.x) + "," +
                std::to_string(a.y) + " to " + std::to_string(b.x) + "," + std::to_string(b.y),
            [=](Canvas& c) {
                c.draw_line(a, b, Brush::solid({1, 1, 1, 1}), width, StrokeStyle::round());
            },
            [=](cairo_t* cr) {
                // A single segment has no joins, so only the round caps change the outline.
                cairo_set_line_width(cr, width);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_move_to(cr, a.x, a.y);
                cairo_line_to(cr, b.x, b.y);
                cairo_stroke(cr);
            }};
}

std::vector<Shape> shapes() {
    std::vector<Shape> s;
    // Each size is drawn at four sub-pixel offsets, including an irregular 0.37, so edges fall at
    // different fractions of a pixel.
    const float offsets[] = {0.0f, 0.25f, 0.5f, 0.37f};
    for (float r : {0.8f, 1.5f, 3.0f, 7.3f, 20.0f, 29.5f})
        for (float o : offsets) s.push_back(circle(32.0f + o, 32.0f + o * 0.7f, r));
    for (float k : {0.6f, 1.0f, 2.3f, 4.5f})
        for (float o : offsets) s.push_back(bezier(4.0f + o, 6.0f + o * 1.3f, k));
    for (float w : {0.8f, 1.4f, 2.5f, 6.0f, 11.0f})
        for (float o : offsets) {
            s.push_back(round_line({10.0f + o, 12.0f + o}, {50.0f + o, 40.3f}, w));
            // Nearly horizontal, with slope o / (24 − o): the case where Cairo's sparse sub-rows
            // would err most without the taller reference.
            s.push_back(round_line({20.0f + o, 30.0f}, {44.0f, 30.0f + o}, w));
            // The nearly vertical counterpart, for the other scan direction.
            s.push_back(round_line({30.0f + o, 10.0f}, {31.0f, 55.0f - o}, w));
        }
    return s;
}

// Limits in 1/255 units: a mean absolute difference of at most 2 and no pixel more than 8 apart.
TEST(RasterOracle, CoverageMatchesCairo) {
    double worst_mean = 0.0;
    int worst_max = 0;
    for (const Shape& s : shapes()) {
        const auto ours = render_ours(s);
        const auto ref = render_cairo(s);
        long sum = 0;
        int count = 0, max_diff = 0;
        for (int i = 0; i < kSize * kSize; ++i) {
            // Pixels empty in both images are skipped so a shape's large blank background does not
            // dilute the mean.
            if (ours[i] == 0 && ref[i] == 0) continue;
            const int d = std::abs(int(ours[i]) - int(ref[i]));
            sum += d;
            ++count;
            max_diff = std::max(max_diff, d);
        }
        // Each shape must cover at least one pixel, which also keeps the division below from being
        // by zero.
        ASSERT_GT(count, 0) << s.name;
        const double mean = double(sum) / count;
        worst_mean = std::max(worst_mean, mean);
        worst_max = std::max(worst_max, max_diff);
        EXPECT_LE(mean, 2.0) << s.name;
        EXPECT_LE(max_diff, 8) << s.name;
    }
    // The worst values are recorded and printed so the margin to the limits shows even when the
    // test passes.
    RecordProperty("worst_mean", std::to_string(worst_mean));
    RecordProperty("worst_max", worst_max);
    std::printf("worst mean difference %.3f/255, worst pixel %d/255\n", worst_mean, worst_max);
}

TEST(RasterOracle, CircleCoverageIsItsArea) {
    for (float r : {0.75f, 1.0f, 2.0f, 4.5f, 13.0f, 30.0f}) {
        for (float o : {0.0f, 0.3f, 0.5f}) {
            // A 1 × 1 canvas is pointed at a separate 72 × 72 float target; at r = 30 and o = 0.5
            // the circle spans 5.5 to 66.5, inside the target.
            auto canvas = create_software_canvas({1, 1});
            auto target = canvas->create_bitmap({72, 72}, PixelFormat::Float, {.target = true});
            ASSERT_TRUE(target.has_value());
            ASSERT_TRUE(canvas->set_target(target->get()).has_value());
            canvas->begin_draw();
            canvas->fill_ellipse({{36.0f + o, 36.0f - o}, r, r}, Brush::solid({1, 1, 1, 1}));
            ASSERT_TRUE(canvas->end_draw().has_value());
            // The float target keeps the coverage without 8-bit rounding.
            auto* bitmap = dynamic_cast<software::SoftwareBitmap*>(target->get());
            ASSERT_NE(bitmap, nullptr);
            double total = 0.0;
            for (int y = 0; y < 72; ++y)
                for (int x = 0; x < 72; ++x) total += bitmap->row_floats(y)[x * 4 + 3];
            const double area = kPi * r * r;
            // The limit is half a percent of the area: for r = 2 that is 12.566 ± 0.063.
            EXPECT_NEAR(total, area, area * 0.005) << "r=" << r << " o=" << o;
        }
    }
}

}  // namespace
}  // namespace nivora
