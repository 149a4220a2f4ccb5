/*
 * Burns a small square into a boolean mask and checks its cells, counts, reported polarity,
 * warning and raster description. The helpers supply a template grid, a one-feature collection in
 * the same CRS and expected masks drawn as text. The last test passes several bad arguments at
 * once to pin down which is reported first.
 */
#include "geo/rasterize/geometry_mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/gis/nodata_values.hpp"

namespace qv::geo::rasterize {
namespace {

using nlohmann::json;

// The 4 × 4 north-up grid of one-unit cells whose top-left corner is (0, 4).
gis::RasterInfo mask_target() {
    gis::RasterInfo info = gis::RasterInfo::create("", 4, 4, 1);
    // Here x equals the column and y is 4 minus the row, so row 0 spans y from 4 down to 3 and the
    // bounds are (0, 0, 4, 4).
    info.transform = gis::Coefficients{1, 0, 0, 0, -1, 4};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
    return info;
}

// The corners are in world units, and the first is repeated to close the ring. The named CRS
// matches the one in mask_target, so the coordinates fall on the grid as given.
json covered_square(double x0, double y0, double x1, double y1) {
    const json ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    return {{"type", "FeatureCollection"},
            {"crs", {{"type", "name"}, {"properties", {{"name", "EPSG:4326"}}}}},
            {"features", {{{"type", "Feature"}, {"properties", json::object()},
                           {"geometry", {{"type", "Polygon"}, {"coordinates", {ring}}}}}}}};
}

// Rows of '1' and '0', top row first.
std::vector<std::uint8_t> mask_picture(std::initializer_list<const char*> rows) {
    // Cells are stored row after row in one flat vector, the layout the result's mask is compared
    // in; any character other than '1' gives 0.
    std::vector<std::uint8_t> cells;
    for (const char* row : rows) {
        for (const char* c = row; *c; ++c) cells.push_back(*c == '1');
    }
    return cells;
}

// The square from (0, 0) to (2, 2) covers columns 0 and 1 of rows 2 and 3, four cells of sixteen.
// Setting invert swaps the polarity, so true_inside inverted must equal true_outside plain, both
// in the cells and in the polarity reported.
TEST(GeometryMask, TheCoveredCellsUnderEachPolarity) {
    const auto inside = mask_picture({"0000", "0000", "1100", "1100"});
    const auto outside = mask_picture({"1111", "1111", "0011", "0011"});
    struct Case {
        const char* polarity;
        bool invert;
        const std::vector<std::uint8_t>* cells;
        MaskPolarity reported;
    };
    for (const Case& c : {Case{"true_inside", false, &inside, MaskPolarity::TrueInside},
                          Case{"true_inside", true, &outside, MaskPolarity::TrueOutside},
                          Case{"true_outside", false, &outside, MaskPolarity::TrueOutside},
                          Case{"true_outside", true, &inside, MaskPolarity::TrueInside}}) {
        const auto result = geometry_mask(covered_square(0, 0, 2, 2), mask_target(), c.invert, false, c.polarity);
        ASSERT_TRUE(result.ok()) << result.error().display();
        EXPECT_EQ(result->mask, *c.cells) << c.polarity << " " << c.invert;
        EXPECT_EQ(result->polarity, c.reported);
        // Compares addresses, not contents: each case points at one of the two local masks, which
        // tells whether 4 or 12 cells are true.
        EXPECT_EQ(result->true_count, c.cells == &inside ? 4u : 12u);
        EXPECT_EQ(result->true_count + result->false_count, 16u);
        ASSERT_EQ(result->warnings.size(), 1u);
        EXPECT_EQ(result->warnings[0], gis::RasterWarning("mask_polarity_explicit", "mask polarity is explicit",
                                                          "mask_polarity"));
    }
    // With all_touched, cells that meet the square only along its sides x = 2 and y = 2 or at
    // their corner count too. Column 2 and row 1 join, and the 2 by 2 block grows to 3 by 3.
    const auto touched = geometry_mask(covered_square(0, 0, 2, 2), mask_target(), false, true, "true_inside");
    ASSERT_TRUE(touched.ok());
    EXPECT_EQ(touched->mask, mask_picture({"0000", "1110", "1110", "1110"}));
}

// The template lends its grid alone: its three float32 bands and their nodata values must not
// reach the result.
TEST(GeometryMask, DescribesOneUint8BandWithoutNodata) {
    gis::RasterInfo template_raster = mask_target();
    template_raster.band_count = 3;
    template_raster.dtype_per_band = {"float32", "float32", "float32"};
    template_raster.nodata_per_band = {1.0, 2.0, 3.0};
    const auto result = geometry_mask(covered_square(0, 0, 2, 2), template_raster, false, false, "true_inside");
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->info.band_count, 1u);
    EXPECT_EQ(result->info.dtype_per_band, std::vector<std::string>{"uint8"});
    // One entry holding no value, not an empty list: the list keeps one element per band.
    EXPECT_EQ(result->info.nodata_per_band, gis::NodataPerBand{std::nullopt});
    EXPECT_EQ(result->info.bounds, (gis::Bounds{0, 0, 4, 4}));
}

// The first call has a bad polarity, no transform and an empty object as source, and the polarity
// is reported. Correcting only the polarity then brings up the missing transform, ahead of the
// source.
TEST(GeometryMask, ThePolarityIsCheckedBeforeTheGridAndTheSource) {
    gis::RasterInfo no_transform = mask_target();
    no_transform.transform.reset();
    const auto bad_polarity = geometry_mask(json::object(), no_transform, false, false, "true_valid");
    ASSERT_FALSE(bad_polarity.ok());
    EXPECT_EQ(bad_polarity.error().message(),
              "mask_polarity_explicit: mask_polarity must be 'true_inside' or 'true_outside'");
    const auto bad_grid = geometry_mask(json::object(), no_transform, false, false, "true_inside");
    ASSERT_FALSE(bad_grid.ok());
    EXPECT_EQ(bad_grid.error().kind(), gis::GisError::Kind::MissingTransform);
}

}  // namespace
}  // namespace qv::geo::rasterize
