// Pixel centres and the pixel of a world point, on a north-up grid with
// its origin at (0, 10) and unit pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/gis/grid_points.hpp"

namespace qv::geo::gis::affine {
namespace {

// The coefficients give x = col and y = 10 - row at a pixel's top-left corner, so y falls as rows
// grow.
const AffineTransform kUnitGrid = *AffineTransform::create(1, 0, 0, 0, -1, 10);

TEST(GridPointsTest, CentresAndContainingPixels) {
    EXPECT_EQ(*pixel_center(kUnitGrid, 0, 0), (WorldPoint{0.5, 9.5}));
    // The arguments are row, then column, and both may lie outside the grid: row -3 has its centre
    // at -2.5, so y = 10 + 2.5 = 12.5, and column -1 gives x = -0.5.
    EXPECT_EQ(*pixel_center(kUnitGrid, -3, -1), (WorldPoint{-0.5, 12.5}));
    struct Case {
        double x, y;
        PixelIndex pixel;
    };
    // Positions are rounded down, not toward zero. For (-0.25, 10.25) column and row both come to
    // -0.25 and give -1; truncation would put the point in pixel (0, 0).
    const Case cases[] = {
        {0.5, 9.5, {0, 0}},
        {1.0, 9.0, {1, 1}},  // a pixel's right and bottom edges belong to the next pixel
        {-0.25, 10.25, {-1, -1}},
        {0.0, 10.0, {0, 0}},
        {3.0, 5.0, {5, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(*containing_pixel(kUnitGrid, c.x, c.y), c.pixel) << c.x << ", " << c.y;
}

TEST(GridPointsTest, OverflowingCentresAndSingularGridsAreRefused) {
    // Row 2^63 - 1 is about 9.2e18, and times 1e300 that passes the largest double, so y becomes
    // infinite although the inputs are finite.
    const AffineTransform tall = *AffineTransform::create(1, 0, 0, 0, 1e300, 0);
    auto far = pixel_center(tall, std::numeric_limits<std::int64_t>::max(), 0);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().display(), "InvalidTransform: pixel coordinate produced non-finite world coordinate");
    // The determinant is 1 * 4 - 2 * 2 = 0, so no inverse exists to lead from world to pixel.
    auto singular = containing_pixel(*AffineTransform::create(1, 2, 0, 2, 4, 0), 0, 0);
    ASSERT_FALSE(singular);
    EXPECT_EQ(singular.error().display(), "InvalidTransform: transform is not invertible");
}

TEST(GridPointsTest, NonFinitePointsAndPixelsPastTheIntegerRangeAreRefused) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // With pixels of 1e-6, x = 1e14 means column 1e20, past the 64-bit limit of about 9.22e18. The
    // point is finite, so the range has to be checked on the computed index.
    const AffineTransform fine = *AffineTransform::create(1e-6, 0, 0, 0, -1e-6, 0);
    const struct {
        const AffineTransform& grid;
        double x, y;
    } refused[] = {{kUnitGrid, kNaN, 5}, {kUnitGrid, 5, kNaN}, {kUnitGrid, kInf, 5}, {kUnitGrid, 1e300, 5}, {fine, 1e14, 0}};
    for (const auto& c : refused) {
        auto pixel = containing_pixel(c.grid, c.x, c.y);
        ASSERT_FALSE(pixel) << c.x << ", " << c.y;
        EXPECT_EQ(pixel.error().display(), "InvalidArgument: rowcol coordinates must be finite and within range");
    }
    // Columns near the end of the range still map.
    const auto near_end = containing_pixel(fine, 9e12, -1e-7);
    ASSERT_TRUE(near_end);
    // 9e12 / 1e-6 is about 9e18, still within 64 bits. The bound is a little lower to leave room
    // for rounding in the division.
    EXPECT_GT(near_end->col, 8'990'000'000'000'000'000);
    EXPECT_EQ(near_end->row, 0);
}

TEST(GridPointsTest, ThePixelConventionNote) {
    const RasterWarning w = pixel_convention_warning();
    EXPECT_EQ(w.code, "pixel_convention_explicit");
    EXPECT_EQ(w.message, "xy uses pixel centers by default; affine coefficients map pixel corners");
    EXPECT_EQ(w.field, "transform");
}

}  // namespace
}  // namespace qv::geo::gis::affine
