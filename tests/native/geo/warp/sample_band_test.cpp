// The point-sampling kernel at the positions where rounding, edges and the
// nodata rule decide the result.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geo/warp/sample_band.hpp"

namespace qv::geo::warp {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto kNearest = gis::ResamplingMethod::Nearest;
constexpr auto kBilinear = gis::ResamplingMethod::Bilinear;

// 2 rows x 3 columns: 1 2 3 / 4 5 6.
const std::vector<double> kGrid = {1, 2, 3, 4, 5, 6};

std::optional<double> at(gis::ResamplingMethod method, double x, double y, std::optional<double> nodata = {},
                         const std::vector<double>& values = kGrid) {
    return sample_band(values, 2, 3, 0, method, x, y, nodata);
}

TEST(SampleBandTest, NearestRoundsHalvesAwayFromZeroAndStopsAtTheEdges) {
    EXPECT_EQ(at(kNearest, -0.5, 0), std::nullopt);  // the left edge of the first pixel rounds to -1
    EXPECT_EQ(at(kNearest, -0.49, 0), 1.0);
    EXPECT_EQ(at(kNearest, 0.5, 0), 2.0);
    EXPECT_EQ(at(kNearest, 1.5, 1.49), 6.0);
    EXPECT_EQ(at(kNearest, 2.5, 0), std::nullopt);  // width - 0.5
    EXPECT_EQ(at(kNearest, 0, 1.5), std::nullopt);
    EXPECT_EQ(at(kNearest, 1e300, 0), std::nullopt);
    EXPECT_EQ(at(kNearest, kNaN, 0), std::nullopt);
    EXPECT_EQ(at(kBilinear, 0, std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(SampleBandTest, BilinearDropsTapsOutsideAndRenormalises) {
    EXPECT_EQ(at(kBilinear, -0.25, 0), 1.0);  // left taps outside, lower taps of weight 0
    EXPECT_EQ(at(kBilinear, 1, 1), 5.0);      // a pixel centre uses that pixel alone
    EXPECT_DOUBLE_EQ(*at(kBilinear, 0.5, 0.5), 3.0);
    EXPECT_DOUBLE_EQ(*at(kBilinear, 1.75, 0), 2.75);
    EXPECT_DOUBLE_EQ(*at(kBilinear, 2.4, 1), 6.0);  // beyond the last centre of the row
    EXPECT_EQ(at(kBilinear, -1.5, 0), std::nullopt);
}

TEST(SampleBandTest, BesideANodataPixelTheOtherTapsShareTheWeight) {
    // (0.25, 0) weighs pixel 1 by 0.75 and pixel 2 by 0.25; with 1 as nodata
    // the 2 is all that remains.
    EXPECT_DOUBLE_EQ(*at(kBilinear, 0.25, 0), 1.25);
    EXPECT_EQ(at(kBilinear, 0.25, 0, 1.0), 2.0);
    // (0.5, 0.5) over 1 2 / 4 5 with 5 as nodata: (1 + 2 + 4) / 3.
    EXPECT_DOUBLE_EQ(*at(kBilinear, 0.5, 0.5, 5.0), 7.0 / 3.0);
    EXPECT_EQ(at(kNearest, 0, 0, 1.0), std::nullopt);
    const std::vector<double> all_nodata(6, -9999);
    EXPECT_EQ(at(kBilinear, 0.5, 0.5, -9999.0, all_nodata), std::nullopt);
}

TEST(SampleBandTest, NanNodataNeverContributesWhileANumericNodataLetsNanThrough) {
    const std::vector<double> with_nan = {kNaN, 2, 3, 4, 5, 6};
    EXPECT_DOUBLE_EQ(*at(kBilinear, 0.5, 0, kNaN, with_nan), 2.0);
    EXPECT_EQ(at(kNearest, 0, 0, kNaN, with_nan), std::nullopt);
    EXPECT_TRUE(std::isnan(*at(kBilinear, 0.5, 0, -9999.0, with_nan)));
    EXPECT_TRUE(std::isnan(*at(kNearest, 0, 0, -9999.0, with_nan)));
    EXPECT_TRUE(std::isnan(*at(kNearest, 0, 0, std::nullopt, with_nan)));  // no nodata: everything counts
    EXPECT_TRUE(usable_sample(kNaN, std::nullopt));
    EXPECT_FALSE(usable_sample(kNaN, kNaN));
    EXPECT_FALSE(usable_sample(-0.0, 0.0));
}

TEST(SampleBandTest, ReadsTheBandItIsGiven) {
    const std::vector<double> two_bands = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
    EXPECT_EQ(sample_band(two_bands, 2, 3, 1, kNearest, 2, 1, std::nullopt), 60.0);
}

}  // namespace
}  // namespace qv::geo::warp
