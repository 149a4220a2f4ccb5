#include "viewer/terrain/dem_heights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qv::viewer::terrain {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(DemHeights, OnlyValidHeightsSetTheRangeAndTheRestTakeTheLowest) {
    // 5 and 7 are the only heights that count: 20000, -1001, NaN, infinity
    // and the nodata value -9999 are replaced by 5; the bounds -1000 and
    // 10000 stay as they are without widening the range.
    std::vector<float> h{20000.0f, kNan, -1000.0f, 5.0f, 7.0f, 10000.0f, -9999.0f, 6.0f, -1001.0f, -kInf};
    auto range = clean_heights(h, -9999.0);
    ASSERT_TRUE(range) << range.error().display();
    EXPECT_EQ(range->min_h, 5.0f);
    EXPECT_EQ(range->max_h, 7.0f);
    EXPECT_EQ(h, (std::vector<float>{5.0f, 5.0f, -1000.0f, 5.0f, 7.0f, 10000.0f, 5.0f, 6.0f, 5.0f, 5.0f}));
}

TEST(DemHeights, WithoutNodataEveryFiniteHeightInsideTheBoundsCounts) {
    const struct {
        std::vector<float> heights;
        std::optional<double> nodata;
        float min_h, max_h;
    } cases[] = {
        {{-9999.0f, 3.0f}, std::nullopt, 3.0f, 3.0f},  // below -1000 anyway
        {{-999.5f, 9999.5f}, std::nullopt, -999.5f, 9999.5f},
        {{0.0f, 2.0f}, 0.0, 2.0f, 2.0f},               // nodata 0
        {{1.0f, kNan}, std::numeric_limits<double>::quiet_NaN(), 1.0f, 1.0f},
        {{2.0f, -kInf, 3.0f}, -1e300, 2.0f, 3.0f},    // beyond f32: matches nothing
        {{2.0f, 3.0f}, std::numeric_limits<double>::max(), 2.0f, 3.0f},
    };
    for (const auto& c : cases) {
        std::vector<float> h = c.heights;
        auto range = clean_heights(h, c.nodata);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->min_h, c.min_h);
        EXPECT_EQ(range->max_h, c.max_h);
    }
}

TEST(DemHeights, ADemWithoutOneValidHeightIsRefusedUntouched) {
    std::vector<float> h{kNan, 20000.0f, -1000.0f, 10000.0f, 4.0f};
    auto range = clean_heights(h, 4.0);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().display(), "DEM has no valid height samples");
    EXPECT_TRUE(std::isnan(h[0]));
    EXPECT_EQ(h[1], 20000.0f);
    EXPECT_EQ(h[4], 4.0f);
}

}  // namespace
}  // namespace qv::viewer::terrain
