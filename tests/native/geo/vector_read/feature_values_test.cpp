/*
 * Checks the steps that turn a parsed GeoJSON document into features and take values from them:
 * normalizing, measuring bounds, fetching a geometry, adding a property, and converting numbers
 * and text. Normalizing refuses a malformed feature with an error, while measuring bounds skips
 * what it cannot use. Errors are compared by their full display text, so a change of wording has
 * to be matched here.
 */
#include "geo/vector_read/feature_bounds.hpp"
#include "geo/vector_read/feature_normalization.hpp"
#include "geo/vector_read/feature_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qv::geo::vector_read {
namespace {

using nlohmann::json;

// Gives either the dumped features or the error's text, so that one table can hold both outcomes.
// nlohmann sorts object keys by default, which keeps the text independent of the input's member
// order.
std::string normalized_text(const char* document) {
    auto features = normalize_features(json::parse(document));
    if (!features.ok()) return features.error().display();
    return json(features.value()).dump();
}

TEST(NormalizeFeatures, EveryDocumentFormBecomesFeatures) {
    // A feature's gaps are filled: an absent geometry becomes null, and properties that are not an
    // object become {}, while an id is kept. A geometry of 5 passes through, since its content is
    // not checked at this step. One bad entry fails the whole collection, and "feature" in lower
    // case is such an entry.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type": "Point", "coordinates": [1, 2]})",
         R"([{"geometry":{"coordinates":[1,2],"type":"Point"},"properties":{},"type":"Feature"}])"},
        {R"({"type": "Feature", "id": 3, "properties": [1]})",
         R"([{"geometry":null,"id":3,"properties":{},"type":"Feature"}])"},
        {R"({"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": 5, "properties": {"a": 1}}]})",
         R"([{"geometry":5,"properties":{"a":1},"type":"Feature"}])"},
        {R"({"type": "FeatureCollection", "features": []})", "[]"},
        {R"({"type": "FeatureCollection", "features": {}})",
         "InvalidArgument: invalid_geometry: FeatureCollection requires a features array"},
        {R"({"type": "FeatureCollection", "features": [{"type": "Feature"}, 1]})",
         "InvalidArgument: invalid_geometry: feature must be an object"},
        {R"({"type": "FeatureCollection", "features": [{"type": "feature"}]})",
         "InvalidArgument: invalid_geometry: features array entries must be Feature objects"},
        {R"({"type": 7})", "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"},
        {R"([{"type": "Feature"}])", "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"},
    };
    for (const auto& [document, expected] : cases) EXPECT_EQ(normalized_text(document), expected) << document;
}

TEST(NormalizeFeatures, TheMovingFormGivesWhatTheCopyingFormGives) {
    const json document = json::parse(
        R"({"type": "FeatureCollection", "features": [{"type": "Feature", "id": 1}, {"type": "Feature", "geometry": null}]})");
    // A separate non-const copy is needed: std::move on the const document would bind to the
    // copying form, and the test would compare that form with itself.
    json moved = document;
    auto copied = normalize_features(document);
    auto taken = normalize_features(std::move(moved));
    ASSERT_TRUE(copied.ok() && taken.ok());
    EXPECT_EQ(copied.value(), taken.value());
}

