/*
 * Checks that cropping returns the window's samples row by row and band after band, for numbers
 * and for bools.
 */
#include "geo/rasterize/window_copy.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace qv::geo::rasterize {
namespace {

TEST(WindowCopy, CopiesTheWindowOfEveryBandInOrder) {
    // Two bands of 3 rows × 4 columns holding 0..23.
    std::vector<double> values(24);
    std::iota(values.begin(), values.end(), 0.0);
    // The window reads column, row, width, height: band 0 starts at 1 * 4 + 1 = 5, and band 1 lies
    // 12 samples further on, at 17.
    EXPECT_EQ(crop_values(values, 2, 3, 4, {1, 1, 2, 2}), (std::vector<double>{5, 6, 9, 10, 17, 18, 21, 22}));
    EXPECT_EQ(crop_values(values, 2, 3, 4, {0, 0, 4, 3}), values);
    EXPECT_TRUE(crop_values(values, 2, 3, 4, {1, 1, 0, 2}).empty());

    std::vector<bool> flags(12, false);
    flags[7] = true;  // row 1, column 3
    EXPECT_EQ(crop_values_bool(flags, 1, 3, 4, {3, 0, 1, 3}), (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace qv::geo::rasterize
