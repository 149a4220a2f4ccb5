/*
 * Drives rasterize_vectors from GeoJSON to burned samples on a 4 × 4 grid. One helper builds the
 * target description and another a feature collection whose features all share one square, so a
 * test alters single members to reach a given outcome. Refusals are compared as complete display
 * strings, which pins both the error kind and the message.
 */
#include "geo/rasterize/rasterize_vectors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <nlohmann/json.hpp>

namespace qv::geo::rasterize {
namespace {

using nlohmann::json;

// Unit cells with the top left corner at (0, 4), so row 0 lies between y 4 and y 3 and row 3
// touches y 0. The code can be changed to make the target's CRS differ from the source's.
gis::RasterInfo target(const char* code = "4326") {
    gis::RasterInfo info = gis::RasterInfo::create("", 4, 4, 1);
    info.transform = gis::Coefficients{1, 0, 0, 0, -1, 4};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", code}};
    return info;
}

// In the target grid this covers columns 0 and 1 of rows 2 and 3, four pixels in all.
const char* kSquareGeometry = R"({"type": "Polygon", "coordinates": [[[0, 0], [2, 0], [2, 2], [0, 2], [0, 0]]]})";

// Feature i has pop = i + 2, so two features over the same square carry 2 and 3 and show which one
// was burned last. A null crs leaves the member out altogether.
json collection(int features, const char* crs = "EPSG:4326") {
    json out = {{"type", "FeatureCollection"}, {"features", json::array()}};
    for (int i = 0; i < features; ++i) {
        out["features"].push_back(
            {{"type", "Feature"}, {"properties", {{"pop", i + 2}}}, {"geometry", json::parse(kSquareGeometry)}});
    }
    if (crs) out["crs"] = {{"type", "name"}, {"properties", {{"name", crs}}}};
    return out;
}

// An unexpected success becomes the text "no error", so the comparison fails with a readable
// message and error() is not called on a good result.
std::string failure(const json& source, const gis::RasterInfo& info, const RasterizeOptions& options) {
    const auto result = rasterize_vectors(source, info, options);
    return result.ok() ? "no error" : result.error().display();
}

TEST(RasterizeVectors, BurnsAndDescribesTheOutput) {
    RasterizeOptions options;
    options.dtype = gis::DType::Float32;
    // NaN needs a floating dtype; the default, uint8, refuses it, as the first refusal case shows.
    options.fill = std::numeric_limits<double>::quiet_NaN();
    options.attribute = "pop";
    const auto result = rasterize_vectors(collection(2), target(), options);
    ASSERT_TRUE(result.ok()) << result.error().display();
    // Pixels are counted once, although both features cover the same four.
    EXPECT_EQ(result->burned_pixels, 4u);
    const std::vector<float>& values = *result->samples.get<float>();
    // Index 12 is row 3, column 0, with its centre at (0.5, 0.5) inside the square. Index 0 has
    // its centre at (0.5, 3.5), outside it, and keeps the fill.
    EXPECT_EQ(values[12], 3.0f);  // the later feature wins
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(result->bounds, (gis::Bounds{0, 0, 4, 4}));
    EXPECT_EQ(result->transform, (gis::Coefficients{1, 0, 0, 0, -1, 4}));
    EXPECT_EQ(result->info.dtype_per_band, (std::vector<std::string>{"float32"}));
    EXPECT_EQ(result->info.resolution, (gis::Resolution{1, 1}));
    EXPECT_TRUE(result->info.is_georeferenced);
    EXPECT_TRUE(result->warnings.empty());
}

TEST(RasterizeVectors, RefusalsInTheirOrder) {
    RasterizeOptions nan_fill;
    nan_fill.fill = std::numeric_limits<double>::quiet_NaN();
    RasterizeOptions inf_fill;
    // Infinity is refused even for float64, which has a representation for it, whereas a NaN fill
    // is accepted for float32 above.
    inf_fill.fill = std::numeric_limits<double>::infinity();
    inf_fill.dtype = gis::DType::Float64;
    RasterizeOptions bad_value;
    bad_value.value = -1;
    bad_value.burn_values = std::vector<double>{1};  // the value is checked even so
    RasterizeOptions both;
    both.attribute = "pop";
    both.burn_values = std::vector<double>{1};
    RasterizeOptions empty;
    empty.burn_values = std::vector<double>{};
    RasterizeOptions big_burn;
    // The length suits the two features of its case, so only the range is at fault: uint8 ends at
    // 255.
    big_burn.burn_values = std::vector<double>{1, 256};
    RasterizeOptions three;
    three.burn_values = std::vector<double>{1, 2, 3};
    gis::RasterInfo three_nodata = target();
    // The output has one band, so three nodata values match neither the single-value form nor the
    // band count.
    three_nodata.nodata_per_band = {0.0, 0.0, 0.0};
    gis::RasterInfo no_crs = target();
    no_crs.crs_authority.reset();

    // The source names two systems: 3857 in its crs member and 4326 in info. Its case uses a 3857
    // target, so reading the crs member alone would find a match and miss the conflict.
    json info_conflict = collection(1, "EPSG:3857");
    info_conflict["info"] = {{"crs_authority", {{"name", "EPSG"}, {"code", "4326"}}}};
    // A polygon stands directly in the features array, where a Feature object is required.
    json bare_geometries = {{"type", "FeatureCollection"}, {"features", {json::parse(kSquareGeometry)}}};
    json null_geometry = collection(1);
    // The member is removed rather than set to null; a missing geometry is refused as not being an
    // object.
    null_geometry["features"][0].erase("geometry");

    const struct {
        const char* name;
        json source;
        gis::RasterInfo info;
        RasterizeOptions options;
        const char* message;
    } cases[] = {
        {"nan fill", collection(1), target(), nan_fill,
         "InvalidArgument: invalid_argument: fill value NaN does not fit uint8"},
        {"inf fill", collection(1), target(), inf_fill,
         "InvalidArgument: invalid_argument: fill value inf does not fit float64"},
        {"value", collection(1), target(), bad_value,
         "InvalidArgument: invalid_argument: value value -1 does not fit uint8"},
        {"both", collection(1), target(), both,
         "InvalidArgument: invalid_argument: attribute and burn_values are mutually exclusive"},
        {"empty", collection(1), target(), empty, "InvalidArgument: invalid_argument: burn_values must not be empty"},
        {"burn", collection(2), target(), big_burn,
         "InvalidArgument: invalid_argument: burn_values value 256 does not fit uint8"},
        {"target crs", collection(1), no_crs, {}, "MissingCrs: missing_crs: target raster has no CRS metadata"},
        {"mismatch", collection(1), target("3857"), {},
         "CrsMismatch: crs_mismatch: source CRS EPSG:4326 does not match target CRS EPSG:3857"},
        {"conflict", info_conflict, target("3857"), {},
         "CrsMismatch: crs_mismatch: source CRS EPSG:4326 conflicts with EPSG:3857"},
        {"no crs", collection(1, nullptr), target(), {}, "MissingCrs: missing_crs: vector source has no CRS metadata"},
        {"no features", collection(0), target(), {},
         "InvalidGeometry: empty_feature_set: vector source has zero features"},
        {"bare geometries", bare_geometries, target(), {},
         "InvalidGeometry: invalid_geometry: features array entries must be Feature objects"},
        {"length", collection(2), target(), three,
         "InvalidArgument: invalid_argument: burn_values length 3 must be 1 or match feature count 2"},
        {"null geometry", null_geometry, target(), {}, "InvalidGeometry: invalid_geometry: geometry must be an object"},
        {"nodata", collection(1), three_nodata, {},
         "InvalidNodata: invalid_nodata: nodata length 3 does not match band count 1"},
    };
    // The case name is printed on failure, since the loop would not otherwise show which entry
    // differed.
    for (const auto& c : cases) EXPECT_EQ(failure(c.source, c.info, c.options), c.message) << c.name;
}

TEST(RasterizeVectors, CrsFromTheInfoMemberAlone) {
    json source = collection(1, nullptr);
    // The same collection without this member is refused above for having no CRS, so the authority
    // given here is what lets it pass. The null crs_wkt beside it must not count as a conflict or
    // an error.
    source["info"] = {{"crs_authority", {{"name", "EPSG"}, {"code", "4326"}}}, {"crs_wkt", nullptr}};
    const auto result = rasterize_vectors(source, target(), {});
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->burned_pixels, 4u);
}

}  // namespace
}  // namespace qv::geo::rasterize
