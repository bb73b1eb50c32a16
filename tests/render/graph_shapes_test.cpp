// The evaluator takes a faster way through five shapes of effect graph. Each graph below
// is one of them, or differs from one in a single node or value; every recogniser must
// say yes to its own shape and no to everything else, since a path taken for a graph
// that is not its shape draws the wrong picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/software/bitmap.h"
#include "render/software/graph_shapes.h"
#include "render/software/software_canvas.h"
#include "test_surface.h"

namespace nivora {
namespace {

using namespace software;

// Effect graphs built on a software canvas; the graph keeps every node alive.
struct Graph {
    // Each Graph makes its own canvas, which serves here only to create bitmaps and effects; no
    // target is ever set or drawn to.
    std::unique_ptr<Canvas> canvas = create_software_canvas({1, 1});
    // The effects link to their inputs by raw pointer while this vector owns every node, so all
    // nodes of a case must stay here until the Graph goes.
    std::vector<std::unique_ptr<Image>> nodes;

    // No pixel data is passed: the recognisers look at the format and size, and the default 16 × 8
    // is what the bounds check further down expects.
    const Image* bitmap(PixelFormat format, SizeU size = {16, 8}) {
        auto b = canvas->create_bitmap(size, format, {});
        EXPECT_TRUE(b);
        nodes.push_back(std::move(*b));
        return nodes.back().get();
    }
    // Input 0 is wired always and input 1 only when given; for an alpha mask, the records further
    // down show input 0 as the source and input 1 as the mask.
    const Image* effect(const EffectParams& params, const Image* in0, const Image* in1 = nullptr) {
        auto e = *canvas->create_effect(params);
        e->set_input(0, in0);
        if (in1) e->set_input(1, in1);
        nodes.push_back(std::move(e));
        return nodes.back().get();
    }