TEST(GeometryBounds, CoordinatesAndCollectionsGiveTheirExtent) {
    // The third ordinate 99 is ignored. Nested collections are followed, so (5, 5) and (-5, 1)
    // give -5, 1, 5, 5, and the null member adds nothing. Positions that are too short or hold
    // texts are passed over, which leaves [3, 4] alone and gives a box of no size, even though
    // that object has no type. With no usable position the result is nullopt, not an empty box.
    const std::pair<const char*, std::optional<gis::Bounds>> cases[] = {
        {R"({"type": "LineString", "coordinates": [[0, 0], [10, 5, 99]]})", gis::Bounds{0, 0, 10, 5}},
        {R"({"type": "Polygon", "coordinates": [[[0, 0], [2, 1]], [[-1, 4], [0, 0]]]})", gis::Bounds{-1, 0, 2, 4}},
        {R"({"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [5, 5]},
            {"type": "GeometryCollection", "geometries": [{"type": "Point", "coordinates": [-5, 1]}]}, null]})",
         gis::Bounds{-5, 1, 5, 5}},
        {R"({"coordinates": [[1], ["1", "2"], [3, 4]]})", gis::Bounds{3, 4, 3, 4}},
        {R"({"type": "GeometryCollection", "geometries": []})", std::nullopt},
        {R"({"type": "Point"})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [geometry, expected] : cases) EXPECT_EQ(geometry_bounds(json::parse(geometry)), expected) << geometry;
}

TEST(GeometryBounds, FeatureListsUniteTheirGeometries) {
    const json features = json::parse(R"([{"geometry": {"type": "Point", "coordinates": [1, 1]}}, {"geometry": null},
        "text", {"properties": {}}, {"geometry": {"type": "Point", "coordinates": [-2, 3]}}])");
    const std::vector<json> list(features.begin(), features.end());
    // The null geometry, the text entry and the feature without a geometry are skipped; (1, 1) and
    // (-2, 3) give the minimum -2, 1 and the maximum 1, 3.
    EXPECT_EQ(bounds_for_features(list), (gis::Bounds{-2, 1, 1, 3}));
    EXPECT_EQ(bounds_for_features({}), std::nullopt);
}

TEST(FeatureValues, GeometryPropertiesNumbersAndText) {
    const json feature = json::parse(R"({"type": "Feature", "geometry": null})");
    auto geometry = feature_geometry(feature);
    ASSERT_TRUE(geometry.ok());
    // The result points into the feature instead of at a copy, so it must not outlive the feature.
    // A null geometry counts as present; a missing member is an error.
    EXPECT_EQ(geometry.value(), &feature["geometry"]);
    EXPECT_EQ(feature_geometry(json::parse(R"({"type": "Feature"})")).error().display(),
              "InvalidGeometry: invalid_geometry: Feature requires geometry");
    EXPECT_FALSE(feature_geometry(json(3)).ok());

    json properties = json::parse(R"({"name": "a"})");
    EXPECT_TRUE(insert_property(properties, "name_left", "b").ok());
    // A refused insert must leave the old value alone: "name" is still "a" when the whole object
    // is compared below.
    auto collision = insert_property(properties, "name", "c");
    ASSERT_FALSE(collision.ok());
    EXPECT_EQ(collision.error().display(),
              "InvalidArgument: property_collision: generated property key \"name\" already exists");
    EXPECT_EQ(properties, json::parse(R"({"name": "a", "name_left": "b"})"));

    EXPECT_TRUE(finite_json_number(2.0).value().is_number_float());
    // JSON has no way to write infinity or NaN, and nlohmann would dump them as null, so they have
    // to be refused before they reach a document.
    for (const double bad : {INFINITY, -INFINITY, NAN}) {
        EXPECT_EQ(finite_json_number(bad).error().display(),
                  "InvalidGeometry: invalid_geometry: transformed coordinate is not finite");
    }

    // Null gives no text at all and a string gives its characters without quotes; the other kinds
    // give their compact dump, with object keys sorted.
    const std::pair<json, std::optional<std::string>> texts[] = {
        {nullptr, std::nullopt}, {"abc", "abc"}, {json::parse("[1, 2]"), "[1,2]"},
        {true, "true"},          {5, "5"},       {2.5, "2.5"},
        {json::parse(R"({"b": 1, "a": [null]})"), R"({"a":[null],"b":1})"},
    };
    for (const auto& [value, expected] : texts) EXPECT_EQ(json_value_string(value), expected) << value.dump();
}

}  // namespace
}  // namespace qv::geo::vector_read
