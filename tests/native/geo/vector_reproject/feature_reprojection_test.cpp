/*
 * Checks how a source CRS is settled and how whole features are then reprojected. One function
 * reconciles the CRS of the info record with the one the document declares, a second weighs such
 * metadata against an explicit CRS, and reproject_features takes the source and target and returns
 * new features with their joint bounds and warnings. Expected coordinates come from
 * transform_point itself, so the tests cover what happens around the transform rather than its
 * arithmetic.
 */
#include "geo/vector_reproject/feature_reprojection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"
#include "geo/crs/point_transform.hpp"
#include "geo/vector_reproject/source_crs.hpp"
#include "reproject_test_values.hpp"

namespace qv::geo::vector_reproject {
namespace {

using nlohmann::json;

using reproject_test::codes;
using reproject_test::parsed;

// Equivalent to EPSG:4326 but without an authority code, so its label is this whole text. That
// lets the tables below tell which of two agreeing definitions was returned. It lives at namespace
// scope, so the c_str() pointers stored in those tables stay valid.
const std::string kWgs84Wkt =
    R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],)"
    R"(CS[ellipsoidal,2],AXIS["longitude",east],AXIS["latitude",north],UNIT["degree",0.0174532925199433]])";

// Lets a table write an absent CRS as a plain nullptr.
std::optional<geo::crs::CrsSpec> maybe(const char* text) {
    if (text == nullptr) return std::nullopt;
    return parsed(text);
}

// The label of the CRS decided, "none", or the error's display text.
template <class T>
std::string decided(const gis::GisResult<T>& result) {
    if (!result.ok()) return result.error().display();
    // One of the tested functions yields a CRS and the other an optional one. The choice has to be
    // made at compile time, because the dereference in the other branch does not fit a plain
    // CrsSpec.
    if constexpr (std::is_same_v<T, geo::crs::CrsSpec>) {
        return geo::crs::label_or_unknown(result.value());
    } else {
        return result.value() ? geo::crs::label_or_unknown(*result.value()) : "none";
    }
}

// Having no CRS on either side is a valid answer at this step, shown as "none". It becomes the
// MissingCrs error only in reprojection_source_crs.
TEST(ReprojectionMetadataCrs, TheRecordAndTheDocumentMustAgree) {
    const struct {
        const char* info;
        const char* declared;
        std::string want;
    } cases[] = {
        {nullptr, nullptr, "none"},
        {"EPSG:4326", nullptr, "EPSG:4326"},
        {nullptr, "EPSG:3857", "EPSG:3857"},
        // Equivalent: the record's is kept, even where the document's is written otherwise.
        {"EPSG:4326", kWgs84Wkt.c_str(), "EPSG:4326"},
        {kWgs84Wkt.c_str(), "EPSG:4326", kWgs84Wkt},
        {"EPSG:4326", "EPSG:3857",
         "CrsMismatch: CrsMismatch: input info CRS EPSG:4326 conflicts with GeoJSON CRS EPSG:3857"},
    };
    for (const auto& c : cases) EXPECT_EQ(decided(reprojection_metadata_crs(maybe(c.info), maybe(c.declared))), c.want);
}

