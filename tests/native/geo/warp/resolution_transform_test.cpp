// The transform of a resolution target: signs from the resolutions,
// magnitudes from the extent and the pixel count.
#include <gtest/gtest.h>

#include <limits>

#include "geo/warp/resolution_transform.hpp"

namespace qv::geo::warp {
namespace {

TEST(ResolutionTransformTest, SignsChooseTheOriginAndTheSizeComesFromTheExtent) {
    const gis::Bounds b{0, 0, 10, 5};
    struct Case {
        double xres, yres;
        gis::Coefficients expected;
    };
    // The coefficients read as x = a·col + b·row + c and y = d·col + e·row + f. Pixels are 10 / 4
    // = 2.5 wide and 5 / 2 = 2.5 high. A positive xres starts at the left edge (0), a negative one
    // at the right (10); a negative yres starts at the top (5), a positive one at the bottom (0).
    // A NaN yres gives the north-up result.
    const Case cases[] = {
        {1, -1, {2.5, 0, 0, 0, -2.5, 5}},  // north-up
        {30, -30, {2.5, 0, 0, 0, -2.5, 5}},  // the magnitude is ignored
        {1, 1, {2.5, 0, 0, 0, 2.5, 0}},
        {-1, -1, {-2.5, 0, 10, 0, -2.5, 5}},
        {1, std::numeric_limits<double>::quiet_NaN(), {2.5, 0, 0, 0, -2.5, 5}},
    };
    for (const Case& c : cases) {
        auto t = transform_from_bounds_resolution(b, 4, 2, c.xres, c.yres);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->coefficients(), c.expected) << c.xres << " " << c.yres;
    }
}

TEST(ResolutionTransformTest, AZeroExtentOrNonFiniteBoundsAreTheTransformsErrors) {
    // Zero width gives a pixel of 0 / 4 = 0, which is refused; the infinite extent below fails the
    // finiteness rule instead.
    auto flat = transform_from_bounds_resolution({0, 0, 0, 5}, 4, 2, 1, -1);
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().message(), "transform must have positive pixel resolution");
    auto infinite = transform_from_bounds_resolution({0, 0, std::numeric_limits<double>::infinity(), 5}, 4, 2, 1, -1);
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error().message(), "transform coefficients must be finite");
}

}  // namespace
}  // namespace qv::geo::warp
