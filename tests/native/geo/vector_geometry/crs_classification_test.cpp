/*
 * Checks how a CRS is judged geographic or planar, how an explicit CRS and the one in the input's
 * metadata are combined, and when geometries are unwrapped across the dateline. The tests are
 * mostly tables: a row holds the inputs and the expected answer or the exact error text. authority
 * and wkt build specs that carry one kind of identification, and input_with_metadata wraps a
 * metadata value in a small input for resolve_geographic.
 */
#include "geo/vector_geometry/crs_classification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "geo/crs/crs_label.hpp"
#include "geo/vector_crs/vector_crs.hpp"

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace crs_classification_cases {

using nlohmann::json;
namespace geometry = vector::geometry;

// Sets the authority alone, so the classification has no WKT to go by.
geo::crs::CrsSpec authority(const char* name, const char* code) {
    geo::crs::CrsSpec spec;
    spec.authority = geo::crs::CrsAuthority{name, code};
    return spec;
}

// The counterpart of authority: the text is all there is to identify the CRS by.
geo::crs::CrsSpec wkt(const char* text) {
    geo::crs::CrsSpec spec;
    spec.wkt = text;
    return spec;
}

// Carries no EPSG code, and its name is in lower case. It must therefore be recognised as
// EPSG:4326 by its content, whatever the case of the name.
constexpr const char* kGeographicWgs84Wkt =
    R"(GEOGCS["wgs 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
    R"(UNIT["degree",0.0174532925199433]])";
// Contains a complete WGS 84 GEOGCS inside the PROJCS, so finding that node somewhere in the text
// is not enough to call the CRS geographic.
constexpr const char* kUtmWgs84Wkt =
    R"(PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,)"
    R"(298.257223563]]],PROJECTION["Transverse_Mercator"],PARAMETER["central_meridian",15]])";

// Has the operation's name written into it, so rows that expect it must pass "geometry
// operations".
constexpr const char* kNoCode =
    "invalid_crs: geometry operations requires an EPSG-identified CRS to determine geographic-versus-planar "
    "handling";

TEST(ClassifyCrs, GeographicOnlyForEpsg4326PlanarForTheCuratedProjections) {
    // The code is compared by value: a lower-case authority and a leading plus sign still mean
    // 4326. 32601 and 32760 are the outer ends of the WGS 84 UTM codes, north and south.
    const struct {
        geo::crs::CrsSpec spec;
        bool geographic;
    } cases[] = {
        {authority("EPSG", "4326"), true},
        {authority("epsg", "4326"), true},
        {authority("EPSG", "+4326"), true},
        {wkt(kGeographicWgs84Wkt), true},
        {authority("EPSG", "3857"), false},
        {authority("EPSG", "32633"), false},
        {authority("EPSG", "32601"), false},
        {authority("EPSG", "32760"), false},
        {authority("EPSG", "2154"), false},
        {authority("EPSG", "4087"), false},
        {authority("EPSG", "5042"), false},
        {authority("EPSG", "5070"), false},
        // A custom projection is planar whatever authority it carries.
        {[] {
             // The function is called on the spot, because a table row needs a finished spec and
             // this one takes two steps. The same IAU code without a projection is refused in the
             // next test.
             geo::crs::CrsSpec spec = geo::crs::CrsSpec::from_projection(geo::projection::ProjectionDefinition::web_mercator());
             spec.authority = geo::crs::CrsAuthority{"IAU", "30100"};
             return spec;
         }(),
         false},
    };
    for (const auto& c : cases) {
        const auto geographic = classify_crs(c.spec, "geometry operations");
        // The label tells which row failed, as the rows have no names.
        ASSERT_TRUE(geographic.ok()) << geo::crs::label_or_unknown(c.spec) << ": " << geographic.error().display();
        EXPECT_EQ(geographic.value(), c.geographic) << geo::crs::label_or_unknown(c.spec);
    }
}

TEST(ClassifyCrs, RefusalsNameTheCodeAndTheOperation) {
    // Four kinds of refusal: a code the table doesn't know, a geographic CRS other than 4326, a
    // geocentric one, and a spec that yields no EPSG code. 32661 and 32700 lie just outside the
    // UTM ranges, so they catch a range check that is off by one.
    const struct {
        geo::crs::CrsSpec spec;
        const char* operation;
        const char* message;
    } cases[] = {
        {authority("EPSG", "32661"), "geometry operations",
         "invalid_crs: EPSG:32661 is not in the built-in geographic/projected classification table; geometry "
         "operations supports EPSG:4326 and the curated projected CRSs"},
        {authority("EPSG", "32700"), "geometry_measure",
         "invalid_crs: EPSG:32700 is not in the built-in geographic/projected classification table; "
         "geometry_measure supports EPSG:4326 and the curated projected CRSs"},
        {authority("EPSG", "4269"), "geometry operations",
         "invalid_crs: geographic CRS EPSG:4269 is not supported for geometry operations; only EPSG:4326 is "
         "handled geographically (geodesic metres, dateline-aware)"},
        {authority("EPSG", "4979"), "geometry_measure",
         "invalid_crs: geographic CRS EPSG:4979 is not supported for geometry_measure; only EPSG:4326 is "
         "handled geographically (geodesic metres, dateline-aware)"},
        {authority("EPSG", "4978"), "geometry operations",
         "invalid_crs: geocentric CRS EPSG:4978 has 3D Cartesian axes and is not supported for geometry "
         "operations"},
        {authority("EPSG", "4936"), "geometry operations",
         "invalid_crs: geocentric CRS EPSG:4936 has 3D Cartesian axes and is not supported for geometry "
         "operations"},
        // A code that is not a plain number gives no code, and the WKT is
        // then not consulted.
        {[] {
             // The WKT would pass as geographic on its own, so the refusal proves that the
             // malformed code was not skipped in its favour.
             geo::crs::CrsSpec spec = authority("EPSG", "43x26");
             spec.wkt = kGeographicWgs84Wkt;
             return spec;
         }(),
         "geometry operations", kNoCode},
        {authority("IAU", "30100"), "geometry operations", kNoCode},
        {wkt(R"(GEOGCS["NAD83",DATUM["North_American_Datum_1983"]])"), "geometry operations", kNoCode},
        // A projected WKT on WGS 84 is no lon/lat CRS.
        {wkt(kUtmWgs84Wkt), "geometry operations", kNoCode},
    };
    for (const auto& c : cases) {
        const auto geographic = classify_crs(c.spec, c.operation);
        ASSERT_FALSE(geographic.ok()) << c.message;
        EXPECT_EQ(geographic.error().kind(), gis::GisError::Kind::InvalidCrs);
        // The whole text is compared, so the operation passed in must turn up in the message.
        EXPECT_EQ(geographic.error().message(), c.message);
    }
}

// Without metadata the field stays unset, which differs from metadata that names no CRS. The
// coordinates run from 0 to 1 and would pass for degrees, so the missing-CRS rows show that
// nothing is inferred from them.
NormalizedInput input_with_metadata(std::optional<json> metadata) {
    NormalizedInput input;
    input.geometries.push_back(geometry::PolygonGeometry{{{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}});
    input.input_geometry_type = "Polygon";
    input.input_count = 1;
    input.crs_metadata = std::move(metadata);
    return input;
}

// The WKT is present but null, which must count as absent. The code is a string, as in
// CrsAuthority.
json authority_metadata(const char* code) {
    return json{{"authority", {{"name", "EPSG"}, {"code", code}}}, {"source_kind", "vector"}, {"wkt", nullptr}};
}

TEST(ResolveGeographic, TheExplicitAndTheMetadataCrsTogether) {
    // The rows run from a CRS on one side only to both sides at once. Metadata of the wrong type,
    // here a bare string, is ignored even though its text names another CRS.
    const struct {
        const char* name;
        std::optional<json> metadata;
        std::optional<geo::crs::CrsSpec> explicit_crs;
        bool geographic;
    } cases[] = {
        {"explicit only", std::nullopt, authority("EPSG", "4326"), true},
        {"metadata only", authority_metadata("3857"), std::nullopt, false},
        {"metadata by WKT", json{{"authority", nullptr}, {"wkt", kGeographicWgs84Wkt}}, std::nullopt, true},
        {"equivalent: the explicit one is classified", json{{"wkt", kGeographicWgs84Wkt}},
         authority("EPSG", "4326"), true},
        {"metadata that is no object counts as none", json("EPSG:3857"), authority("EPSG", "32633"), false},
        {"an authority without a code falls back to the WKT",
         json{{"authority", {{"name", "EPSG"}}}, {"wkt", kGeographicWgs84Wkt}}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        NormalizedInput input = input_with_metadata(c.metadata);
        // Must be read before the call, which may fill in the metadata; afterwards the two cases
        // could not be told apart.
        const bool had_metadata = input.crs_metadata.has_value();
        const auto geographic = resolve_geographic(input, c.explicit_crs);
        ASSERT_TRUE(geographic.ok()) << c.name << ": " << geographic.error().display();
        EXPECT_EQ(geographic.value(), c.geographic) << c.name;
        // The explicit CRS is recorded where the input named none.
        if (!had_metadata) {
            // Dereferences the explicit CRS, so a row without metadata must give one. Metadata
            // that is no object still counts as present here and is not compared.
            EXPECT_EQ(input.crs_metadata, vector_crs::crs_json(*c.explicit_crs)) << c.name;
        }
    }
}

TEST(ResolveGeographic, MissingConflictingAndUnclassifiedCrs) {
    // A null authority with a blank WKT is treated like no metadata at all. In the conflict
    // message the explicit CRS comes first and the metadata's second.
    const struct {
        const char* name;
        std::optional<json> metadata;
        std::optional<geo::crs::CrsSpec> explicit_crs;
        const char* display;
    } cases[] = {
        {"nothing, whatever the coordinates", std::nullopt, std::nullopt,
         "MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on the "
         "input; coordinate ranges are not used to infer a CRS"},
        {"metadata naming no CRS", json{{"authority", nullptr}, {"wkt", "  "}}, std::nullopt,
         "MissingCrs: missing_crs: geometry operation requires an explicit crs=... or embedded CRS metadata on the "
         "input; coordinate ranges are not used to infer a CRS"},
        {"explicit against metadata", authority_metadata("3857"), authority("EPSG", "4326"),
         "CrsMismatch: crs_mismatch: geometry CRS EPSG:4326 conflicts with EPSG:3857"},
        {"unclassified", std::nullopt, authority("EPSG", "4269"),
         "InvalidCrs: invalid_crs: geographic CRS EPSG:4269 is not supported for geometry operations; only "
         "EPSG:4326 is handled geographically (geodesic metres, dateline-aware)"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because the call may write to its input.
        NormalizedInput input = input_with_metadata(c.metadata);
        const auto geographic = resolve_geographic(input, c.explicit_crs);
        ASSERT_FALSE(geographic.ok()) << c.name;
        EXPECT_EQ(geographic.error().display(), c.display) << c.name;
    }
}

TEST(ResolveGeographic, AMalformedMetadataCrsIsReportedBeforeAConflict) {
    // Both faults are present at once: the code can't be read, and it isn't the explicit 4326. The
    // kind of the error shows which check comes first.
    const json metadata = {{"authority", {{"name", "EPSG"}, {"code", "not-a-code"}}}, {"wkt", nullptr}};
    NormalizedInput input = input_with_metadata(metadata);
    const auto geographic = resolve_geographic(input, authority("EPSG", "4326"));
    ASSERT_FALSE(geographic.ok());
    EXPECT_EQ(geographic.error().kind(), gis::GisError::Kind::InvalidCrs) << geographic.error().display();
}

TEST(DatelineNormalized, CopiesUnwrappedOnlyWhenGeographic) {
    // The line goes from 179 to -179, a jump of 358 degrees, so its second vertex is moved by 360
    // to 181. The polygon has no such jump.
    const std::vector<geometry::Geometry> inputs = {
        geometry::LineStringGeometry{{{179, 0}, {-179, 0}}},
        geometry::PolygonGeometry{{{{10, 0}, {11, 0}, {11, 1}, {10, 0}}}},
    };
    // Kept to show that the inputs themselves are left as they were, and as the expected answer
    // where nothing is unwrapped.
    const std::vector<geometry::Geometry> originals = inputs;
    EXPECT_EQ(dateline_normalized(inputs, false), originals);
    const std::vector<geometry::Geometry> unwrapped = dateline_normalized(inputs, true);
    ASSERT_EQ(unwrapped.size(), 2u);
    EXPECT_EQ(unwrapped[0], geometry::Geometry(geometry::LineStringGeometry{{{179, 0}, {181, 0}}}));
    EXPECT_EQ(unwrapped[1], originals[1]);  // no jump: an exact copy
    EXPECT_EQ(inputs, originals);
    EXPECT_TRUE(dateline_normalized({}, true).empty());
}

}  // namespace crs_classification_cases
}  // namespace qv::geo::vector_geometry