    // Arrival times turned into visibility: alpha from red, a table from 1 to 0.
    static ColorMatrixEffect red_to_alpha() { return testing::red_to_alpha(); }
    // Leaves red, green and blue alone and maps alpha through `entries` values, the first half 1
    // and the rest 0: 16 entries give eight 1s then eight 0s, while a single entry gives one 0,
    // since 1 / 2 is 0.
    static TableTransferEffect fade(std::size_t entries = 16) {
        TableTransferEffect t;
        t.red_disable = t.green_disable = t.blue_disable = true;
        for (std::size_t i = 0; i < entries; ++i) t.alpha.push_back(i < entries / 2 ? 1.0f : 0.0f);
        return t;
    }
    // Builds the indexed-mask shape itself, with fresh nodes on every call, so two reveals in one
    // graph are two separate chains of three nodes.
    const Image* reveal(const TableTransferEffect& table = fade()) {
        return effect(table, effect(red_to_alpha(), bitmap(PixelFormat::Float)));
    }
    // A mask that reads `reach` pixels about the one it makes: lights over lights.
    const Image* lit(std::int32_t reach) {
        // Each pass puts one more diffuse light over the last, so lit(1) is a single light over an
        // A8 bitmap and lit(0) would be the bare bitmap.
        const Image* m = bitmap(PixelFormat::A8);
        for (std::int32_t i = 0; i < reach; ++i) m = effect(DistantDiffuseEffect{}, m);
        return m;
    }
    // Deviation 3, which the folded-blur record is later expected to report back.
    const Image* blur(const Image* in) { return effect(GaussianBlurEffect{3.0f}, in); }
};

// The five shapes the recognisers tell apart, and None for a graph that none of them should take.
enum class Shape { None, MaskedBitmap, IndexedMask, FoldedBlur, MaskedLighting, ByteMatrix };

// Names a shape in failure messages; the last return is reached only for a value outside the
// enumeration.
const char* name(Shape s) {
    switch (s) {
        case Shape::None:
            return "none";
        case Shape::MaskedBitmap:
            return "masked bitmap";
        case Shape::IndexedMask:
            return "indexed mask";
        case Shape::FoldedBlur:
            return "folded blur";
        case Shape::MaskedLighting:
            return "masked lighting";
        case Shape::ByteMatrix:
            return "byte matrix";
    }
    return "?";
}

// Takes the matrix by value and sets one entry; in the cases below, (3, 0) is labelled alpha into
// red and (4, 3) an alpha offset, so row 4 holds offsets.
ColorMatrixEffect with(ColorMatrixEffect m, int r, int c, float v) {
    m.m[r][c] = v;
    return m;
}

// Clamping is what separates the two shapes here: the clamped scaled blur must be refused, while
// the clamped trail with offsets must still be a byte matrix.
ColorMatrixEffect clamped(ColorMatrixEffect m) {
    m.clamp_output = true;
    return m;
}

// A glow's tint and fade: factors on straight colour, nothing else.
const ColorMatrixEffect kGlow = ColorMatrixEffect::scale(0.55f, 0.65f, 0.85f, 0.7f);

// A capture-free lambda converts to this function pointer; it builds the graph inside the Graph it
// is given and returns the top node, or null.
struct Case {
    const char* what;
    Shape want;
    const Image* (*build)(Graph& g);
};

TEST(GraphShapes, EachGraphIsRecognisedAsItsOwnShapeAndNoOther) {
    using PF = PixelFormat;
    // Static, so the table of labels and builders is made once however often the test runs.
    static const Case cases[] = {
        // An alpha mask of a bitmap under a mask that reads about its pixel only.
        {"bitmap under a reveal", Shape::MaskedBitmap,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8), g.reveal()); }},
        {"float bitmap under a reveal", Shape::MaskedBitmap,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Float), g.reveal()); }},
        {"bitmap under a mask reading two pixels about", Shape::MaskedBitmap,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8), g.lit(2)); }},
        {"bitmap under a mask reading three pixels about", Shape::None,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8), g.lit(3)); }},
        {"bitmap under a blurred reveal", Shape::None,
         [](Graph& g) {
             // The blur reads far more than the two pixels lit(2) shows a mask may read, so the
             // whole graph loses the shape.
             return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8), g.blur(g.reveal()));
         }},
        // A mask of two inputs reads as far as the further of them.
        {"bitmap under a reveal masked by a blurred reveal", Shape::None,
         [](Graph& g) {
             return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8),
                             g.effect(AlphaMaskEffect{}, g.reveal(), g.blur(g.reveal())));
         }},
        {"bitmap under a blurred reveal masked by a reveal", Shape::None,
         [](Graph& g) {
             // The order of the inner mask's inputs makes no difference: the blurred reveal is
             // refused whether it is the inner source or the inner mask.
             return g.effect(AlphaMaskEffect{}, g.bitmap(PF::Bgra8),
                             g.effect(AlphaMaskEffect{}, g.blur(g.reveal()), g.reveal()));
         }},
        {"tinted bitmap under a reveal", Shape::None,
         [](Graph& g) {
             // Only a bare bitmap counts as the source; one colour matrix between it and the mask
             // is enough to refuse the graph.
             return g.effect(AlphaMaskEffect{},
                             g.effect(ColorMatrixEffect::premultiplied_scale(1, 1, 1, 0.5f),
                                      g.bitmap(PF::Bgra8)),
                             g.reveal());
         }},

        // A table over a colour matrix over a float bitmap.
        {"reveal", Shape::IndexedMask, [](Graph& g) { return g.reveal(); }},
        {"reveal of an 8-bit bitmap", Shape::None,
         [](Graph& g) {
             // The same table and matrix over an 8-bit bitmap is refused, so the float format at
             // the bottom is part of the shape.
             return g.effect(Graph::fade(), g.effect(Graph::red_to_alpha(), g.bitmap(PF::Bgra8)));
         }},
        {"table straight over a float bitmap", Shape::None,
         [](Graph& g) { return g.effect(Graph::fade(), g.bitmap(PF::Float)); }},
        {"table over a blurred float bitmap", Shape::None,
         [](Graph& g) { return g.effect(Graph::fade(), g.blur(g.bitmap(PF::Float))); }},
        {"reveal with its alpha table off", Shape::None,
         [](Graph& g) {
             // With the alpha table off there is no alpha lookup to index, so the reveal is
             // refused.
             TableTransferEffect t = Graph::fade();
             t.alpha_disable = true;
             return g.reveal(t);
         }},
        {"reveal by a table of one entry", Shape::None,
         [](Graph& g) { return g.reveal(Graph::fade(1)); }},
        {"reveal by a table of two entries", Shape::IndexedMask,
         [](Graph& g) { return g.reveal(Graph::fade(2)); }},
        // The index numbers intervals below its unknown mark, 0xFFFF.
        {"reveal by a table of 65534 entries", Shape::IndexedMask,
         [](Graph& g) { return g.reveal(Graph::fade(65534)); }},
        {"reveal by a table of 65535 entries", Shape::None,
         [](Graph& g) { return g.reveal(Graph::fade(65535)); }},

        // A colour matrix that only scales, over a blur.
        {"scaled blur", Shape::FoldedBlur,
         [](Graph& g) { return g.effect(kGlow, g.blur(g.bitmap(PF::Bgra8))); }},
        {"premultiplied scale of a blur", Shape::FoldedBlur,
         [](Graph& g) {
             // Factors given as premultiplied fold into the blur just as straight ones do.
             return g.effect(ColorMatrixEffect::premultiplied_scale(0.5f, 0.6f, 0.7f, 0.8f),
                             g.blur(g.bitmap(PF::Bgra8)));
         }},
        {"blur scaled to nothing", Shape::FoldedBlur,
         [](Graph& g) {
             // All-zero factors are still a plain scale and are taken.
             return g.effect(ColorMatrixEffect::scale(0, 0, 0, 0), g.blur(g.bitmap(PF::Bgra8)));
         }},
        {"blur scaled with red into green", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 0, 1, 0.1f), g.blur(g.bitmap(PF::Bgra8))); }},
        {"blur scaled with alpha into red", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 3, 0, 0.1f), g.blur(g.bitmap(PF::Bgra8))); }},
        {"blur scaled with an alpha offset", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 4, 3, 0.1f), g.blur(g.bitmap(PF::Bgra8))); }},
        {"blur scaled and clamped", Shape::None,
         [](Graph& g) { return g.effect(clamped(kGlow), g.blur(g.bitmap(PF::Bgra8))); }},
        {"blur scaled by a negative factor", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 1, 1, -0.5f), g.blur(g.bitmap(PF::Bgra8))); }},
        {"blur scaled by an infinite factor", Shape::None,
         [](Graph& g) {
             // An infinite factor is refused, like the NaN and negative ones beside it, although
             // the matrix stays diagonal.
             return g.effect(with(kGlow, 2, 2, INFINITY), g.blur(g.bitmap(PF::Bgra8)));
         }},
        {"blur scaled by a NaN factor", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 3, 3, NAN), g.blur(g.bitmap(PF::Bgra8))); }},
        {"scaled lighting", Shape::None, [](Graph& g) { return g.effect(kGlow, g.lit(1)); }},

        // Lighting under a mask that reads about its pixel only.
        {"diffuse light under a reveal", Shape::MaskedLighting,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.lit(1), g.reveal()); }},
        {"specular light under a reveal", Shape::MaskedLighting,
         [](Graph& g) {
             // A specular light counts as much as a diffuse one as the lit source.
             return g.effect(AlphaMaskEffect{}, g.effect(DistantSpecularEffect{}, g.bitmap(PF::A8)),
                             g.reveal());
         }},
        {"light under a blurred reveal", Shape::None,
         [](Graph& g) { return g.effect(AlphaMaskEffect{}, g.lit(1), g.blur(g.reveal())); }},
        {"blur under a reveal", Shape::None,
         [](Graph& g) {
             // A blur is not a light, so a blur under the same reveal is refused.
             return g.effect(AlphaMaskEffect{}, g.blur(g.bitmap(PF::Bgra8)), g.reveal());
         }},

        // A diagonal matrix on straight colour of a BGRA8 bitmap.
        {"faded trail", Shape::ByteMatrix,
         [](Graph& g) { return g.effect(kGlow, g.bitmap(PF::Bgra8)); }},
        {"faded trail with offsets, clamped", Shape::ByteMatrix,
         [](Graph& g) {
             // The byte matrix takes offsets and clamping that the folded blur refuses: compare
             // the blur cases with an alpha offset and with clamping.
             return g.effect(clamped(with(with(kGlow, 4, 0, -0.01f), 4, 3, 0.2f)),
                             g.bitmap(PF::Bgra8));
         }},
        {"trail with blue into red", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 2, 0, 0.1f), g.bitmap(PF::Bgra8)); }},
        {"trail with an infinite offset", Shape::None,
         [](Graph& g) { return g.effect(with(kGlow, 4, 1, INFINITY), g.bitmap(PF::Bgra8)); }},
        {"trail scaled as premultiplied", Shape::None,
         [](Graph& g) {
             // A premultiplied scale is refused here although it is taken over a blur, since this
             // shape asks for factors on straight colour.
             return g.effect(ColorMatrixEffect::premultiplied_scale(0.9f, 0.9f, 0.9f, 0.9f),
                             g.bitmap(PF::Bgra8));
         }},
        {"faded float bitmap", Shape::None,
         [](Graph& g) { return g.effect(kGlow, g.bitmap(PF::Float)); }},
        {"faded opacity map", Shape::None,
         [](Graph& g) { return g.effect(kGlow, g.bitmap(PF::A8)); }},

        // Neither effect nor the right kind.
        {"a bare bitmap", Shape::None, [](Graph& g) { return g.bitmap(PF::Bgra8); }},
        {"nothing", Shape::None, [](Graph&) { return static_cast<const Image*>(nullptr); }},
    };
    // A fresh Graph per case, so no node or canvas is shared between cases.
    for (const Case& c : cases) {
        Graph g;
        const Image* top = c.build(g);
        // All five recognisers are asked about every graph, the null top included; each record
        // converts to true only when its recogniser took the graph.
        const Shape said[] = {
            static_cast<bool>(masked_bitmap_shape(top)) ? Shape::MaskedBitmap : Shape::None,
            static_cast<bool>(indexed_mask_shape(top)) ? Shape::IndexedMask : Shape::None,
            static_cast<bool>(folded_blur_shape(top)) ? Shape::FoldedBlur : Shape::None,
            static_cast<bool>(masked_lighting_shape(top)) ? Shape::MaskedLighting : Shape::None,
            static_cast<bool>(byte_matrix_shape(top)) ? Shape::ByteMatrix : Shape::None,
        };
        // Any yes for a shape other than the wanted one fails, so a case wanted as None fails on
        // any yes at all.
        for (Shape s : said) {
            if (s == Shape::None) continue;
            EXPECT_EQ(s, c.want) << c.what << ": taken for a " << name(s);
        }
        // The loop above alone would pass if every recogniser said no, so a wanted shape must also
        // appear among the answers.
        if (c.want != Shape::None) {
            EXPECT_NE(std::find(std::begin(said), std::end(said), c.want), std::end(said))
                << c.what << ": not taken for a " << name(c.want);
        }
    }
}