// When both agree the explicit definition is returned, so precedence lies with the second argument
// here, whereas reprojection_metadata_crs keeps its first.
TEST(ReprojectionSourceCrs, AnExplicitCrsIsUsedWhenItAgrees) {
    const struct {
        const char* metadata;
        const char* explicit_crs;
        std::string want;
    } cases[] = {
        {"EPSG:4326", nullptr, "EPSG:4326"},
        {nullptr, "EPSG:32633", "EPSG:32633"},
        // The explicit one is the one reported, not the metadata's spelling of it.
        {"EPSG:4326", kWgs84Wkt.c_str(), kWgs84Wkt},
        {kWgs84Wkt.c_str(), "EPSG:4326", "EPSG:4326"},
        {"EPSG:4326", "EPSG:3857",
         "CrsMismatch: CrsMismatch: explicit src_crs EPSG:3857 conflicts with input CRS metadata EPSG:4326"},
        {nullptr, nullptr, "MissingCrs: missing_crs: vector source has no CRS metadata; provide src_crs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decided(reprojection_source_crs(maybe(c.metadata), maybe(c.explicit_crs))), c.want);
    }
}

TEST(ReprojectionSourceCrs, ALabelThatCannotBeMadeIsTheError) {
    // A CRS record with nothing in it has no label: the conflict cannot be
    // worded, and the labelling's own error is reported instead.
    const geo::crs::CrsSpec empty;
    // The spec is passed directly rather than as nullopt, so it counts as given and is compared
    // with the other side instead of being skipped.
    EXPECT_EQ(decided(reprojection_source_crs(parsed("EPSG:4326"), empty)),
              "MissingCrs: missing_crs: CRS definition is empty");
    EXPECT_EQ(decided(reprojection_metadata_crs(empty, parsed("EPSG:4326"))),
              "MissingCrs: missing_crs: CRS definition is empty");
}

// The text must be a JSON array; its items need not be valid features, which the refusal tests
// rely on.
std::vector<json> features_of(const char* text) { return json::parse(text).get<std::vector<json>>(); }

TEST(ReprojectFeatures, KeepsEveryMemberButGeometryAndBbox) {
    const auto src = parsed("EPSG:4326"), dst = parsed("EPSG:3857");
    const char* text = R"([
        {"type": "Feature", "id": "a", "properties": {"name": "one", "n": 1}, "foreign": [1, {"x": null}],
         "bbox": [0, 0, 0, 9, 9, 9], "geometry": {"type": "LineString", "coordinates": [[10, 20], [-30, 40]]}},
        {"type": "Feature", "id": 2, "properties": {}, "bbox": [1, 2, 3, 4], "geometry": null},
        {"type": "Feature", "properties": null},
        {"type": "Feature", "geometry": {"type": "Point", "coordinates": [5, -60]}}
    ])";
    const std::vector<json> input = features_of(text);
    const auto moved = reproject_features(input, src, dst);
    ASSERT_TRUE(moved.ok()) << moved.error().display();
    const ReprojectedFeatures& out = moved.value();
    ASSERT_EQ(out.features.size(), 4u);
    // Goes through the input's own members, so it proves that none was lost or altered. The
    // geometry and bbox members are left out because they are meant to change, and are checked
    // separately below.
    for (std::size_t i = 0; i < input.size(); ++i) {
        for (const auto& [key, value] : input[i].items()) {
            if (key != "geometry" && key != "bbox") {
                EXPECT_EQ(out.features[i][key], value) << i << " " << key;
            }
        }
    }
    const auto a = geo::crs::transform_point(src, dst, 10, 20).value(), b = geo::crs::transform_point(src, dst, -30, 40).value(),
               c = geo::crs::transform_point(src, dst, 5, -60).value();
    // The line runs from a, made from (10, 20), to b, made from (-30, 40). Its left and top
    // therefore come from b, its bottom and right from a. The six-number box of the input comes
    // back with four numbers, without heights.
    EXPECT_EQ(out.features[0]["bbox"], json::array({b.x, a.y, a.x, b.y}));
    // A null geometry loses its box; a missing one becomes null; none is added.
    EXPECT_FALSE(out.features[1].contains("bbox"));
    EXPECT_TRUE(out.features[2].contains("geometry") && out.features[2]["geometry"].is_null());
    EXPECT_FALSE(out.features[2].contains("bbox") || out.features[3].contains("bbox"));
    ASSERT_TRUE(out.bounds.has_value());
    // The lone point's x of 5 lies between -30 and 10, so it moves neither side, but its y of -60
    // sets the bottom edge.
    EXPECT_EQ(*out.bounds, (gis::Bounds{b.x, c.y, a.x, b.y}));
    // Two features without geometry, one warning.
    EXPECT_EQ(codes(out.warnings), std::vector<std::string>{"empty_geometry"});
}

// In the first row a valid feature precedes the bad item, so one bad item fails the whole call.
// The last row shows that an error from deep inside a geometry comes out with its text unchanged.
TEST(ReprojectFeatures, RefusesItemsThatAreNotFeatures) {
    const auto src = parsed("EPSG:4326"), dst = parsed("EPSG:3857");
    const struct {
        const char* features;
        const char* want;
    } cases[] = {
        {R"([{"type": "Feature", "geometry": null}, 5])", "InvalidGeometry: invalid_geometry: feature must be an object"},
        {R"([{"type": "Point", "coordinates": [1, 2]}])",
         "InvalidGeometry: invalid_geometry: features must be Feature objects"},
        {R"([{"geometry": null}])", "InvalidGeometry: invalid_geometry: features must be Feature objects"},
        {R"([{"type": "Feature", "geometry": {"type": "Point", "coordinates": [1]}}])",
         "InvalidGeometry: invalid_geometry: position requires at least x and y"},
    };
    for (const auto& c : cases) {
        const auto moved = reproject_features(features_of(c.features), src, dst);
        ASSERT_FALSE(moved.ok()) << c.features;
        EXPECT_EQ(moved.error().display(), c.want) << c.features;
    }
}

