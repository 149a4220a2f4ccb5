// The reprojection pixel loop: one CRS on both sides is grid resampling,
// and pixels whose centres cannot be transformed are counted, the first one
// kept, and filled; the same pixels for any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/warp/reprojection_loop.hpp"

namespace qv::geo::warp {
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

TEST(ReprojectionLoopTest, ASingularSourceGridFillsEveryBandWhereverTheCentresLand) {
    // Every pixel fails, the first at the first row and column, each band
    // filled with its own value: whether the centres transform, fail to, or
    // the pair is refused, and on any thread count. An empty grid fails none.
    struct Case {
        const char* what;
        const char* dst_crs;
        const char* src_crs;
        std::size_t height, width;
    };
    const Case cases[] = {
        {"one CRS", "EPSG:4326", "EPSG:4326", 3, 5},
        {"degrees from Mercator, past its latitudes", "EPSG:4326", "EPSG:3857", 4, 2},
        {"a refused pair", "EPSG:4326", "IAU:30100", 2, 3},
        {"no rows", "EPSG:4326", "EPSG:3857", 0, 4},
        {"no columns", "EPSG:4326", "EPSG:3857", 3, 0},
    };
    const gis::raster_values::BandValues nodata = {-9999.0, std::nullopt, 7.5};
    for (const Case& c : cases) {
        const std::size_t plane = c.height * c.width;
        std::vector<double> expected;
        for (const double fill : {-9999.0, 0.0, 7.5}) expected.insert(expected.end(), plane, fill);
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
            const ReprojectedPixels out = reproject_pixels(
                std::vector<double>(3 * plane, 1.0), 3, c.height, c.width, nodata, grid_of(1, 2, 0, 2, 4, 0),
                grid_of(1, 0, 0, 0, -30, 95), *crs::CrsSpec::from_string(c.dst_crs),
                *crs::CrsSpec::from_string(c.src_crs), gis::ResamplingMethod::Bilinear, threads);
            EXPECT_EQ(out.values, expected);
            EXPECT_EQ(out.failed, plane);
            EXPECT_EQ(out.first_failure, plane == 0 ? std::nullopt : std::optional(PixelPosition{0, 0}));
        }
    }
}

TEST(ReprojectionLoopTest, OneThreadAndSeveralGiveTheSameBytes) {
    // Steep gradients (a ramp folded every few pixels), nodata holes and a
    // NaN in two bands; the output grid reaches past the top of the Mercator
    // square, so its first rows fail and are filled.
    constexpr std::size_t kBands = 2, kHeight = 192, kWidth = 256;
    std::vector<double> values(kBands * kHeight * kWidth);
    for (std::size_t k = 0; k < kBands; ++k)
        for (std::size_t r = 0; r < kHeight; ++r)
            for (std::size_t c = 0; c < kWidth; ++c) {
                const std::size_t at = (k * kHeight + r) * kWidth + c;
                values[at] = static_cast<double>((c * 37 + r * 101 + k) % 13) * 1000.0 + std::sin(0.1 * c);
                if ((r * 7 + c * 3) % 29 == 0) values[at] = -9999.0;
            }
    values[kHeight * kWidth + 5 * kWidth + 7] = std::numeric_limits<double>::quiet_NaN();
    const auto wgs84 = *crs::CrsSpec::from_string("EPSG:4326");
    const auto mercator = *crs::CrsSpec::from_string("EPSG:3857");
    const auto src = grid_of(2e7 / kWidth, 0, -1e7, 0, -3e7 / kHeight, 1.5e7);
    const auto dst = grid_of(90.0 / kWidth, 0, -45, 0, -95.0 / kHeight, 90);
    for (const auto method : {gis::ResamplingMethod::Nearest, gis::ResamplingMethod::Bilinear}) {
        const ReprojectedPixels one =
            reproject_pixels(values, kBands, kHeight, kWidth, {-9999.0}, src, dst, wgs84, mercator, method, 1);
        ASSERT_GT(one.failed, 0u);
        for (const unsigned threads : {2u, 5u}) {
            const ReprojectedPixels many =
                reproject_pixels(values, kBands, kHeight, kWidth, {-9999.0}, src, dst, wgs84, mercator, method, threads);
            ASSERT_EQ(many.values.size(), one.values.size());
            EXPECT_EQ(std::memcmp(many.values.data(), one.values.data(), one.values.size() * sizeof(double)), 0)
                << threads;
            EXPECT_EQ(many.failed, one.failed);
            EXPECT_EQ(many.first_failure, one.first_failure);
        }
    }
}

}  // namespace
}  // namespace qv::geo::warp
