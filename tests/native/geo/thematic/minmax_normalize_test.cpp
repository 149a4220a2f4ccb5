/*
 * Rescales the valid cells of a raster to 0..1 by its minimum and maximum and checks the float32
 * result, including a constant raster and a span too wide for a double. Values go through stats
 * first, and minmax_array builds the output from that result. The method name and clip range
 * checks are tested on their own. The last test covers output_info, which describes a result
 * raster by combining the source's metadata with the new array.
 */
#include "geo/thematic/minmax_normalize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/thematic/thematic_output.hpp"

namespace qv::geo::thematic {
namespace minmax_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// No nodata value, mask or clip is set, so a cell can be invalid here only by being NaN or
// infinite. At least one must be finite, since stats refuses a raster without valid cells.
Stats stats_of(std::vector<double> values) {
    const std::size_t n = values.size();
    auto array = gis::RasterArray::create(gis::RasterData(std::move(values)), 1, 1, n);
    EXPECT_TRUE(array.ok());
    auto result = stats(*array, {std::nullopt}, std::nullopt, std::nullopt);
    EXPECT_TRUE(result.ok());
    return std::move(result).value();
}

// Runs both stages on a one-row raster; the shape handed to minmax_array has to match the one
// stats_of used.
std::vector<float> normalised(std::vector<double> values) {
    const std::size_t n = values.size();
    auto array = minmax_array(stats_of(std::move(values)), 1, 1, n);
    EXPECT_TRUE(array.ok());
    return *array->data().get<float>();
}

TEST(MinMaxNormalize, RescalesValidCellsAndLeavesOthersNan) {
    // With minimum 1 and maximum 5, the 3 becomes (3 - 1) / 4 = 0.5. The NaN takes no part in the
    // range.
    const auto out = normalised({1, kNan, 3, 5});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 1.0f);
}

TEST(MinMaxNormalize, ConstantRasterIsZero) {
    // Minimum and maximum are both 4, so the plain quotient would be 0 / 0; valid cells must come
    // out as 0 and not as NaN.
    const auto out = normalised({4, 4, kNan});
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_TRUE(std::isnan(out[2]));
}

TEST(MinMaxNormalize, SpanBeyondTheFloat64Range) {
    // max − min overflows to infinity: the plain quotient would give 0 for
    // the middle and NaN for the top.
    const auto out = normalised({-kMax, 0, kMax});
    // Whole vectors can be compared because no NaN is expected among the cells.
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST(MinMaxNormalize, MethodAndClipChecks) {
    EXPECT_TRUE(check_normalize_method("minmax").ok());
    // The name must match exactly: other letter case, a trailing space and the empty string are
    // refused like an unknown method.
    for (const char* method : {"MinMax", "minmax ", "", "zscore"}) {
        const auto checked = check_normalize_method(method);
        ASSERT_FALSE(checked.ok()) << method;
        EXPECT_EQ(checked.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), "unsupported_option: normalize_raster supports only method='minmax'");
    }
    const auto good = clip_range(-1, 2);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good->low, -1);
    EXPECT_EQ(good->high, 2);
    // Equal bounds are refused as well as reversed ones, so a clip range always has a positive
    // width.
    const double bad[][2] = {{5, 5}, {10, 0}, {0, kInf}, {kNan, 1}, {-kInf, 0}};
    for (const auto& b : bad) {
        const auto checked = clip_range(b[0], b[1]);
        ASSERT_FALSE(checked.ok()) << b[0] << ", " << b[1];
        EXPECT_EQ(checked.error().message(), "invalid_argument: clip must be finite and ordered as (min, max)");
    }
}

// The source is 9 x 9 with one band and the output 2 x 2 with three, so a field taken from the
// wrong side shows up.
TEST(ThematicOutputInfo, TakesShapeTypeAndNodataKeepsTheRest) {
    gis::RasterInfo source = gis::RasterInfo::create("dem.tif", 9, 9, 1);
    source.driver = "GTiff";
    source.transform = gis::Coefficients{10, 0, 500000, 0, -10, 4600050};
    source.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "32633"}};
    source.is_georeferenced = true;
    source.nodata_per_band = {-9999.0};
    source.warnings.emplace_back("w", "kept");
    auto output = gis::RasterArray::create(gis::RasterData::zeros(gis::DType::UInt8, 12), 3, 2, 2);
    ASSERT_TRUE(output.ok());
    // Width, height, band count and dtypes come from the array and nodata from the third argument.
    // The -9999 of the source must not survive, while path, driver, transform, CRS and warnings
    // must.
    const gis::RasterInfo info = output_info(source, *output, {0.0, 0.0, 0.0});
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.band_count, 3u);
    EXPECT_EQ(info.dtype_per_band, (std::vector<std::string>{"uint8", "uint8", "uint8"}));
    EXPECT_EQ(info.nodata_per_band, (gis::NodataPerBand{0.0, 0.0, 0.0}));
    EXPECT_EQ(info.path, source.path);
    EXPECT_EQ(info.driver, "GTiff");
    EXPECT_EQ(info.transform, source.transform);
    EXPECT_EQ(info.crs_authority, source.crs_authority);
    EXPECT_TRUE(info.is_georeferenced);
    ASSERT_EQ(info.warnings.size(), 1u);
    EXPECT_EQ(info.warnings[0].message, "kept");
}

}  // namespace minmax_test
}  // namespace qv::geo::thematic
