/*
 * Drives reproject_vector from both of its inputs, a file path and a VectorReprojectData held in
 * memory, and then the normalisers for feature lists and single features on their own. The file
 * cases write GeoJSON into a temporary directory and compare the result with a separate read of
 * the same file. The in-memory cases combine a record, a document CRS and a caller's CRS through
 * data_of, so CRS conflicts can be set up without files. Failures are compared as whole display
 * strings, so a change of kind, code or wording breaks a test.
 */
#include "geo/vector_reproject/vector_reproject.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/point_transform.hpp"
#include "geo/vector_read/read_vector.hpp"
#include "geo/vector_reproject/reproject_normalization.hpp"
#include "reproject_test_values.hpp"
#include "support/temp_dir.hpp"

namespace qv::geo::vector_reproject {
namespace {

using nlohmann::json;

using reproject_test::codes;
using reproject_test::outcome;
using reproject_test::parsed;

// The text must be a JSON array, since the conversion to a vector throws on anything else. Its
// entries are not checked here, so "[[]]" arrives as one feature that is an empty array and lets
// the code under test do the refusing. With both optionals left out the data carries no CRS at
// all.
VectorReprojectData data_of(const char* features, std::optional<vector_info::VectorInfo> info = std::nullopt,
                            std::optional<geo::crs::CrsSpec> document_crs = std::nullopt) {
    return {std::move(info), std::move(document_crs), json::parse(features).get<std::vector<json>>()};
}

// Only the authority is set; the rest of the record keeps its defaults, which leaves the CRS as
// the one thing the record can contribute to a decision.
vector_info::VectorInfo info_in(const char* code) {
    vector_info::VectorInfo info;
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", code}};
    return info;
}

class ReprojectVectorFile : public testing::TempDirTest {};

// Source and target differ here, so each value in the result shows whether it was carried over
// from the read (path, layer name, driver) or worked out again for the target CRS.
TEST_F(ReprojectVectorFile, ReadsTheWholeFileAndKeepsWhereItCameFrom) {
    const std::string file = path("roads.geojson");
    testing::write_text(file, R"({"type": "FeatureCollection", "name": "roads",
        "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::4326"}},
        "features": [
            {"type": "Feature", "id": 1, "properties": {"lanes": 2}, "bbox": [10, 20, 11, 21],
             "geometry": {"type": "LineString", "coordinates": [[10, 20], [11, 21]]}},
            {"type": "Feature", "properties": {"lanes": 2.5}, "geometry": {"type": "Point", "coordinates": [12, 22]}}
        ]})");
    const auto result = reproject_vector(file, parsed("EPSG:3857"));
    ASSERT_TRUE(result.ok()) << result.error().display();
    const VectorReprojectResult& r = result.value();
    const auto read = vector_read::read_vector(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(r.info.path, read.value().info.path);
    EXPECT_EQ(r.info.layer_name, read.value().info.layer_name);
    EXPECT_EQ(r.info.driver, "GeoJSON");
    EXPECT_EQ(r.info.layer_count, 1u);
    EXPECT_EQ(geo::crs::label_or_unknown(r.src_crs), "EPSG:4326");
    EXPECT_EQ(geo::crs::label_or_unknown(r.dst_crs), "EPSG:3857");
    EXPECT_EQ(r.feature_count, 2u);
    EXPECT_EQ(r.info.feature_count, 2u);
    // One LineString and one Point share no name, hence "Mixed".
    EXPECT_EQ(r.info.geometry_type, "Mixed");
    ASSERT_EQ(r.info.schema.size(), 1u);
    // The two features hold lanes as 2 and 2.5; the integer and the fraction merge into a single
    // float field.
    EXPECT_EQ(r.info.schema[0].type, "float");
    EXPECT_EQ(r.info.crs_authority, (std::map<std::string, std::string>{{"code", "3857"}, {"name", "EPSG"}}));
    EXPECT_EQ(r.info.crs_wkt, std::nullopt);
    // The input spans x 10 to 12 and y 20 to 22: the low corner is the line's first vertex, the
    // high one the point feature. In this projection x depends on longitude alone and y on
    // latitude alone, both rising, so transforming these two corners gives the exact extent and
    // the comparison needs no tolerance.
    const auto low = geo::crs::transform_point(r.src_crs, r.dst_crs, 10, 20).value();
    const auto high = geo::crs::transform_point(r.src_crs, r.dst_crs, 12, 22).value();
    ASSERT_TRUE(r.bounds.has_value());
    EXPECT_EQ(*r.bounds, (gis::Bounds{low.x, low.y, high.x, high.y}));
    EXPECT_EQ(r.info.bounds, r.bounds);
    EXPECT_TRUE(r.info.is_georeferenced);
    EXPECT_EQ(r.features[0]["id"], 1);
    // The feature's own bbox member has to follow its geometry: left at 10 it would contradict the
    // transformed coordinates.
    EXPECT_EQ(r.features[0]["bbox"][0], low.x);
    EXPECT_TRUE(r.warnings.empty());
}

