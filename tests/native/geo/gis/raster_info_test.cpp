/*
 * Checks the metadata record of a raster and the helpers around it. RasterInfo::create fills in
 * the path, the size and a few defaults and leaves the rest empty for later steps to set. The path
 * is stored as text, so bytes that aren't UTF-8 are replaced on the way in. Height system names
 * and warning codes are plain strings compared exactly.
 */
#include "geo/gis/raster_info.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::geo::gis {
namespace {

TEST(RasterInfo, ANewRecordKnowsOnlyItsSize) {
    const RasterInfo info = RasterInfo::create("dem.tif", 4, 3, 3);
    EXPECT_EQ(info.path, "dem.tif");
    EXPECT_EQ(info.driver, "GTiff");
    EXPECT_EQ(info.width, 4u);
    EXPECT_EQ(info.height, 3u);
    EXPECT_EQ(info.band_count, 3u);
    // The vector holds three empty optionals, one slot per band, so code may index it by band
    // before any nodata is known. The dtype list below has no such slots and starts empty.
    EXPECT_EQ(info.nodata_per_band, (std::vector<std::optional<double>>(3)));
    EXPECT_TRUE(info.dtype_per_band.empty());
    EXPECT_EQ(info.height_system, "unspecified");
    EXPECT_FALSE(info.is_georeferenced);
    // Each optional counts as true once it holds a value, so this single check fails as soon as
    // one of them is set.
    EXPECT_FALSE(info.transform || info.bounds || info.resolution || info.crs_wkt || info.crs_authority ||
                 info.block_size || info.tiling || info.compression);
    EXPECT_TRUE(info.warnings.empty());

    const RasterInfo empty = RasterInfo::create("x.tif", 1, 1, 0);
    EXPECT_TRUE(empty.nodata_per_band.empty());
}

TEST(RasterInfo, APathThatIsNotUtf8BecomesText) {
    EXPECT_EQ(RasterInfo::create(std::string("a\xFF.tif"), 1, 1, 1).path, "a\xEF\xBF\xBD.tif");
}

TEST(RasterInfo, ReprQuotesTheTexts) {
    RasterInfo info = RasterInfo::create("my \"dem\".tif", 4, 3, 2);
    EXPECT_EQ(info.repr(), "RasterInfo(path=\"my \\\"dem\\\".tif\", driver=\"GTiff\", width=4, height=3, band_count=2)");
}

TEST(RasterInfo, HeightSystemsAreComparedExactly) {
    for (const char* name : {"ellipsoidal", "orthometric_egm96", "chart_datum", "unspecified"}) {
        EXPECT_TRUE(is_valid_height_system(name)) << name;
    }
    // Case and surrounding blanks matter here, unlike in ResamplingMethod::parse, and an empty
    // string is not taken to mean unspecified.
    for (const char* name : {"Ellipsoidal", " ellipsoidal", "unspecified ", "geoid", ""}) {
        EXPECT_FALSE(is_valid_height_system(name)) << name;
    }
}

TEST(RasterWarning, SelectingByCodeKeepsOrderAndCopies) {
    const std::vector<RasterWarning> warnings = {
        {"missing_crs", "raster has no CRS", "crs"},
        {"missing_transform", "raster has no transform", "transform"},
        {"missing_crs", "second", std::nullopt},
    };
    // The first and third warnings match and come back in that order; the third has no field and
    // must stay without one.
    const auto selected = warnings_with_code(warnings, "missing_crs");
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], warnings[0]);
    EXPECT_EQ(selected[1].message, "second");
    EXPECT_FALSE(selected[1].field.has_value());
}

}  // namespace
}  // namespace qv::geo::gis
