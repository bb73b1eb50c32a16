// The bands the frost's lighting and haze are worked in, one a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frost/frostdraw.h"

namespace nivora {
namespace {

using frost_look::kBandMargin;
using frost_look::kBands;

// Rebuilds each band from the pane width: narrow bands are ceil(width / kBands) columns wide, and
// the wide band extends each one by kBandMargin, clamped to the pane.
TEST(FrostBand, NarrowBandsShareTheWidthAndWideOnesReachTheMarginBeyond) {
    for (const SizeU size : {SizeU{300, 170}, SizeU{301, 9}, SizeU{302, 9}, SizeU{16, 16},
                             SizeU{1920, 1080}, SizeU{100, 5}}) {
        const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);
        // Rounding up can carry the last band past the edge, so its right is clipped by the min
        // below. If kBands were 4 and the width 301, share would be 76 and band 3 would end at 301
        // rather than 304.
        const float share = std::ceil(w / static_cast<float>(kBands));
        const auto margin = static_cast<float>(kBandMargin);
        for (std::uint32_t k = 0; k < kBands; ++k) {
            const FrostBand b = frost_band(k, size);
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " band " << k);
            const float left = static_cast<float>(k) * share;
            const float right = std::min(left + share, w);
            EXPECT_EQ(b.narrow.left, left);
            EXPECT_EQ(b.narrow.right, right);
            EXPECT_EQ(b.wide.left, std::max(left - margin, 0.0f));
            EXPECT_EQ(b.wide.right, std::min(right + margin, w));
            // Bands split only the width; both rectangles span the full height.
            for (const RectF& r : {b.narrow, b.wide}) {
                EXPECT_EQ(r.top, 0.0f);
                EXPECT_EQ(r.bottom, h);
            }
        }
        // Together the narrow bands cover the width once.
        EXPECT_EQ(frost_band(kBands - 1, size).narrow.right, w);
    }
}

TEST(FrostBand, TheMarginIsTheFarHazesReach) {
    // The wide band must reach four far-haze blur radii beyond its narrow part.
    EXPECT_EQ(static_cast<float>(kBandMargin), 4.0f * frost_look::kHazeFarBlur);
}

}  // namespace
}  // namespace nivora
