/*
 * Feeds small float64 rasters to stats and checks which cells count as valid and what minimum,
 * maximum, mean and deviation follow. A cell is left out when it equals its own band's nodata, is
 * masked off or is not finite. Statistics run over the valid cells of all bands together, after
 * clipping. When nothing valid remains, stats returns an error instead of a result.
 */
#include "geo/thematic/raster_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::thematic {
namespace stats_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Values are given band by band, and row by row within a band.
gis::RasterArray floats(std::vector<double> values, std::size_t bands, std::size_t height, std::size_t width) {
    auto array = gis::RasterArray::create(gis::RasterData(std::move(values)), bands, height, width);
    EXPECT_TRUE(array.ok());
    return std::move(array).value();
}

TEST(ThematicStats, ExcludesNodataMaskedAndNonFiniteCellsPerBand) {
    // Two bands of 2 × 2; band 0's nodata is 7, band 1 has none, so the 7 of
    // band 1 counts. The mask drops the last cell of each band.
    const gis::RasterArray array = floats({7, 1, kNan, 9, 7, kInf, 3, -2}, 2, 2, 2);
    // True keeps a cell. Band 0 loses 7 to nodata, NaN as non-finite and 9 to the mask, leaving 1;
    // band 1 loses infinity and the masked -2, leaving 7 and 3.
    const std::vector<bool> mask = {true, true, true, false, true, true, true, false};
    const auto result = stats(array, {7.0, std::nullopt}, mask, std::nullopt);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->valid, (std::vector<bool>{false, true, false, false, true, false, true, false}));
    EXPECT_EQ(result->valid_count, 3u);
    // Counts each excluded cell whatever the reason, so it and valid_count add up to the 8 cells.
    EXPECT_EQ(result->nodata_count, 5u);
    EXPECT_EQ(result->min, 1);
    EXPECT_EQ(result->max, 7);
    EXPECT_DOUBLE_EQ(result->mean, 11.0 / 3);
    // Population deviation of {1, 7, 3} around 11/3.
    EXPECT_DOUBLE_EQ(result->std, std::sqrt((64.0 + 100.0 + 4.0) / 27.0));
}

TEST(ThematicStats, ClipReplacesValidValuesOnly) {
    const gis::RasterArray array = floats({-5, 5, 15, 99}, 1, 1, 4);
    const auto result = stats(array, {99.0}, std::nullopt, ClipRange{0, 10});
    ASSERT_TRUE(result.ok());
    // -5 and 15 move to the bounds, but the nodata 99 keeps its value instead of becoming 10. The
    // minimum, maximum and mean are those of 0, 5 and 10.
    EXPECT_EQ(result->values, (std::vector<double>{0, 5, 10, 99}));
    EXPECT_EQ(result->min, 0);
    EXPECT_EQ(result->max, 10);
    EXPECT_EQ(result->mean, 5);
}

TEST(ThematicStats, StaysExactAroundALargeOffset) {
    // A one-pass sum of squares would lose these deviations entirely.
    const gis::RasterArray array = floats({1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4}, 1, 2, 2);
    const auto result = stats(array, {std::nullopt}, std::nullopt, std::nullopt);
    ASSERT_TRUE(result.ok());
    // The deviations are ±1.5 and ±0.5, so the variance is (2.25 + 0.25 + 0.25 + 2.25) / 4.
    // Squares near 1e18 are 128 apart in a double, far coarser than that.
    EXPECT_DOUBLE_EQ(result->std, std::sqrt(1.25));
}

TEST(ThematicStats, NoValidCellIsAnEmptyRaster) {
    // Each cell drops out for a different reason: nodata, NaN and the mask.
    const gis::RasterArray array = floats({0, kNan, 2}, 1, 1, 3);
    const auto result = stats(array, {0.0}, std::vector<bool>{true, true, false}, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidArgument);
    EXPECT_EQ(result.error().message(), "empty_raster: no valid raster cells remain");
}

}  // namespace stats_test
}  // namespace qv::geo::thematic
