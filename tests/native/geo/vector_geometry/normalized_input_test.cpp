/*
 * Covers the reading of GeoJSON objects into one common form: a list of geometries, a type label,
 * a count and optional CRS metadata. normalize_input is driven from JSON, and bare_geometry_input
 * must agree with it for a geometry that is already parsed. extract_crs_metadata reads the info
 * member of one object, and merged_feature_collection_crs combines the collection's metadata with
 * that of its features. The last test goes through normalize_input again, to show that a CRS
 * conflict between features fails the whole input.
 */
#include "geo/vector_geometry/normalized_input.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <nlohmann/json.hpp>

#include "vector/geometry/geojson_parse.hpp"

namespace qv::geo::vector_geometry {
namespace {

using nlohmann::json;
namespace geometry = vector::geometry;

// One accepted input and what normalize_input makes of it.
struct ShapeCase {
    const char* text;
    // Bars FeatureCollection only: the GeometryCollection rows pass with false.
    bool allow_collections;
    std::size_t geometries;
    const char* type;
    // Can differ from geometries: a GeometryCollection stays one geometry but counts its members,
    // null ones included. Two nulls give 1 geometry and a count of 2.
    std::uint64_t count;
};

TEST(NormalizeInput, GeometriesTypeAndCount) {
    // A features member is enough to make a FeatureCollection, with the type missing or even a
    // number. An empty coordinates array and a null geometry both become Empty, and still count as
    // 1.
    const ShapeCase cases[] = {
        {R"({"type": "Point", "coordinates": []})", false, 1, "Empty", 1},
        {R"({"type": "Point", "coordinates": [1, 2]})", false, 1, "Point", 1},
        {R"({"type": "Feature", "geometry": null})", false, 1, "Empty", 1},
        {R"({"type": "Feature", "geometry": {"type": "GeometryCollection", "geometries": [null, null]}})", false, 1,
         "GeometryCollection", 2},
        {R"({"type": "GeometryCollection", "geometries": []})", false, 1, "GeometryCollection", 0},
        {R"({"features": []})", true, 0, "FeatureCollection", 0},
        {R"({"type": 5, "features": [{"type": "Feature", "geometry": null}, {"type": "Feature", "geometry": null}]})",
         true, 2, "FeatureCollection", 2},
    };
    for (const ShapeCase& c : cases) {
        const auto input = normalize_input(json::parse(c.text), c.allow_collections);
        ASSERT_TRUE(input.ok()) << c.text << ": " << input.error().display();
        EXPECT_EQ(input.value().geometries.size(), c.geometries) << c.text;
        EXPECT_EQ(input.value().input_geometry_type, c.type) << c.text;
        EXPECT_EQ(input.value().input_count, c.count) << c.text;
    }
}

// When collections are barred, that is reported before the features member is checked: a features
// value of 3 gives the unsupported type message. Type names are case-sensitive, so "feature" and
// "point" are refused. A Feature must have a geometry member, though the member may be null, as
// the accepted inputs show.
TEST(NormalizeInput, Refusals) {
    const struct {
        const char* text;
        bool allow_collections;
        const char* message;
    } cases[] = {
        {"[]", true, "invalid_geometry: geometry input must be an object"},
        {"{}", true, "invalid_geometry: GeoJSON object requires a type string"},
        {R"({"type": 5})", true, "invalid_geometry: GeoJSON object requires a type string"},
        {R"({"type": "FeatureCollection"})", false,
         "unsupported_geometry_type: FeatureCollection is not supported for this operation"},
        {R"({"features": 3})", false, "unsupported_geometry_type: FeatureCollection is not supported for this operation"},
        {R"({"type": "FeatureCollection"})", true, "invalid_geometry: FeatureCollection requires a features array"},
        {R"({"type": "Feature"})", true, "invalid_geometry: Feature requires geometry"},
        {R"({"features": [{"type": "feature", "geometry": null}]})", true,
         "invalid_geometry: features array entries must be Feature objects"},
        {R"({"type": "point"})", true, R"(unsupported_geometry_type: unsupported geometry type "point")"},
    };
    for (const auto& c : cases) {
        const auto input = normalize_input(json::parse(c.text), c.allow_collections);
        ASSERT_FALSE(input.ok()) << c.text;
        // Unsupported types share this kind with malformed input, so only the code at the start of
        // the message tells them apart.
        EXPECT_EQ(input.error().kind(), gis::GisError::Kind::InvalidGeometry) << c.text;
        EXPECT_EQ(input.error().message(), c.message) << c.text;
    }
}

// Python's largest unsigned integer reaches the parser as an unsigned JSON
// number and becomes the nearest double.
TEST(NormalizeInput, AnUnsignedCoordinateBecomesTheNearestDouble) {
    json point = {{"type", "Point"}, {"coordinates", json::array({std::numeric_limits<std::uint64_t>::max(), 0})}};
    // Makes sure the value is stored as unsigned; otherwise the test would not reach the case it
    // is meant for.
    ASSERT_TRUE(point["coordinates"][0].is_number_unsigned());
    const auto input = normalize_input(point, false);
    ASSERT_TRUE(input.ok());
    // The input is 18446744073709551615, which no double holds exactly. The nearest double is
    // 2^64, one higher.
    EXPECT_EQ(input.value().geometries[0].get_if<geometry::PointGeometry>()->position.x, 1.8446744073709552e19);
}

TEST(BareGeometryInput, IsWhatNormalizingTheBareGeometryGives) {
    const char* texts[] = {
        R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]})",
        R"({"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 0]]], [[[2, 0], [3, 0], [3, 1], [2, 0]]]]})",
        R"({"type": "GeometryCollection", "geometries": [null, {"type": "Point", "coordinates": [1, 2]}]})",
    };
    for (const char* text : texts) {
        const auto normalized = normalize_input(json::parse(text), false);
        ASSERT_TRUE(normalized.ok()) << text;
        const auto parsed = geometry::parse_geometry(json::parse(text));
        ASSERT_TRUE(parsed.ok()) << text;
        const NormalizedInput bare = bare_geometry_input(parsed.value());
        ASSERT_EQ(bare.geometries.size(), 1u) << text;
        EXPECT_TRUE(bare.geometries.front() == normalized.value().geometries.front()) << text;
        EXPECT_EQ(bare.input_geometry_type, normalized.value().input_geometry_type) << text;
        EXPECT_EQ(bare.input_count, normalized.value().input_count) << text;
        // Not compared with the normalized input: for a bare geometry it simply has to be absent.
        EXPECT_FALSE(bare.crs_metadata.has_value()) << text;
    }
}

