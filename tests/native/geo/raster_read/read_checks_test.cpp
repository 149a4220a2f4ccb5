// The checks around a read: band selections, windows, the path extension,
// the reduction to selected bands and the RasterInfo of a read result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "geo/raster_read/read_checks.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_read {
namespace {

// The helpers around a read are called directly, without opening a file, mostly through tables of
// inputs and expected errors. Band numbers are 1-based and keep the caller's order through
// validate_bands, select_bands and select_band_metadata. read_result_info then builds the info of
// a result from the source's info plus the selection, window, transform and nodata. Some inputs
// break two rules at once, so the order of the checks is fixed here as well as their messages.
TEST(ReadChecksTest, BandSelections) {
    struct Case {
        std::optional<BandSelection> bands;
        std::optional<BandSelection> want;
        const char* error;
    };
    // No selection means all bands, but an empty selection is an error. In {2, 2, 9} the duplicate
    // is reported, not the out-of-range 9, so duplicates are looked for first.
    const Case cases[] = {
        {std::nullopt, BandSelection{1, 2, 3}, nullptr},
        {BandSelection{3, 1}, BandSelection{3, 1}, nullptr},
        {BandSelection{0}, std::nullopt, "band 0 is out of range; bands are 1-based and raster has 3 bands"},
        {BandSelection{1, 4}, std::nullopt, "band 4 is out of range; bands are 1-based and raster has 3 bands"},
        {BandSelection{2, 2, 9}, std::nullopt, "duplicate band selections are not supported"},
        {BandSelection{}, std::nullopt, "bands must not be empty"},
    };
    for (const Case& c : cases) {
        auto got = validate_bands(c.bands, 3);
        // A case sets either want or error; want decides which branch runs, so error may be null
        // when it is set.
        if (c.want) {
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_EQ(*got, *c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind(), gis::GisError::Kind::InvalidArgument);
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
    // Asking for all bands of a raster with none gives an empty list too, and the same error as an
    // explicit empty selection.
    EXPECT_EQ(validate_bands(std::nullopt, 0).error().message(), "bands must not be empty");
}

TEST(ReadChecksTest, WindowsMustLieInsideAndHaveASize) {
    const std::string positive = "window width and height must be positive";
    const std::string inside = "window must be inside raster extent; read_raster does not support boundless windows";
    struct Case {
        gis::PixelWindow window;
        std::string error;
    };
    // The raster is 4 wide and 3 high. A window may touch the edge but not pass it: {1, 0, 4, 1}
    // ends at column 5 and {0, 2, 1, 2} at row 4.
    const Case cases[] = {
        {{-5, -5, 0, 2}, positive},  // zero size wins over lying outside
        {{0, 0, 2, 0}, positive},
        {{4, 0, 1, 1}, inside},      // col_off = width
        {{-1, 0, 1, 1}, inside},
        {{1, 0, 4, 1}, inside},      // one past the right edge
        {{0, 2, 1, 2}, inside},
        {{0, 0, 4, 3}, ""},          // the whole raster
        // Offsets near the 64-bit limit: the right and bottom edges must not wrap.
        {{INT64_MAX, 0, 1, 1}, inside},
        {{0, INT64_MAX - 1, 1, 2}, inside},
    };
    for (const Case& c : cases) {
        auto got = validate_read_window(c.window, 4, 3);
        // An empty error text marks a window that must come back unchanged.
        if (c.error.empty()) {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, c.window);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind(), gis::GisError::Kind::InvalidArgument);
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
}

TEST(ReadChecksTest, PathsMustBeTiffs) {
    // Only the name is examined: the last path does not exist and still passes. Case is ignored.
    for (const char* good : {"dem.TIF", "x/y/dem.tiff", "/no/such/dir/missing.tif"}) {
        EXPECT_TRUE(tiff_metadata::validate_tiff_path(good)) << good;
    }
    // Just the last extension counts, which rules out dem.tif.gz, and a bare .tif is a file name
    // without an extension.
    for (const char* bad : {"dem.tif.gz", ".tif", "dem", "dem.geotiff"}) {
        auto got = tiff_metadata::validate_tiff_path(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().kind(), gis::GisError::Kind::UnsupportedDriver);
        EXPECT_EQ(got.error().message(), std::string("G-002a1 read_raster_info supports local TIFF/GeoTIFF only: ") + bad);
    }
}

TEST(ReadChecksTest, SelectBandsKeepsTheDtypeAndTheOrder) {
    // Three planes of two samples: 1 2 | 10 20 | 100 200.
    std::vector<std::uint16_t> samples{1, 2, 10, 20, 100, 200};
    auto array = gis::RasterArray::create(gis::RasterData(samples), 3, 1, 2);
    ASSERT_TRUE(array);
    auto same = select_bands(*array, {1, 2, 3});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *array);
    auto picked = select_bands(*array, {3, 1});
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->bands(), 2u);
    EXPECT_EQ(*picked->data().get<std::uint16_t>(), (std::vector<std::uint16_t>{100, 200, 1, 2}));

    const std::vector<std::optional<double>> nodata{1.0, std::nullopt, 3.0};
    EXPECT_EQ(select_band_metadata(nodata, {3, 1}), (std::vector<std::optional<double>>{3.0, 1.0}));
    // Unlike validate_bands, this does not refuse numbers outside 1 to 3: 0 and 7 together yield a
    // single entry, the first band's 1.0. The list can therefore be shorter than the selection, so
    // validate the bands beforehand.
    EXPECT_EQ(select_band_metadata(nodata, {0, 7}), (std::vector<std::optional<double>>{1.0}));
}

TEST(ReadChecksTest, NodataListsDiffer) {
    using List = std::vector<std::optional<double>>;
    const double nan = std::nan("");
    // A plain comparison would call two NaNs different, but here they count as the same nodata. A
    // band without nodata beside one that declares it does count as a difference.
    EXPECT_FALSE(tiff_metadata::nodata_values_differ(List{std::nullopt, std::nullopt}));
    EXPECT_FALSE(tiff_metadata::nodata_values_differ(List{5.0, 5.0}));
    EXPECT_FALSE(tiff_metadata::nodata_values_differ(List{nan, nan}));
    EXPECT_FALSE(tiff_metadata::nodata_values_differ(List{0.0, -0.0}));
    EXPECT_TRUE(tiff_metadata::nodata_values_differ(List{std::nullopt, 5.0}));
    EXPECT_TRUE(tiff_metadata::nodata_values_differ(List{5.0, 6.0}));
}

// A 4 x 3 raster whose fields agree with each other: 500000 + 4 * 10 = 500040 and 4000030 - 3 * 10
// = 4000000. Change the size, transform and bounds together.
gis::RasterInfo georeferenced_source() {
    gis::RasterInfo info = gis::RasterInfo::create("dem.tif", 4, 3, 3);
    info.dtype_per_band = {"int16", "int16", "int16"};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "32633"}};
    info.transform = gis::Coefficients{10, 0, 500000, 0, -10, 4000030};
    info.bounds = gis::Bounds{500000, 4000000, 500040, 4000030};
    info.resolution = gis::Resolution{10, 10};
    // Each band has its own block size so that a wrong band order shows in the result.
    info.block_size = std::vector<gis::BlockSize>{{4, 1}, {4, 2}, {4, 3}};
    info.is_georeferenced = true;
    info.warnings.emplace_back("metadata_unavailable", "CRS authority was read", "crs_wkt");
    // This warning depends on which bands are chosen, so it must be derived again for a result,
    // while the one before it is carried over.
    info.warnings.emplace_back("per_band_nodata_mismatch", "bands advertise different nodata values", "nodata_per_band");
    return info;
}

