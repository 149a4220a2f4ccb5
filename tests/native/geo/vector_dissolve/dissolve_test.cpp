/*
 * Exercises dissolve_vector from end to end on small collections of squares, and the parts around
 * it on their own: resolve_dissolve_source, which reads the info record,
 * dissolve_metadata_warnings, which selects warnings to carry on, and dissolve_result_value, which
 * builds the output. The end-to-end tests fix the order of checks and of output groups; the others
 * fix what happens to odd or missing metadata.
 */
#include "geo/vector_dissolve/dissolve_vector.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "geo/vector_dissolve/dissolve_result.hpp"
#include "geo/vector_dissolve/dissolve_source.hpp"

namespace qv::geo::vector_dissolve {
namespace {

using nlohmann::json;

// A unit square with its lower left corner at (x, 0). The last position repeats the first, as a
// polygon ring needs. Callers step x by 2, which leaves a gap of 1 between neighbours.
json square_feature(double x, json properties) {
    json ring = json::array({json::array({x, 0.0}), json::array({x + 1, 0.0}), json::array({x + 1, 1.0}),
                             json::array({x, 1.0}), json::array({x, 0.0})});
    return json{{"type", "Feature"},
                {"properties", std::move(properties)},
                {"geometry", {{"type", "Polygon"}, {"coordinates", json::array({ring})}}}};
}

json collection(std::vector<json> features) {
    return json{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

TEST(DissolveVector, AnEmptyFieldListIsRefusedBeforeTheSourceIsLookedAt) {
    // 42 is no usable source either, so an error about the list shows that the list is checked
    // first. An empty list is not the same as std::nullopt, which a later test passes to dissolve
    // without fields.
    const auto refused = dissolve_vector(json(42), std::vector<std::string>{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "InvalidArgument: invalid_argument: dissolve_vector by sequence must not be empty");
}

TEST(DissolveVector, GroupKeysOrderByBytesNotByCodePointNorNumber) {
    // The key texts decide, not the values: a string's opening quote sorts
    // before any digit, "é" (0xC3 0xA9) after "z", and "10" before "9".
    const json source = collection({square_feature(0, {{"k", "é"}}), square_feature(2, {{"k", "z"}}),
                                    square_feature(4, {{"k", 9}}), square_feature(6, {{"k", 10}})});
    const auto result = dissolve_vector(source, std::vector<std::string>{"k"});
    ASSERT_TRUE(result.ok()) << result.error().display();
    std::vector<json> keys;
    // The keys are collected in output order, because that order is what is being tested.
    for (const json& f : result.value().at("features")) keys.push_back(f.at("properties").at("k"));
    EXPECT_EQ(keys, (std::vector<json>{"z", "é", 10, 9}));
}

TEST(DissolveVector, AnEmptyGeometryIsRefusedNotDropped) {
    // Every geometry is checked to be a non-empty polygon first, so an
    // empty geometry is refused rather than dropped from the output.
    json empty = square_feature(0, json::object());
    empty["geometry"]["coordinates"] = json::array();
    // The other square is valid, yet the whole call fails: one empty geometry is enough.
    const auto refused = dissolve_vector(collection({square_feature(2, json::object()), empty}), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "empty_geometry: geometry is empty");
}

TEST(DissolveMetadataWarnings, OnlyAMissingCrsEntryIsCarried) {
    const json info = json::parse(R"({"warnings": [{"code": "missing_crs"}]})");
    // The source has no warnings member, so the ones in info are used.
    EXPECT_EQ(dissolve_metadata_warnings(json::object(), &info).size(), 1u);
    // A warnings member on the source hides those in info even when it is no list.
    EXPECT_TRUE(dissolve_metadata_warnings(json::parse(R"({"warnings": "none"})"), &info).empty());
    EXPECT_TRUE(dissolve_metadata_warnings(json::object(), nullptr).empty());
    const json not_an_object = json::array();
    EXPECT_TRUE(dissolve_metadata_warnings(json::object(), &not_an_object).empty());
    const auto carried = dissolve_metadata_warnings(
        json::parse(R"({"warnings": [5, {"code": "missing_crs", "message": "m", "field": "f"}]})"), nullptr);
    ASSERT_EQ(carried.size(), 1u);
    // The 5 is passed over. The code selects the entry, but its message "m" and field "f" are
    // replaced by the fixed ones.
    EXPECT_EQ(carried.front(), gis::RasterWarning("missing_crs", "vector source has no CRS metadata", "crs_wkt"));
}

TEST(DissolveSource, InfoMembersFillTheRecordWithDefaultsForOddValues) {
    json source = collection({square_feature(0, json::object())});
    // 4294967296 is 2^32, one more than 32 bits can hold, so the count falls back to 1 instead of
    // wrapping to 0. The number 7 becomes the text "7", and the null driver gives way to the
    // default.
    source["info"] = json::parse(R"({"path": 7, "driver": null, "layer_name": "parcels", "layer_count": 4294967296})");
    const auto resolved = resolve_dissolve_source(source);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value().path, "7");
    EXPECT_EQ(resolved.value().driver, "GeoJSON");
    EXPECT_EQ(resolved.value().layer_name, "parcels");
    EXPECT_EQ(resolved.value().layer_count, 1u);
    // 2^32 - 1 is the largest count that is still taken as it stands.
    source["info"]["layer_count"] = 4294967295u;
    EXPECT_EQ(resolve_dissolve_source(source).value().layer_count, 4294967295u);
}

TEST(DissolveResult, NoFeaturesNoBoundsAndNotGeoreferenced) {
    DissolveSourceData source;
    source.crs = geo::crs::CrsSpec::from_string("EPSG:3857").value();
    const json result = dissolve_result_value(std::move(source), {0, "Empty"}, {}, {}, false);
    // The bounds key must exist and hold null: at() throws for a missing key.
    EXPECT_EQ(result.at("info").at("bounds"), nullptr);
    EXPECT_EQ(result.at("info").at("is_georeferenced"), false);
    EXPECT_EQ(result.at("info").at("geometry_type"), "Empty");
    EXPECT_EQ(result.at("operation").at("crs").at("authority"), (json{{"code", "3857"}, {"name", "EPSG"}}));
}

}  // namespace
}  // namespace qv::geo::vector_dissolve
