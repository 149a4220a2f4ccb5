/*
 * Checks the JSON result documents of clip_vector and intersect_vectors and the info block inside
 * them. The helpers build square features and a source in EPSG:3857; the tests pass these with
 * ready-made output features and warnings, so no clipping is run. Counts and types come from
 * inputs and outputs, while path, layer and CRS come from the source, which for an intersection is
 * the left side.
 */
#include "geo/vector_clip/clip_result.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"

namespace qv::geo::vector_clip {
namespace {

using nlohmann::json;

json polygon_feature(double x0, double y0, double x1, double y1, const char* type = "Polygon") {
    // A ring repeats its first point to close, so a square has five positions.
    json ring = json::array({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    // A MultiPolygon nests one level deeper than a Polygon. json::array is spelled out because
    // braces around a single json value may copy it instead of wrapping it, depending on the
    // compiler.
    json coordinates = std::string(type) == "Polygon" ? json::array({ring}) : json::array({json::array({ring})});
    return {{"type", "Feature"}, {"properties", json::object()}, {"geometry", {{"type", type}, {"coordinates", coordinates}}}};
}

ClipSourceData source_of(std::vector<json> features) {
    auto spec = geo::crs::parse_crs_string("EPSG:3857");
    EXPECT_TRUE(spec.ok());
    // The closing 2 is the layer count, which the first test finds again in the info block.
    return ClipSourceData{std::move(spec).value(), std::move(features), "/data/a.geojson", "GeoJSON", "a", 2};
}

TEST(ClipResult, TheWarningsAppearAlikeInAllThreePlaces) {
    const ClipSourceData source = source_of({polygon_feature(0, 0, 4, 4), polygon_feature(5, 5, 6, 6)});
    std::vector<gis::RasterWarning> warnings;
    warnings.emplace_back("empty_output", "clip_vector produced no output features", "features");
    // The output list is empty although the source has two features, so input_count is 2 and
    // output_count is 0.
    const json result = clip_result_value(source, {}, warnings, true);
    EXPECT_EQ(result["type"], "FeatureCollection");
    EXPECT_EQ(result["features"], json::array());
    EXPECT_EQ(result["warnings"], result["operation"]["warnings"]);
    EXPECT_EQ(result["warnings"], result["info"]["warnings"]);
    EXPECT_EQ(result["warnings"][0]["code"], "empty_output");
    EXPECT_EQ(result["operation"]["input_count"], 2);
    EXPECT_EQ(result["operation"]["output_count"], 0);
    EXPECT_EQ(result["operation"]["output_geometry_type"], "Empty");
    // With no output there are no bounds, and the info is not georeferenced even though the source
    // has a CRS.
    EXPECT_EQ(result["info"]["bounds"], nullptr);
    EXPECT_EQ(result["info"]["is_georeferenced"], false);
    EXPECT_EQ(result["info"]["layer_count"], 2);
    EXPECT_EQ(result["info"]["crs_authority"], json({{"code", "3857"}, {"name", "EPSG"}}));
}

TEST(ClipResult, BoundsWidenOverTheOutputAndSkipNaN) {
    const ClipSourceData source = source_of({});
    json odd = polygon_feature(0, 0, 1, 1);
    // Index 2 is the corner (1,1), so its x becomes NaN. The other corners still supply 0 to 1 on
    // both axes.
    odd["geometry"]["coordinates"][0][2][0] = std::numeric_limits<double>::quiet_NaN();
    // Left 0 and top 1 come from the odd square, bottom -1 and right 3 from the first one. The
    // null feature adds nothing to the bounds but is counted, giving 3.
    const vector_info::VectorInfo info = clip_vector_info(source, {polygon_feature(2, -1, 3, 0), odd, json(nullptr)}, {});
    ASSERT_TRUE(info.bounds.has_value());
    EXPECT_EQ(info.bounds->left, 0.0);
    EXPECT_EQ(info.bounds->bottom, -1.0);
    EXPECT_EQ(info.bounds->right, 3.0);
    EXPECT_EQ(info.bounds->top, 1.0);
    EXPECT_TRUE(info.is_georeferenced);
    EXPECT_EQ(info.feature_count, 3u);
    EXPECT_EQ(info.path, "/data/a.geojson");
    EXPECT_EQ(info.layer_name, "a");
}

TEST(IntersectResult, CountsAndTypesOfBothSides) {
    const ClipSourceData left = source_of({polygon_feature(0, 0, 1, 1)});
    const std::vector<json> right = {polygon_feature(0, 0, 1, 1, "MultiPolygon"), polygon_feature(2, 2, 3, 3, "MultiPolygon")};
    const json result = intersect_result_value(left, right, {polygon_feature(0, 0, 1, 1)}, {}, true);
    EXPECT_EQ(result["operation"]["name"], "intersect_vectors");
    // Each side contributes its type once, however many features it has. The input count adds both
    // sides: 1 + 2 = 3.
    EXPECT_EQ(result["operation"]["input_geometry_type"], "Polygon+MultiPolygon");
    EXPECT_EQ(result["operation"]["input_count"], 3);
    EXPECT_EQ(result["operation"]["output_count"], 1);
    EXPECT_EQ(result["info"]["path"], "/data/a.geojson");
    // The features carry empty properties, so the schema is an empty array and not null.
    EXPECT_EQ(result["info"]["schema"], json::array());
}

}  // namespace
}  // namespace qv::geo::vector_clip
