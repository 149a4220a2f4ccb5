/*
 * Checks the steps that prepare a rasterisation target: reading a grid from a raster description,
 * comparing two CRSs, spreading nodata over the bands and describing the one-band output. Most
 * tests start from a valid description made by target() and change one property, so a refusal can
 * be traced to that property. The nodata length rule is tested both directly and through
 * output_info.
 */
#include "geo/rasterize/target_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::rasterize {
namespace {

// The top edge stays at y 4 and cells are one unit, so the bottom is 4 - height: a 4 × 3 grid has
// bounds (0, 1, 4, 4).
gis::RasterInfo target(std::uint32_t width, std::uint32_t height) {
    gis::RasterInfo info = gis::RasterInfo::create("", width, height, 1);
    info.transform = gis::Coefficients{1, 0, 0, 0, -1, 4};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
    return info;
}

geo::crs::CrsSpec epsg(const char* code) {
    auto spec = geo::crs::CrsSpec::from_string(std::string("EPSG:") + code);
    // ASSERT_TRUE can only be used in functions returning void, hence EXPECT_TRUE in this helper.
    EXPECT_TRUE(spec.ok());
    return spec.value();
}

TEST(TargetGrid, BuildsTheGridOfADescription) {
    const auto grid = target_grid(target(4, 3));
    ASSERT_TRUE(grid.ok()) << grid.error().display();
    EXPECT_EQ(grid->bounds, (gis::Bounds{0, 1, 4, 4}));
    EXPECT_EQ(grid->transform.coefficients(), (gis::Coefficients{1, 0, 0, 0, -1, 4}));
    EXPECT_TRUE(grid->crs.equivalent_to(epsg("4326")));
    EXPECT_EQ(grid->width(), 4u);
    EXPECT_EQ(grid->height(), 3u);
}

TEST(TargetGrid, Refusals) {
    gis::RasterInfo empty = target(0, 3);
    gis::RasterInfo no_transform = target(4, 4);
    no_transform.transform.reset();
    gis::RasterInfo no_crs = target(4, 4);
    no_crs.crs_authority.reset();
    gis::RasterInfo flat = target(4, 4);
    // With a and d both 0, a step along the columns moves nowhere; the determinant is 0 and the
    // transform has no inverse.
    flat.transform = gis::Coefficients{0, 0, 0, 0, -1, 4};
    gis::RasterInfo infinite = target(4, 4);
    // The steps are fine here and only the origin is infinite, which is refused with the same
    // kind.
    infinite.transform = gis::Coefficients{1, 0, std::numeric_limits<double>::infinity(), 0, -1, 4};
    // A null message means that only the error kind is compared.
    const struct {
        const gis::RasterInfo* info;
        gis::GisError::Kind kind;
        const char* message;
    } cases[] = {
        {&empty, gis::GisError::Kind::InvalidArgument, "invalid_argument: target width and height must be positive"},
        {&no_transform, gis::GisError::Kind::MissingTransform, "missing_transform: raster has no affine transform"},
        {&no_crs, gis::GisError::Kind::MissingCrs, "missing_crs: target raster has no CRS metadata"},
        {&flat, gis::GisError::Kind::InvalidTransform, nullptr},
        {&infinite, gis::GisError::Kind::InvalidTransform, nullptr},
    };
    for (const auto& c : cases) {
        const auto grid = target_grid(*c.info);
        ASSERT_FALSE(grid.ok()) << (c.message ? c.message : "transform");
        EXPECT_EQ(grid.error().kind(), c.kind) << grid.error().display();
        if (c.message) {
            EXPECT_EQ(grid.error().message(), c.message);
        }
    }
}

TEST(RequireSameCrs, EquivalentPassesOthersNameBothLabels) {
    // The leading zero makes the texts differ while the code is the same, so equivalence cannot
    // rest on comparing strings.
    EXPECT_TRUE(require_same_crs(epsg("4326"), epsg("04326")).ok());
    const auto mismatch = require_same_crs(epsg("4326"), epsg("3857"));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().kind(), gis::GisError::Kind::CrsMismatch);
    EXPECT_EQ(mismatch.error().message(), "crs_mismatch: source CRS EPSG:4326 does not match target CRS EPSG:3857");
}

TEST(NormalizeNodataLen, EmptySingleAndExactLists) {
    // An empty list means no nodata on any band, a single value is repeated for each band, and a
    // list of exactly the band count is kept, including its gaps.
    const struct {
        gis::NodataPerBand nodata;
        std::size_t bands;
        gis::NodataPerBand expected;
    } cases[] = {
        {{}, 3, {std::nullopt, std::nullopt, std::nullopt}},
        {{7.0}, 3, {7.0, 7.0, 7.0}},
        {{7.0}, 1, {7.0}},
        {{1.0, std::nullopt}, 2, {1.0, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto normalized = normalize_nodata_len(c.nodata, c.bands);
        ASSERT_TRUE(normalized.ok());
        EXPECT_EQ(*normalized, c.expected);
    }
    // Three values for one band are neither a single value nor an exact match; the surplus is
    // refused, not cut off.
    const auto refused = normalize_nodata_len({1.0, 2.0, 3.0}, 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), gis::GisError::Kind::InvalidNodata);
    EXPECT_EQ(refused.error().message(), "invalid_nodata: nodata length 3 does not match band count 1");
}

TEST(OutputInfo, OneBandOfTheDtypeWithFreshBoundsAndResolution) {
    gis::RasterInfo info = target(4, 3);
    info.band_count = 3;
    info.dtype_per_band = {"int16", "int16", "int16"};
    info.driver = "GTiff";
    // Here x = 2 · row + 10 and y = 3 · col + 20. Three rows take x from 10 to 16 and four columns
    // take y from 20 to 32. The resolution is the length of each step, 3 along a row and 2 down a
    // column, although a and e are both 0.
    info.transform = gis::Coefficients{0, 2, 10, 3, 0, 20};  // rotated a quarter turn and scaled
    const auto out = output_info(info, gis::DType::Float32, {-9999.0});
    ASSERT_TRUE(out.ok()) << out.error().display();
    EXPECT_EQ(out->band_count, 1);
    EXPECT_EQ(out->dtype_per_band, (std::vector<std::string>{"float32"}));
    EXPECT_EQ(out->nodata_per_band, (gis::NodataPerBand{-9999.0}));
    EXPECT_EQ(out->bounds, (gis::Bounds{10, 20, 16, 32}));
    EXPECT_EQ(out->resolution, (gis::Resolution{3, 2}));
    EXPECT_TRUE(out->is_georeferenced);
    EXPECT_EQ(out->driver, "GTiff");

    // The transform is still present, so this shows that a transform without a CRS does not count
    // as georeferenced.
    info.crs_authority.reset();
    EXPECT_FALSE(output_info(info, gis::DType::UInt8, {})->is_georeferenced);
    // Three values would suit the three bands of the description, but the length is checked
    // against the single band of the output.
    const auto three = output_info(info, gis::DType::UInt8, {0.0, 0.0, 0.0});
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error().message(), "invalid_nodata: nodata length 3 does not match band count 1");
}

}  // namespace
}  // namespace qv::geo::rasterize