// A bare geometry is read as a source without CRS metadata, which makes the outcome hang on
// whether the caller names a source CRS.
TEST_F(ReprojectVectorFile, TheReadsWarningsAndFailuresPassAsTheyAre) {
    const std::string file = path("plain.json");
    testing::write_text(file, R"({"type": "Point", "coordinates": [1, 2]})");
    // No CRS in the file: the read warns, the reprojection asks for one.
    EXPECT_EQ(outcome(reproject_vector(file, parsed("EPSG:3857"))),
              "MissingCrs: missing_crs: vector source has no CRS metadata; provide src_crs");
    // The same file succeeds once the caller supplies the CRS, and the read's complaint must then
    // vanish from the result's list and from the record's list alike.
    const auto given = reproject_vector(file, parsed("EPSG:3857"), parsed("EPSG:4326"));
    ASSERT_TRUE(given.ok()) << given.error().display();
    EXPECT_TRUE(given.value().warnings.empty());  // not the read's "missing_crs"
    EXPECT_TRUE(given.value().info.warnings.empty());
    // The expected text is taken from read_vector itself, so the check is that a read failure
    // passes through unaltered, whatever its wording.
    EXPECT_EQ(outcome(reproject_vector(path("absent.geojson"), parsed("EPSG:3857"))),
              vector_read::read_vector(path("absent.geojson")).error().display());
}

// Path, driver, layer name and layer count describe where the data came from and are carried over.
// Count, geometry type, schema, bounds and warnings describe the features, so the incoming values
// are set wrong on purpose: 99 features must come out as 1, "Polygon" as "Empty", and the "old"
// warning must be gone.
TEST(ReprojectVectorData, TheOutputRecordIsBuiltAfresh) {
    vector_info::VectorInfo info = info_in("4326");
    info.path = "earlier.geojson";
    info.driver = "Other";
    info.layer_name = "layer";
    info.layer_count = 3;
    info.feature_count = 99;
    info.geometry_type = "Polygon";
    info.schema = {vector_info::SchemaField{"gone", "string", true, 10, std::nullopt}};
    info.bounds = gis::Bounds{0, 0, 1, 1};
    info.warnings = {gis::RasterWarning("old", "earlier warning", "x")};
    // This text is no valid WKT, so the call can succeed only if the authority code decides the
    // source CRS.
    info.crs_wkt = "ignored, the authority wins";
    const auto result = reproject_vector(
        data_of(R"([{"type": "Feature", "properties": {"a": true}, "geometry": null}])", info), parsed("EPSG:3857"));
    ASSERT_TRUE(result.ok()) << result.error().display();
    const vector_info::VectorInfo& out = result.value().info;
    EXPECT_EQ(out.path, "earlier.geojson");
    EXPECT_EQ(out.driver, "Other");
    EXPECT_EQ(out.layer_name, std::optional<std::string>("layer"));
    EXPECT_EQ(out.layer_count, 3u);
    EXPECT_EQ(out.feature_count, 1u);
    EXPECT_EQ(out.geometry_type, "Empty");
    // Field "gone" disappears and "a" takes its place, because the schema is derived from the
    // properties of the features actually passed.
    EXPECT_EQ(out.schema, (std::vector<vector_info::SchemaField>{vector_info::SchemaField{"a", "boolean", false, std::nullopt, std::nullopt}}));
    // A null geometry supplies no position, so there is no extent, and the output does not count
    // as georeferenced although its CRS is known.
    EXPECT_EQ(out.bounds, std::nullopt);
    EXPECT_FALSE(out.is_georeferenced);
    EXPECT_EQ(out.crs_wkt, std::nullopt);
    EXPECT_EQ(codes(out.warnings), std::vector<std::string>{"empty_geometry"});
    EXPECT_EQ(out.warnings, result.value().warnings);
}

