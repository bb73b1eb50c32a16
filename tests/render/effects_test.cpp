// Effects on small fixtures: blur against the analytic Gaussian, colour matrix, table
// transfer, alpha mask, scale, lighting, and clipped evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/pi.h"
#include "render/software/bitmap.h"
#include "render/software/software_canvas.h"

namespace nivora {
namespace {

struct Fixture {
    std::unique_ptr<Canvas> canvas = create_software_canvas({1, 1});
    std::unique_ptr<Bitmap> target;
    software::SoftwareBitmap* out = nullptr;

    explicit Fixture(SizeU size) {
        target = *canvas->create_bitmap(size, PixelFormat::Float, {.target = true});
        out = dynamic_cast<software::SoftwareBitmap*>(target.get());
        EXPECT_TRUE(canvas->set_target(target.get()).has_value());
    }
    const float* px(int x, int y) const { return out->row_floats(y) + x * 4; }
    std::unique_ptr<Bitmap> float_bitmap(SizeU size, const std::vector<float>& rgba) {
        return *canvas->create_bitmap(size, PixelFormat::Float, {}, rgba.data(), size.width * 16);
    }
    void draw(const Image& image, CompositeMode mode = CompositeMode::SourceOver) {
        canvas->begin_draw();
        canvas->draw_image(image, {0, 0}, Interpolation::Nearest, mode);
        ASSERT_TRUE(canvas->end_draw().has_value());
    }
};

// A single opaque white pixel (or a small square) in the middle of a transparent image.
std::vector<float> dot_image(int w, int h, int x0, int y0, int size) {
    std::vector<float> px(static_cast<std::size_t>(w) * h * 4, 0.0f);
    for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x)
            for (int c = 0; c < 4; ++c) px[(y * w + x) * 4 + c] = 1.0f;
    return px;
}

TEST(Blur, PreservesAlphaAndMatchesTheGaussianProfile) {
    for (float sigma : {0.9f, 2.0f, 5.0f, 8.0f, 20.0f}) {
        const int n = static_cast<int>(std::ceil(sigma * 8)) + 8;
        Fixture f({static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n)});
        // One white pixel: the blur is the sampled 2-D Gaussian itself.
        auto src = f.float_bitmap({static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n)},
                                  dot_image(n, n, n / 2, n / 2, 1));
        auto blur = *f.canvas->create_effect(GaussianBlurEffect{sigma});
        blur->set_input(0, src.get());
        f.draw(*blur);
        double total = 0.0, peak_error = 0.0, peak = 0.0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double a = f.px(x, y)[3];
                total += a;
                const double dx = x - n / 2, dy = y - n / 2;
                const double g = std::exp(-(dx * dx + dy * dy) / (2.0 * sigma * sigma)) /
                                 (2.0 * kPiDouble * sigma * sigma);
                peak = std::max(peak, g);
                peak_error = std::max(peak_error, std::fabs(a - g));
            }
        }
        EXPECT_NEAR(total, 1.0, 0.005) << "sigma " << sigma;
        // Within 1 % of the peak everywhere (the sampled kernel is exact up to its
        // 3σ cut; the coarse grid of large deviations adds a little).
        EXPECT_LT(peak_error, 0.01 * peak) << "sigma " << sigma;
        std::printf("sigma %.1f: worst error %.4f of the peak\n", sigma, peak_error / peak);
    }
}

TEST(Blur, StepEdgeFollowsTheErrorFunction) {
    const float sigma = 20.0f;
    const int w = 240, h = 8;
    Fixture f({w, h});
    std::vector<float> px(static_cast<std::size_t>(w) * h * 4, 0.0f);
    // Opaque from column 120 on, over the full height.
    for (int y = 0; y < h; ++y)
        for (int x = 120; x < w; ++x)
            for (int c = 0; c < 4; ++c) px[(y * w + x) * 4 + c] = 1.0f;
    auto src = f.float_bitmap({w, h}, px);
    auto blur = *f.canvas->create_effect(GaussianBlurEffect{sigma});
    blur->set_input(0, src.get());
    f.draw(*blur);
    // The middle row sees the vertical blur of the short band, a constant factor;
    // across x the profile is the error function.
    double worst = 0.0;
    const double scale =
        f.px(w - 60, 4)[3] / (0.5 * (1 + std::erf((w - 60 - 119.5) / (sigma * std::sqrt(2.0)))));
    for (int x = 60; x < 180; ++x) {
        const double expect = scale * 0.5 * (1 + std::erf((x - 119.5) / (sigma * std::sqrt(2.0))));
        worst = std::max(worst, std::fabs(f.px(x, 4)[3] - expect));
    }
    EXPECT_LT(worst, 0.004);
}

