#include "vector/overlay/faces/ring_bands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "vector/overlay/fixtures.hpp"

namespace qv::vector::overlay::faces {
namespace {

using fixtures::seg;

// Every piece whose closed height range holds y must be among those near y.
void expect_found_everywhere(const std::vector<model::Segment>& pieces, const std::vector<double>& heights) {
    const RingBands bands(pieces);
    for (const double y : heights) {
        const auto near = bands.near(y);
        const std::set<std::size_t> listed(near.begin(), near.end());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const double low = std::min(pieces[i].start.y, pieces[i].end.y);
            const double high = std::max(pieces[i].start.y, pieces[i].end.y);
            if (low <= y && y <= high) {
                EXPECT_TRUE(listed.count(i)) << "piece " << i << " at y = " << y;
            }
        }
    }
}

TEST(RingBands, FindEveryPieceAcrossItsHeights) {
    // A zigzag of 400 short pieces between y = 0 and y = 1, steps of 1/4 in
    // x, then one piece back across the whole height: many bands, and one
    // piece filed in all of them.
    std::vector<model::Segment> zigzag;
    for (int i = 0; i < 400; ++i) zigzag.push_back(seg(i * 0.25, i % 2, (i + 1) * 0.25, (i + 1) % 2));
    zigzag.push_back(seg(100, 0, 0, 0));
    std::vector<double> heights;
    for (int k = 0; k <= 64; ++k) heights.push_back(k / 64.0);
    heights.push_back(0x1p-60);
    heights.push_back(1.0 - 0x1p-53);
    expect_found_everywhere(zigzag, heights);

    // Tall pieces side by side: filing each in every band would be quadratic,
    // so the bands thin out, and still every piece is found.
    std::vector<model::Segment> comb;
    for (int i = 0; i < 2000; ++i) comb.push_back(seg(i, i % 7 == 0 ? 0.5 : 0, i, 1000));
    expect_found_everywhere(comb, {0.0, 0.25, 0.5, 1.0, 499.5, 999.0, 1000.0});
}

TEST(RingBands, NothingOutsideTheRingsHeights) {
    const std::vector<model::Segment> triangle{seg(0, 1, 2, 1), seg(2, 1, 1, 3), seg(1, 3, 0, 1)};
    const RingBands bands(triangle);
    EXPECT_TRUE(bands.near(0.5).empty());
    EXPECT_TRUE(bands.near(3.5).empty());
    EXPECT_EQ(bands.near(1.0).size(), 3u);
    EXPECT_TRUE(RingBands(std::vector<model::Segment>{}).near(0.0).empty());
    // A flat ring, all at one height.
    const std::vector<model::Segment> flat{seg(0, 2, 1, 2), seg(1, 2, 0, 2)};
    EXPECT_EQ(RingBands(flat).near(2.0).size(), 2u);
}

}  // namespace
}  // namespace qv::vector::overlay::faces