// The records name the very nodes the paths work on.
TEST(GraphShapes, TheRecordsHoldTheNodesOfTheirShape) {
    Graph g;
    const Image* picture = g.bitmap(PixelFormat::Bgra8);
    const Image* reveal = g.reveal();
    const Image* masked = g.effect(AlphaMaskEffect{}, picture, reveal);
    // The record must point at the top mask node, its first input as source and its second as
    // mask, not at copies of them.
    const MaskedBitmapShape mb = masked_bitmap_shape(masked);
    EXPECT_EQ(mb.effect, masked);
    EXPECT_EQ(mb.source, picture);
    EXPECT_EQ(mb.mask, reveal);

    // The reveal used as the mask above is on its own an indexed mask, with the table as its top
    // node.
    const IndexedMaskShape im = indexed_mask_shape(reveal);
    ASSERT_TRUE(im);
    EXPECT_EQ(im.table, reveal);
    // The matrix node is found through the table's input 0, and the record must hold the address
    // of that node's own parameters, so equal pointers show it refers to them and holds no copy.
    const auto* matrix = dynamic_cast<const SoftwareEffect*>(im.table->input(0));
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(im.matrix, &std::get<ColorMatrixEffect>(matrix->params()));
    EXPECT_EQ(im.bitmap, matrix->input(0));
    // fade() gives 16 alpha entries, and the record's classes hold 16 entries for them too.
    EXPECT_EQ(im.params->alpha.size(), 16u);
    EXPECT_EQ(im.classes->size(), 16u);
    // The bounds are those of the float bitmap at the bottom, the default 16 × 8.
    EXPECT_EQ(im.bounds(), (RectI{0, 0, 16, 8}));

    // Straight factors (r, g, b, a) scale premultiplied colour by (r·a, g·a, b·a, a);
    // premultiplied factors are taken as they are.
    const Image* blur = g.blur(picture);
    // With straight factors (0.5, 0.25, 2, 0.5) the folded scale is (0.5 · 0.5, 0.25 · 0.5, 2 ·
    // 0.5, 0.5) = (0.25, 0.125, 1, 0.5).
    struct Fold {
        ColorMatrixEffect m;
        float want[4];
    } folds[] = {
        {ColorMatrixEffect::scale(0.5f, 0.25f, 2.0f, 0.5f), {0.25f, 0.125f, 1.0f, 0.5f}},
        {ColorMatrixEffect::premultiplied_scale(0.5f, 0.25f, 2.0f, 0.5f),
         {0.5f, 0.25f, 2.0f, 0.5f}},
    };
    for (const Fold& f : folds) {
        const FoldedBlurShape fb = folded_blur_shape(g.effect(f.m, blur));
        ASSERT_TRUE(fb);
        EXPECT_EQ(fb.blur, blur);
        // The record exposes the blur's own parameters, so its deviation is the 3 set in
        // Graph::blur.
        EXPECT_EQ(fb.params->standard_deviation, 3.0f);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(fb.scale[c], f.want[c]) << "channel " << c;
    }

    const Image* surface = g.bitmap(PixelFormat::A8);
    const Image* diffuse = g.effect(DistantDiffuseEffect{}, surface);
    const Image* specular = g.effect(DistantSpecularEffect{}, surface);
    // Both lights share one surface and one reveal; of the record's diffuse and specular pointers,
    // only the one matching the light's kind may be set.
    for (const Image* light : {diffuse, specular}) {
        const MaskedLightingShape ml =
            masked_lighting_shape(g.effect(AlphaMaskEffect{}, light, reveal));
        ASSERT_TRUE(ml);
        EXPECT_EQ(ml.lighting, light);
        EXPECT_EQ(ml.diffuse != nullptr, light == diffuse);
        EXPECT_EQ(ml.specular != nullptr, light == specular);
        EXPECT_EQ(ml.surface, surface);
        EXPECT_EQ(ml.mask, reveal);
    }

    const Image* trail = g.effect(ColorMatrixEffect::scale(0.9f, 0.9f, 0.9f, 0.9f), picture);
    const ByteMatrixShape bm = byte_matrix_shape(trail);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm.effect, trail);
    EXPECT_EQ(bm.source, picture);
    // scale(0.9, …) puts 0.9 on every factor, so the blue entry checked here reads 0.9 exactly.
    EXPECT_EQ(bm.matrix->m[2][2], 0.9f);
}