TEST(ReadChecksTest, ResultInfoFollowsTheSelectionAndWindow) {
    const gis::RasterInfo source = georeferenced_source();
    const gis::PixelWindow window{1, 1, 2, 2};
    // The origin of the window at column 1, row 1: 500000 + 10 and 4000030 - 10.
    auto transform = gis::AffineTransform::create(10, 0, 500010, 0, -10, 4000020);
    ASSERT_TRUE(transform);
    const gis::RasterInfo info =
        read_result_info(source, gis::DType::Int16, 2, {3, 1}, window, *transform, {0.0, -9999.0});
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.band_count, 2u);
    EXPECT_EQ(info.transform, transform->coefficients());
    // Computed from the window's transform and size, not copied from the source: 500010 + 2 * 10 =
    // 500030 and 4000020 - 2 * 10 = 4000000.
    EXPECT_EQ(info.bounds, (gis::Bounds{500010, 4000000, 500030, 4000020}));
    EXPECT_EQ(info.block_size, (std::vector<gis::BlockSize>{{4, 3}, {4, 1}}));
    EXPECT_TRUE(info.is_georeferenced);
    // The nodata values 0 and -9999 differ, so the warning applies, but the source's own copy must
    // not be kept beside the new one.
    EXPECT_EQ(gis::warnings_with_code(info.warnings, "per_band_nodata_mismatch").size(), 1u);
    EXPECT_EQ(info.warnings.back().code, "per_band_nodata_mismatch");  // re-derived, after the kept ones

    // The same nodata everywhere drops the source's mismatch warning.
    const gis::RasterInfo same = read_result_info(source, gis::DType::Int16, 1, {2}, std::nullopt, std::nullopt, {0.0});
    EXPECT_TRUE(gis::warnings_with_code(same.warnings, "per_band_nodata_mismatch").empty());
    EXPECT_EQ(same.transform, source.transform);  // no window: the source's

    // A window without a transform loses the georeferencing.
    const gis::RasterInfo bare = read_result_info(source, gis::DType::Int16, 1, {1}, window, std::nullopt, {});
    EXPECT_FALSE(bare.transform);
    EXPECT_FALSE(bare.bounds);
    EXPECT_FALSE(bare.resolution);
    EXPECT_FALSE(bare.is_georeferenced);
    // Without this check a shorter list would make size() - 2 wrap around, as it is unsigned.
    ASSERT_GE(bare.warnings.size(), 2u);
    EXPECT_EQ(bare.warnings[bare.warnings.size() - 2].code, "missing_transform");
    EXPECT_EQ(bare.warnings.back().code, "not_georeferenced");

    // Dtype names that cannot be gathered are refilled from the result dtype.
    gis::RasterInfo no_names = source;
    no_names.dtype_per_band.clear();
    // One name per selected band, taken from the Float32 passed in.
    EXPECT_EQ(read_result_info(no_names, gis::DType::Float32, 2, {1, 2}, std::nullopt, std::nullopt, {}).dtype_per_band,
              (std::vector<std::string>{"float32", "float32"}));
}

TEST(ReadChecksTest, EmptyRasterWarningIsAddedOnce) {
    std::vector<gis::RasterWarning> warnings;
    push_warning_if_absent(warnings);
    // The second call finds the code already present and leaves the list as it is.
    push_warning_if_absent(warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], gis::RasterWarning("empty_raster", "nodata and masks leave no valid pixels"));
}

}  // namespace
}  // namespace qv::geo::raster_read