// With no record to carry over, the document's CRS serves as the source, and path, driver and
// layer count fall back to fixed defaults.
TEST(ReprojectVectorData, DefaultsWithoutARecord) {
    const auto result = reproject_vector(data_of("[]", std::nullopt, parsed("EPSG:4326")), parsed("EPSG:32633"));
    ASSERT_TRUE(result.ok()) << result.error().display();
    const vector_info::VectorInfo& out = result.value().info;
    EXPECT_EQ(out.path, "");
    EXPECT_EQ(out.driver, "GeoJSON");
    EXPECT_EQ(out.layer_name, std::nullopt);
    EXPECT_EQ(out.layer_count, 1u);
    EXPECT_EQ(out.geometry_type, "Empty");
    // An empty list is a success with a warning, and its code differs from the "empty_geometry"
    // given above when a feature exists but has no shape.
    EXPECT_EQ(codes(out.warnings), std::vector<std::string>{"empty_feature_set"});
    EXPECT_FALSE(out.is_georeferenced);
    EXPECT_EQ(result.value().feature_count, 0u);
}

// The source CRS may come from the record, the document or the caller. Sources that are present
// must agree, a single one suffices, and none is an error. Each row states the CRS label that
// should win or the full error text.
TEST(ReprojectVectorData, SourceCrsDecisions) {
    const char* one = R"([{"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]}}])";
    const struct {
        const char* label;
        std::optional<vector_info::VectorInfo> info;
        std::optional<geo::crs::CrsSpec> declared;
        std::optional<geo::crs::CrsSpec> explicit_crs;
        std::string want;  // the source CRS used, or the error
    } cases[] = {
        {"record", info_in("4326"), std::nullopt, std::nullopt, "EPSG:4326"},
        {"document", std::nullopt, parsed("EPSG:3857"), std::nullopt, "EPSG:3857"},
        {"record and document",info_in("4326"), parsed("EPSG:3857"), std::nullopt,
         "CrsMismatch: CrsMismatch: input info CRS EPSG:4326 conflicts with GeoJSON CRS EPSG:3857"},
        // The conflict of the metadata is found before the caller's CRS is weighed.
        {"record, document and caller", info_in("4326"), parsed("EPSG:3857"), parsed("EPSG:4326"),
         "CrsMismatch: CrsMismatch: input info CRS EPSG:4326 conflicts with GeoJSON CRS EPSG:3857"},
        {"caller", std::nullopt, std::nullopt, parsed("EPSG:32633"), "EPSG:32633"},
        {"caller against the document", std::nullopt, parsed("EPSG:4326"), parsed("EPSG:3857"),
         "CrsMismatch: CrsMismatch: explicit src_crs EPSG:3857 conflicts with input CRS metadata EPSG:4326"},
        {"none", std::nullopt, std::nullopt, std::nullopt,
         "MissingCrs: missing_crs: vector source has no CRS metadata; provide src_crs"},
        {"an incomplete record", vector_info::VectorInfo{}, std::nullopt, std::nullopt, ""},
    };
    // Each row is copied because the table is const and the incomplete row is altered below.
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        // An empty want marks the row with an incomplete authority: it receives a name without a
        // code here, together with the error expected for it.
        if (c.want.empty()) {
            c.info->crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}};
            c.want = "InvalidCrs: invalid_crs: vector CRS authority is missing code";
        }
        // The target is a CRS that no row uses as a source, so a result that reported the target
        // as its source could not match by accident.
        const auto result = reproject_vector(data_of(one, c.info, c.declared), parsed("EPSG:3395"), c.explicit_crs);
        EXPECT_EQ(result.ok() ? geo::crs::label_or_unknown(result.value().src_crs) : result.error().display(), c.want);
    }
}