// A masked bitmap's bytes stand for it only where it is 8-bit and the region lies on it.
TEST(GraphShapes, AMaskedBitmapsBytesCoverOnlyRegionsOnAnEightBitSource) {
    // Regions are left, top, right, bottom, as the messages print them.
    struct Region {
        RectI r;
        bool covered;
    } regions[] = {
        {{0, 0, 16, 8}, true},   {{3, 2, 5, 4}, true},    {{15, 7, 16, 8}, true},
        {{-1, 0, 16, 8}, false}, {{0, -1, 16, 8}, false}, {{0, 0, 17, 8}, false},
        {{0, 0, 16, 9}, false},  {{20, 0, 24, 8}, false},
    };
    Graph g;
    const Image* reveal = g.reveal();
    const MaskedBitmapShape bytes =
        masked_bitmap_shape(g.effect(AlphaMaskEffect{}, g.bitmap(PixelFormat::Bgra8), reveal));
    const MaskedBitmapShape floats =
        masked_bitmap_shape(g.effect(AlphaMaskEffect{}, g.bitmap(PixelFormat::Float), reveal));
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(floats);
    for (const Region& r : regions) {
        // Only regions inside 0 ≤ x < 16, 0 ≤ y < 8 are covered: (15, 7, 16, 8) is the last pixel,
        // while one pixel past any edge, or a region wholly to the right, is not.
        EXPECT_EQ(bytes.bytes_cover(r.r), r.covered)
            << r.r.left << ' ' << r.r.top << ' ' << r.r.right << ' ' << r.r.bottom;
        // A float source is never covered, not even by its own full bounds.
        EXPECT_FALSE(floats.bytes_cover(r.r))
            << r.r.left << ' ' << r.r.top << ' ' << r.r.right << ' ' << r.r.bottom;
    }
}

}  // namespace
}  // namespace nivora
