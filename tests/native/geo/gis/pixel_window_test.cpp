/*
 * Checks how signed 64-bit window values become a PixelWindow: offsets pass through, negative ones
 * included, while width and height must fit 32 unsigned bits.
 */
#include "geo/gis/pixel_window.hpp"

#include <gtest/gtest.h>

namespace qv::geo::gis {
namespace {

TEST(PixelWindowFromI64, TakesOffsetsAsGivenAndChecksTheSizeWidthFirst) {
    EXPECT_EQ(pixel_window_from_i64(-5, 7, 0, 4294967295).value(), (PixelWindow{-5, 7, 0, 4294967295u}));
    struct Case {
        std::int64_t width, height;
        const char* message;
    };
    // 4294967296 is 2^32, one more than the largest size accepted above. The case with both sizes
    // at -1 must name the width, which fixes the order of the checks.
    const Case cases[] = {
        {-1, 1, "window width must be a positive integer"},
        {4294967296, 1, "window width must be a positive integer"},
        {-1, -1, "window width must be a positive integer"},
        {1, -1, "window height must be a positive integer"},
        {1, 4294967296, "window height must be a positive integer"},
    };
    for (const Case& c : cases) {
        auto refused = pixel_window_from_i64(0, 0, c.width, c.height);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), GisError::Kind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), c.message);
    }
}

}  // namespace
}  // namespace qv::geo::gis