TEST(ExtractCrsMetadata, CopiesTheInfoMembersAsTheyAre) {
    const auto metadata = extract_crs_metadata(json::parse(R"({"info": {"crs_authority": {"name": "EPSG", "code": 4326}}})"));
    ASSERT_TRUE(metadata.has_value());
    // The code stays a number, the missing WKT is written as null, and the keys come out in
    // alphabetical order because nlohmann::json sorts them.
    EXPECT_EQ(metadata->dump(), R"({"authority":{"code":4326,"name":"EPSG"},"source_kind":"vector","wkt":null})");
    // An info member with neither value, or with a null WKT, gives no metadata at all. The GeoJSON
    // crs member is not read.
    for (const char* none : {R"({"info": {}})", R"({"info": {"crs_wkt": null}})", R"({"info": 5})", "[]",
                             R"({"crs": {"type": "name"}})"})
        EXPECT_FALSE(extract_crs_metadata(json::parse(none)).has_value()) << none;
    // The type of the WKT is not checked here: a number is copied and still counts as metadata.
    const auto odd = extract_crs_metadata(json::parse(R"({"info": {"crs_wkt": 7}})"));
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ((*odd)["wkt"], 7);
}

// Builds a Feature with a null geometry. The authority is JSON text, so a caller can choose
// between a string code and a number, or pass a value that is no object. A null pointer leaves out
// info, and with it all CRS metadata.
json feature_in(const char* authority) {
    json f = {{"type", "Feature"}, {"geometry", nullptr}};
    if (authority != nullptr) f["info"] = {{"crs_authority", json::parse(authority)}};
    return f;
}