// A bad entry fails the whole call even when a good feature precedes it, as in the first row. None
// of the three refused rows supplies a source CRS, yet the error concerns the geometry and not the
// missing CRS.
TEST(ReprojectVectorData, FeaturesAreNormalisedWithGeometryKinds) {
    const struct {
        const char* features;
        const char* want;
    } cases[] = {
        {R"([{"type": "Feature", "geometry": null}, 5])", "InvalidGeometry: invalid_geometry: feature must be an object"},
        {R"([{"type": "Point", "coordinates": [1, 2]}])",
         "InvalidGeometry: invalid_geometry: features array entries must be Feature objects"},
        // Normalisation comes first: no CRS is asked for a list that cannot be read.
        {R"([[]])", "InvalidGeometry: invalid_geometry: feature must be an object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(reproject_vector(data_of(c.features), parsed("EPSG:3857"))), c.want) << c.features;
    }
    // A feature without properties gets them, one without geometry a null one.
    const auto result = reproject_vector(data_of(R"([{"type": "Feature", "id": 4}])"), parsed("EPSG:3857"),
                                         parsed("EPSG:4326"));
    ASSERT_TRUE(result.ok());
    // JSON objects compare by content, so the order in which the missing members were added does
    // not matter.
    EXPECT_EQ(result.value().features[0], json::parse(R"({"type": "Feature", "id": 4, "properties": {}, "geometry": null})"));
}

// A features member makes a document a collection even if type is absent or not a string, as with
// type 7. The type "FeatureCollection" does so too, and then a missing array is an error.
// Otherwise a lone Feature or bare geometry becomes a list of one.
TEST(NormalizeReprojectFeatures, CollectionsAndOtherDocuments) {
    const struct {
        const char* document;
        const char* want;  // the features as JSON, or the error
    } cases[] = {
        {R"({"type": "FeatureCollection", "features": [{"type": "Feature"}]})",
         R"([{"geometry":null,"properties":{},"type":"Feature"}])"},
        {R"({"features": [{"type": "Feature", "geometry": null}]})", R"([{"geometry":null,"properties":{},"type":"Feature"}])"},
        {R"({"type": 7, "features": []})", "[]"},
        {R"({"features": 5})", "InvalidGeometry: invalid_geometry: FeatureCollection requires a features array"},
        {R"({"type": "FeatureCollection"})",
         "InvalidGeometry: invalid_geometry: FeatureCollection requires a features array"},
        {R"({"type": "FeatureCollection", "features": [1]})",
         "InvalidGeometry: invalid_geometry: feature must be an object"},
        {R"({"type": "FeatureCollection", "features": [{"type": "feature"}]})",
         "InvalidGeometry: invalid_geometry: features array entries must be Feature objects"},
        {R"({"type": "Point", "coordinates": [1, 2]})",
         R"([{"geometry":{"coordinates":[1,2],"type":"Point"},"properties":{},"type":"Feature"}])"},
        {R"({"type": "Feature", "id": 1})", R"([{"geometry":null,"id":1,"properties":{},"type":"Feature"}])"},
        // Not a collection: the reader's own refusals, of their own kind.
        {R"({"coordinates": [1, 2]})", "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"},
        {"[1, 2]", "InvalidArgument: invalid_geometry: GeoJSON object requires a type string"},
    };
    for (const auto& c : cases) {
        const auto features = normalize_reproject_features(json::parse(c.document));
        // The library keeps object keys sorted and dump() adds no spaces, which is why the
        // expected texts list geometry before properties before type.
        EXPECT_EQ(features.ok() ? json(features.value()).dump() : features.error().display(), c.want) << c.document;
    }
}

// A value that is no object is refused, while properties of the wrong type are not: the 3 is
// replaced by an empty object and the feature is accepted.
TEST(NormalizeReprojectFeature, OnlyGeometryRefusalsChangeKind) {
    EXPECT_EQ(outcome(normalize_reproject_feature(json(5))), "InvalidGeometry: invalid_geometry: feature must be an object");
    const auto feature = normalize_reproject_feature(json::parse(R"({"type": "Feature", "properties": 3})"));
    ASSERT_TRUE(feature.ok());
    EXPECT_EQ(feature.value(), json::parse(R"({"type": "Feature", "properties": {}, "geometry": null})"));
}

}  // namespace
}  // namespace qv::geo::vector_reproject