TEST(ReprojectFeatures, WarningsOfEmptySourcesAndDatumSteps) {
    // The codes are compared in order and with repeats. The row from EPSG:5070 expects the same
    // datum code twice, so datum warnings are not merged, unlike empty_geometry, which is listed
    // once per call. Bounds are expected only where at least one feature has a position.
    const struct {
        const char* label;
        const char* source;
        const char* target;
        const char* features;
        std::vector<std::string> codes;
        bool bounds;
    } cases[] = {
        // No features: one warning, and no datum steps even where the pair has some.
        {"empty", "EPSG:4326", "EPSG:2154", "[]", {"empty_feature_set"}, false},
        {"datum", "EPSG:4326", "EPSG:2154", R"([{"type": "Feature", "geometry": {"type": "Point", "coordinates": [2, 48]}}])",
         {"datum_null_transformation"}, true},
        {"geometry warnings first", "EPSG:5070", "EPSG:2154",
         R"([{"type": "Feature", "geometry": null}, {"type": "Feature", "geometry": {"type": "Point", "coordinates": [0, 0]}}])",
         {"empty_geometry", "datum_null_transformation", "datum_null_transformation"}, true},
        {"same CRS", "EPSG:3857", "EPSG:3857",
         R"([{"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]}}])", {}, true},
        // A pair the datum table cannot serve adds nothing rather than failing.
        {"no datum backend", "EPSG:4326", "EPSG:4267", R"([{"type": "Feature", "geometry": null}])",
         {"empty_geometry"}, false},
    };
    for (const auto& c : cases) {
        // Adds the row's label to a failure message, since the assertions below do not print it.
        SCOPED_TRACE(c.label);
        const auto moved = reproject_features(features_of(c.features), parsed(c.source), parsed(c.target));
        ASSERT_TRUE(moved.ok()) << moved.error().display();
        EXPECT_EQ(codes(moved.value().warnings), c.codes);
        EXPECT_EQ(moved.value().bounds.has_value(), c.bounds);
    }
    const auto empty = reproject_features({}, parsed("EPSG:4326"), parsed("EPSG:3857"));
    ASSERT_TRUE(empty.ok());
    // Compares the full warning, text and field included, where the table above looks at codes
    // only.
    EXPECT_EQ(empty.value().warnings,
              std::vector<gis::RasterWarning>{gis::RasterWarning("empty_feature_set", "vector source has zero features", "features")});
}

TEST(ReprojectFeatures, OtherDatumFailuresAreTheResult) {
    // Only null geometries, so no position reaches the transform: the datum
    // check is the first to see that the Moon is not on the Earth.
    const auto moved = reproject_features(features_of(R"([{"type": "Feature", "geometry": null}])"),
                                          parsed("EPSG:4326"), parsed("IAU:30100"));
    // Unlike the pair without a datum backend in the table above, which merely adds no warning, a
    // mismatch of bodies is passed on as the error of the whole call.
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().display(),
              "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to an Earth EPSG CRS");
}

TEST(ReprojectFeatures, EqualCrsStillGoesThroughTheTransform) {
    // No short cut for a pair of equal CRSs: positions are rewritten by the
    // transform like any other.
    const auto src = parsed("EPSG:4326");
    const auto moved = reproject_features(
        features_of(R"([{"type": "Feature", "geometry": {"type": "Point", "coordinates": [10, 20]}}])"), src, src);
    ASSERT_TRUE(moved.ok());
    const json& coordinates = moved.value().features[0]["geometry"]["coordinates"];
    // Integers in, floats out: the position was rewritten by the transform.
    EXPECT_TRUE(coordinates[0].is_number_float() && coordinates[1].is_number_float());
    // JSON numbers compare by value, so 10 equals 10.0 here and the integer-to-float change needs
    // the separate check above. The comparison is exact: the transform between equal CRSs must
    // return the very same numbers.
    EXPECT_EQ(coordinates, json::array({10.0, 20.0}));
}

}  // namespace
}  // namespace qv::geo::vector_reproject