TEST(Blur, ClippedEvaluationEqualsTheWholeImageInsideTheClip) {
    for (float sigma : {1.3f, 7.0f, 20.0f}) {
        const int w = 160, h = 120;
        Fixture whole({w, h}), clipped({w, h});
        std::vector<float> px(static_cast<std::size_t>(w) * h * 4, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float a =
                    ((x * 7 + y * 13) % 17 < 6 && (x / 9 + y / 11) % 3 == 0) ? 1.0f : 0.0f;
                float* p = &px[(y * w + x) * 4];
                p[0] = 0.3f * a;
                p[1] = 0.6f * a;
                p[2] = a;
                p[3] = a;
            }
        auto a = whole.float_bitmap({w, h}, px);
        auto b = clipped.float_bitmap({w, h}, px);
        auto blur_a = *whole.canvas->create_effect(GaussianBlurEffect{sigma});
        auto blur_b = *clipped.canvas->create_effect(GaussianBlurEffect{sigma});
        blur_a->set_input(0, a.get());
        blur_b->set_input(0, b.get());
        whole.draw(*blur_a);
        const RectF band{53, 0, 107, static_cast<float>(h)};
        clipped.canvas->begin_draw();
        clipped.canvas->push_axis_aligned_clip(band, AntialiasMode::Aliased);
        clipped.canvas->draw_image(*blur_b, {0, 0}, Interpolation::Nearest,
                                   CompositeMode::SourceOver);
        clipped.canvas->pop_axis_aligned_clip();
        ASSERT_TRUE(clipped.canvas->end_draw().has_value());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float inside = whole.px(x, y)[c];
                    const float got = clipped.px(x, y)[c];
                    if (x >= 53 && x < 107)
                        ASSERT_NEAR(got, inside, 1e-6f) << x << "," << y << " sigma " << sigma;
                    else
                        ASSERT_EQ(got, 0.0f);
                }
    }
}

TEST(ColorMatrix, AppliesToStraightColorAndClamps) {
    Fixture f({2, 1});
    // Premultiplied (0.25, 0.125, 0, 0.5) is straight (0.5, 0.25, 0, 0.5).
    auto src = f.float_bitmap({2, 1}, {0.25f, 0.125f, 0.0f, 0.5f, 0, 0, 0, 0});
    ColorMatrixEffect m = ColorMatrixEffect::scale(2.0f, 1.0f, 1.0f, 0.5f);
    m.m[4][2] = 0.5f;  // blue offset
    m.clamp_output = true;
    auto e = *f.canvas->create_effect(m);
    e->set_input(0, src.get());
    f.draw(*e, CompositeMode::Copy);
    // Straight (min(1.0, 1), 0.25, 0.5, 0.25) premultiplied by 0.25.
    EXPECT_NEAR(f.px(0, 0)[0], 0.25f, 1e-6f);
    EXPECT_NEAR(f.px(0, 0)[1], 0.0625f, 1e-6f);
    EXPECT_NEAR(f.px(0, 0)[2], 0.125f, 1e-6f);
    EXPECT_NEAR(f.px(0, 0)[3], 0.25f, 1e-6f);
    // Transparent stays transparent: the alpha row has no offset.
    EXPECT_EQ(f.px(1, 0)[3], 0.0f);

    // The trail decay: k on the diagonal, −0.012 offsets, clamped.
    Fixture d({1, 1});
    auto faint = d.float_bitmap({1, 1}, {0.01f, 0.01f, 0.01f, 0.01f});
    ColorMatrixEffect decay = ColorMatrixEffect::scale(0.88f, 0.88f, 0.88f, 0.88f);
    for (int c = 0; c < 4; ++c) decay.m[4][c] = -0.012f;
    decay.clamp_output = true;
    auto de = *d.canvas->create_effect(decay);
    de->set_input(0, faint.get());
    d.draw(*de, CompositeMode::Copy);
    EXPECT_EQ(d.px(0, 0)[3], 0.0f);  // 0.0088 − 0.012 < 0: gone
}

TEST(TableTransfer, InterpolatesBetweenEntries) {
    Fixture f({3, 1});
    // Arrival times in red (opaque pixels): 0.1, 0.5 and 0.95.
    auto arrival = f.float_bitmap({3, 1}, {0.1f, 0, 0, 1, 0.5f, 0, 0, 1, 0.95f, 0, 0, 1});
    ColorMatrixEffect to_alpha;
    for (auto& row : to_alpha.m)
        for (float& v : row) v = 0.0f;
    to_alpha.m[0][3] = 1.0f;  // alpha = red
    auto cm = *f.canvas->create_effect(to_alpha);
    cm->set_input(0, arrival.get());
    TableTransferEffect t;
    t.red_disable = t.green_disable = t.blue_disable = true;
    t.alpha = {1.0f, 0.0f, 0.5f};  // entries at 0, 0.5, 1
    auto tt = *f.canvas->create_effect(t);
    tt->set_input(0, cm.get());
    f.draw(*tt, CompositeMode::Copy);
    EXPECT_NEAR(f.px(0, 0)[3], 0.8f, 1e-5f);   // between 1.0 and 0.0 at 0.2
    EXPECT_NEAR(f.px(1, 0)[3], 0.0f, 1e-5f);   // exactly the middle entry
    EXPECT_NEAR(f.px(2, 0)[3], 0.45f, 1e-5f);  // between 0.0 and 0.5 at 0.9
    EXPECT_EQ(f.px(0, 0)[0], 0.0f);            // colour stays black
}

