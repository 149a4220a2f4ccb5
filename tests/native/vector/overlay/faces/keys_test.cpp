#include "vector/overlay/faces/keys.hpp"

#include <gtest/gtest.h>

namespace qv::vector::overlay::faces {
namespace {

TEST(OverlayKeys, PointKeysOrderBitPatterns) {
    // Ascending key order: x bits first, each as an unsigned integer, so every
    // negative coordinate sorts after every non-negative one and larger
    // negative magnitudes later still; -0.0 is not +0.0.
    const model::Point ascending[] = {{0.0, 0.0}, {0.0, 1.0}, {0.0, -0.0}, {0.0, -1.0}, {0.5, 0.0},
                               {1.0, -2.0}, {1e300, 0.0}, {-0.0, 0.0}, {-1.0, 5.0}, {-2.0, 0.0}};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(point_key(ascending[i]), point_key(ascending[i + 1])) << i;
        EXPECT_FALSE(point_key(ascending[i + 1]) < point_key(ascending[i])) << i;
    }
    EXPECT_EQ(point_key({1.5, -3.0}), point_key({1.5, -3.0}));
    EXPECT_NE(point_key({0.0, 2.0}), point_key({-0.0, 2.0}));
}

TEST(OverlayKeys, EdgeKeysIgnoreDirection) {
    const model::Segment forward{{-1.0, 2.0}, {3.0, 4.0}};
    const model::Segment backward{{3.0, 4.0}, {-1.0, 2.0}};
    EXPECT_EQ(edge_key(forward), edge_key(backward));
    // (3, 4) has the smaller key: its x bits are those of a positive number.
    EXPECT_EQ(edge_key(forward).first, point_key({3.0, 4.0}));
    EXPECT_EQ(edge_key(forward).second, point_key({-1.0, 2.0}));
    EXPECT_NE(edge_key(forward), edge_key(model::Segment{{3.0, 4.0}, {-0.0, 2.0}}));
    EXPECT_NE(edge_key(model::Segment{{0, 0}, {1, 0}}), edge_key(model::Segment{{-0.0, 0}, {1, 0}}));
}

}  // namespace
}  // namespace qv::vector::overlay::faces
