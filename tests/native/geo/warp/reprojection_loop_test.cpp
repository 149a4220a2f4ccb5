// The reprojection pixel loop: one CRS on both sides is grid resampling,
// and pixels whose centres cannot be transformed are counted, the first one
// kept, and filled.
#include <gtest/gtest.h>

#include "geo/warp/reprojection_loop.hpp"

namespace qv::warp {
namespace {

gis::AffineTransform grid_of(double a, double b, double c, double d, double e, double f) {
    return *gis::AffineTransform::create(a, b, c, d, e, f);
}

TEST(ReprojectionLoopTest, OneCrsOnBothSidesSamplesTheSourceGrid) {
    const auto wgs84 = *crs::CrsSpec::from_string("EPSG:4326");
    const std::vector<double> values = {1, 2, 3, 4, 10, 20, 30, 40};
    const auto grid = grid_of(1, 0, 10, 0, -1, 50);
    const ReprojectedPixels out = reproject_pixels(values, 2, 2, 2, {std::nullopt, -1.0}, grid, grid, wgs84, wgs84,
                                                   gis::ResamplingMethod::Nearest);
    EXPECT_EQ(out.values, values);
    EXPECT_EQ(out.failed, 0u);
    EXPECT_FALSE(out.first_failure);
}

TEST(ReprojectionLoopTest, FailedPixelsAreCountedAndFilledBandByBand) {
    // Output in geographic degrees, source in Web Mercator: the centres of
    // the first row lie on the pole, which Mercator cannot reach.
    const auto wgs84 = *crs::CrsSpec::from_string("EPSG:4326");
    const auto mercator = *crs::CrsSpec::from_string("EPSG:3857");
    const std::vector<double> values(2 * 2 * 2, 5.0);
    const auto src = grid_of(2e7, 0, -2e7, 0, -2e7, 2e7);
    const auto dst = grid_of(1, 0, 0, 0, -10, 95);
    const ReprojectedPixels out = reproject_pixels(values, 2, 2, 2, {-9999.0}, src, dst, wgs84, mercator,
                                                   gis::ResamplingMethod::Nearest);
    EXPECT_EQ(out.failed, 2u);
    EXPECT_EQ(out.first_failure, (PixelPosition{0, 0}));
    EXPECT_EQ(out.values, (std::vector<double>{-9999, -9999, 5, 5, 0, 0, 5, 5}));
}

TEST(ReprojectionLoopTest, ASingularSourceGridFailsEveryPixel) {
    const auto wgs84 = *crs::CrsSpec::from_string("EPSG:4326");
    const ReprojectedPixels out = reproject_pixels(std::vector<double>(4, 1.0), 1, 2, 2, {}, grid_of(1, 2, 0, 2, 4, 0),
                                                   grid_of(1, 0, 0, 0, -1, 2), wgs84, wgs84,
                                                   gis::ResamplingMethod::Bilinear);
    EXPECT_EQ(out.failed, 4u);
    EXPECT_EQ(out.values, (std::vector<double>(4, 0.0)));
}

}  // namespace
}  // namespace qv::warp