TEST(AlphaMaskAndScale, MaskMultipliesByTheEnlargedCellMap) {
    Fixture f({8, 4});
    std::vector<float> white(8 * 4 * 4, 1.0f);
    auto picture = f.float_bitmap({8, 4}, white);
    // A 2 × 1 A8 cell map: opaque, then clear; enlarged four times with nearest pixels.
    const std::uint8_t cells[2] = {255, 0};
    auto mask = *f.canvas->create_bitmap({2, 1}, PixelFormat::A8, {}, cells, 2);
    auto scale = *f.canvas->create_effect(ScaleEffect{{4, 4}, {0, 0}, Interpolation::Nearest});
    scale->set_input(0, mask.get());
    auto am = *f.canvas->create_effect(AlphaMaskEffect{});
    am->set_input(0, picture.get());
    am->set_input(1, scale.get());
    f.draw(*am);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(f.px(x, y)[3], x < 4 ? 1.0f : 0.0f) << x << "," << y;

    // Linear enlargement blends across the cell border: pixel centres 3.5 and 4.5 map
    // to cell positions 0.375 and 0.625. Outside the map is transparent (soft border),
    // so the outermost pixels fade: centre 1.5 maps to −0.125.
    Fixture g({8, 8});
    std::vector<float> white8(8 * 8 * 4, 1.0f);
    auto pic2 = g.float_bitmap({8, 8}, white8);
    const std::uint8_t cells2[4] = {255, 0, 255, 0};
    auto mask2 = *g.canvas->create_bitmap({2, 2}, PixelFormat::A8, {}, cells2, 2);
    auto lin = *g.canvas->create_effect(ScaleEffect{{4, 4}, {0, 0}, Interpolation::Linear});
    lin->set_input(0, mask2.get());
    auto am2 = *g.canvas->create_effect(AlphaMaskEffect{});
    am2->set_input(0, pic2.get());
    am2->set_input(1, lin.get());
    g.draw(*am2);
    EXPECT_NEAR(g.px(3, 3)[3], 0.625f, 1e-5f);
    EXPECT_NEAR(g.px(4, 4)[3], 0.375f, 1e-5f);
    EXPECT_NEAR(g.px(2, 3)[3], 0.875f, 1e-5f);           // 0.125 of the way to the clear cell
    EXPECT_NEAR(g.px(0, 3)[3], 0.625f, 1e-5f);           // −0.375: towards the soft border
    EXPECT_NEAR(g.px(2, 1)[3], 0.875f * 0.875f, 1e-5f);  // both directions
}

TEST(Lighting, RaisedDiscIsBrightestOnItsUpperLeftFlank) {
    const int n = 41;
    Fixture f({n, n});
    std::vector<float> disc(static_cast<std::size_t>(n) * n * 4, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float r = std::hypot(x + 0.5f - n / 2.0f, y + 0.5f - n / 2.0f);
            const float a = std::clamp((12.0f - r) / 6.0f, 0.0f, 1.0f);  // a soft dome
            for (int c = 0; c < 4; ++c) disc[(y * n + x) * 4 + c] = a;
        }
    auto height = f.float_bitmap({n, n}, disc);
    DistantDiffuseEffect d{225.0f, 50.0f, 1.0f, 3.0f, {1, 1, 1, 1}};
    auto diffuse = *f.canvas->create_effect(d);
    diffuse->set_input(0, height.get());
    f.draw(*diffuse, CompositeMode::Copy);
    int bx = 0, by = 0;
    float best = -1.0f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (f.px(x, y)[0] > best) {
                best = f.px(x, y)[0];
                bx = x;
                by = y;
            }
    EXPECT_LT(bx, n / 2 - 3);
    EXPECT_LT(by, n / 2 - 3);
    EXPECT_NEAR(bx, by, 1);  // on the diagonal towards the light
    // Flat ground is lit at sin(elevation); the far flank is darker than that.
    EXPECT_NEAR(f.px(1, 1)[0], std::sin(50.0f * kPi / 180.0f), 1e-4f);
    EXPECT_LT(f.px(n - 1 - bx, n - 1 - by)[0], f.px(1, 1)[0]);

    // The specular highlight sits on the same flank and its alpha is its brightness.
    Fixture s({n, n});
    auto height2 = s.float_bitmap({n, n}, disc);
    auto spec = *s.canvas->create_effect(
        DistantSpecularEffect{225.0f, 50.0f, 24.0f, 1.0f, 3.0f, {1, 1, 1, 1}});
    spec->set_input(0, height2.get());
    s.draw(*spec, CompositeMode::Copy);
    float sbest = -1.0f;
    int sx = 0, sy = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (s.px(x, y)[3] > sbest) {
                sbest = s.px(x, y)[3];
                sx = x;
                sy = y;
            }
    EXPECT_LT(sx, n / 2);
    EXPECT_LT(sy, n / 2);
    EXPECT_EQ(s.px(sx, sy)[0], s.px(sx, sy)[3]);
}

}  // namespace
}  // namespace nivora