TEST(MergedFeatureCollectionCrs, TheCollectionsOwnElseTheFirstFeaturesMetadata) {
    const json features = json::array({feature_in(nullptr), feature_in(R"({"name": "EPSG", "code": "4326"})"),
                                       feature_in(R"({"name": "EPSG", "code": 4326})")});
    const auto first = merged_feature_collection_crs(std::nullopt, features);
    ASSERT_TRUE(first.ok()) << first.error().display();
    ASSERT_TRUE(first.value().has_value());
    // The string code shows that the second feature's metadata was taken, as the first has none.
    // The third writes the same code as a number, which is no conflict.
    EXPECT_EQ((*first.value())["authority"]["code"], "4326");

    const json own = extract_crs_metadata(json::parse(R"({"info": {"crs_authority": {"name": "EPSG", "code": 4326}}})")).value();
    const auto kept = merged_feature_collection_crs(own, features);
    ASSERT_TRUE(kept.ok());
    // The code is still the number 4326, so the features' string form did not replace the
    // collection's own metadata.
    EXPECT_EQ(kept.value(), std::optional<json>(own));

    // No CRS anywhere is a success with an empty optional, not an error.
    EXPECT_FALSE(merged_feature_collection_crs(std::nullopt, json::array({feature_in(nullptr)})).value().has_value());
}

// Metadata that names no CRS (an authority that is not an object, a blank
// WKT) neither conflicts with the collection's CRS nor replaces its metadata.
TEST(MergedFeatureCollectionCrs, AFeatureNamingNoCrsLetsTheCollectionsMetadataThrough) {
    const json own = extract_crs_metadata(json::parse(R"({"info": {"crs_authority": {"name": "EPSG", "code": 3857}}})")).value();
    json blank_wkt = feature_in(nullptr);
    blank_wkt["info"] = {{"crs_wkt", " "}};
    // The first authority parses to a plain JSON string, so it names no CRS although it reads like
    // one that differs from 3857. The third feature does name 3857 and agrees with the collection.
    const json features = json::array({feature_in(R"("EPSG:4326")"), blank_wkt,
                                       feature_in(R"({"name": "EPSG", "code": "3857"})")});
    // Shows that even the odd features yield metadata, so the merge itself has to recognise that
    // they name no CRS.
    for (const json& feature : features) ASSERT_TRUE(extract_crs_metadata(feature).has_value());
    const auto merged = merged_feature_collection_crs(own, features);
    ASSERT_TRUE(merged.ok()) << merged.error().display();
    EXPECT_EQ(merged.value(), std::optional<json>(own));
}

TEST(MergedFeatureCollectionCrs, TheEarlierCrsComesFirstInAConflict) {
    // The feature without metadata stands between the two that disagree, so the comparison has to
    // reach across it.
    const json collection = {
        {"type", "FeatureCollection"},
        {"features", json::array({feature_in(R"({"name": "EPSG", "code": "4326"})"), feature_in(nullptr),
                                  feature_in(R"({"name": "EPSG", "code": "3857"})")})}};
    const auto input = normalize_input(collection, true);
    ASSERT_FALSE(input.ok());
    EXPECT_EQ(input.error().kind(), gis::GisError::Kind::CrsMismatch);
    EXPECT_EQ(input.error().message(), "crs_mismatch: FeatureCollection CRS EPSG:4326 conflicts with EPSG:3857");

    // The collection's own CRS counts as earlier than that of any feature, so 3857 now comes first
    // in the message.
    json own_conflict = collection;
    own_conflict["features"] = json::array({feature_in(R"({"name": "EPSG", "code": "4326"})")});
    own_conflict["info"] = {{"crs_authority", {{"name", "EPSG"}, {"code", "3857"}}}};
    EXPECT_EQ(normalize_input(own_conflict, true).error().message(),
              "crs_mismatch: FeatureCollection CRS EPSG:3857 conflicts with EPSG:4326");
}

}  // namespace
}  // namespace qv::geo::vector_geometry
