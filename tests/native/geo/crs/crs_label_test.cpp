/*
 * Checks the readable descriptions made from a CRS: labels, authority maps and inspection records.
 * A specification may hold a projection, an authority and a WKT, and the label cases fix which of
 * them wins. String parsing is covered here as well because it rewrites EPSG codes before a label
 * is made. The inspection cases describe either a specification or raster metadata in the same
 * record.
 */
#include "geo/crs/crs_label.hpp"

#include <gtest/gtest.h>

#include <string>

#include "geo/crs/crs_inspection.hpp"
#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::crs {
namespace {

using testing::kMoonGeographicWkt;
using testing::kWgs84GeographicWkt;
using testing::outcome;
using testing::parsed;
using testing::with_authority;

TEST(CanonicalLabel, NamesTheProjectionThenTheAuthorityThenTheWkt) {
    CrsSpec web_mercator_with_code = CrsSpec::from_projection(projection::epsg_projection_definition(3857).value());
    // The authority is set by hand on a projection-based specification, so that both are present
    // and the order of preference shows.
    web_mercator_with_code.authority = CrsAuthority{"EPSG", "3857"};
    struct Case {
        const char* label;
        CrsSpec spec;
        std::string text;
    };
    // Labels repeat the code as it is stored, so EPSG:04326 and EPSG:4326 give different labels
    // although they denote the same CRS. Equal labels are therefore not the test for equivalence.
    const Case cases[] = {
        {"EPSG", parsed("epsg:4326"), "EPSG:4326"},
        {"leading zeros kept", parsed("EPSG:04326"), "EPSG:04326"},
        {"code as kept", with_authority("iau", "+30100"), "IAU:+30100"},
        {"authority before WKT",
         CrsSpec::from_parts("IAU", "30100", std::string(kMoonGeographicWkt)).value(), "IAU:30100"},
        {"body-fixed", parsed("quarvex:301"), "QUARVEX:301"},
        {"WKT only", parsed(kWgs84GeographicWkt), std::string(kWgs84GeographicWkt)},
        {"projection before authority", web_mercator_with_code, "quarvex:WebMercator"},
        {"projection with parameters",
         CrsSpec::from_projection(projection::ProjectionDefinition::mercator_a({{6378137.0, 0.0}, 0.0, 1.0, 0.0, 0.0})),
         "quarvex:MercatorA(MercatorA { ellipsoid: Ellipsoid { a: 6378137.0, f: 0.0 }, lon0_deg: 0.0, k0: 1.0, "
         "false_easting: 0.0, false_northing: 0.0 })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto text = canonical_label(c.spec);
        ASSERT_TRUE(text) << text.error().display();
        EXPECT_EQ(*text, c.text);
    }
    // An empty specification is an error for canonical_label, while label_or_unknown turns the
    // same case into a placeholder text.
    EXPECT_EQ(outcome(canonical_label(CrsSpec{})), "MissingCrs: missing_crs: CRS definition is empty");
    EXPECT_EQ(label_or_unknown(CrsSpec{}), "<unknown>");
    EXPECT_EQ(label_or_unknown(parsed("EPSG:3857")), "EPSG:3857");
}

TEST(AuthorityMap, HoldsTheUpperCasedNameAndTheCodeAsKept) {
    const auto map = authority_map(with_authority("iau", "+30100"));
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (std::map<std::string, std::string>{{"name", "IAU"}, {"code", "+30100"}}));
    // A WKT alone yields no map, even when it describes a CRS that has a well-known code.
    EXPECT_FALSE(authority_map(parsed(kWgs84GeographicWkt)));
}

TEST(ParseCrsString, ReprintsEpsgCodesInPlainDecimal) {
    // Outer blanks, the plus sign and the leading zero all go, leaving 4326. CrsSpec::from_string,
    // by contrast, keeps the zero of EPSG:04326.
    const auto spec = parse_crs_string(" epsg:+04326 ");
    ASSERT_TRUE(spec) << spec.error().display();
    EXPECT_EQ(spec->authority, (CrsAuthority{"EPSG", "4326"}));
    EXPECT_EQ(canonical_label(*spec).value(), "EPSG:4326");

    // Only EPSG codes are re-printed.
    const auto iau = parse_crs_string("iau:030100");
    ASSERT_TRUE(iau) << iau.error().display();
    EXPECT_EQ(iau->authority, (CrsAuthority{"IAU", "030100"}));
    // Blanks are dropped around the whole string but not after the colon.
    EXPECT_EQ(outcome(parse_crs_string("EPSG: 4326")),
              "InvalidCrs: CRS must be an authority string such as EPSG:4326, a WKT string, or a CRS dict");
    EXPECT_EQ(outcome(parse_crs_string("urn:ogc:def:crs:EPSG::4326")),
              "InvalidCrs: CRS must be an authority string such as EPSG:4326, a WKT string, or a CRS dict");
    // The re-printed text names the code, not what was written.
    EXPECT_EQ(outcome(parse_crs_string("EPSG:+01234")), outcome(CrsSpec::from_string("EPSG:1234")));
}

TEST(CrsInspection, DescribesASpecification) {
    const CrsInspection spec = inspect_crs_spec(parsed("EPSG:32633"));
    EXPECT_EQ(spec.source_kind, "crs");
    EXPECT_FALSE(spec.missing);
    EXPECT_FALSE(spec.wkt);
    EXPECT_EQ(spec.authority, (std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "32633"}}));
    EXPECT_EQ(spec.axis_order, "xy");
    EXPECT_EQ(spec.axis_order_policy, "traditional_gis_xy");
    EXPECT_TRUE(spec.warnings.empty());

    const CrsInspection projection_only =
        inspect_crs_spec(CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator()));
    // Neither a WKT nor an authority is present, yet the CRS does not count as missing, because a
    // projection is enough.
    EXPECT_FALSE(projection_only.missing);
    EXPECT_FALSE(projection_only.wkt || projection_only.authority);
    EXPECT_EQ(projection_only.axis_order, "xy");
}

TEST(CrsInspection, DescribesRasterMetadata) {
    gis::RasterInfo info = gis::RasterInfo::create("dem.tif", 1, 1, 1);
    // Two of the three warnings concern the missing CRS. The inspection must keep both, in order
    // and with the repeated code, and drop the one about the transform.
    info.warnings = {{"missing_transform", "no transform"}, {"missing_crs", "no CRS", "crs"}, {"missing_crs", "again"}};
    const CrsInspection none = inspect_info_crs(info, "raster");
    EXPECT_EQ(none.source_kind, "raster");
    EXPECT_TRUE(none.missing);
    // Without a CRS the axis order is unset, though the policy text is still filled in.
    EXPECT_FALSE(none.wkt || none.authority || none.axis_order);
    EXPECT_EQ(none.axis_order_policy, "traditional_gis_xy");
    EXPECT_EQ(none.warnings, (std::vector<gis::RasterWarning>{{"missing_crs", "no CRS", "crs"}, {"missing_crs", "again"}}));

    // This text is not a real CRS definition; the inspection passes it on without validating it.
    info.crs_wkt = "GEOGCRS[\"anything\"]";
    const CrsInspection wkt_only = inspect_info_crs(info, "raster");
    EXPECT_FALSE(wkt_only.missing);
    EXPECT_EQ(wkt_only.wkt, info.crs_wkt);
    EXPECT_FALSE(wkt_only.axis_order) << "a WKT alone does not say its axis order";

    // The WKT stays in place, so it is the added authority that brings the axis order.
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", "4326"}};
    const CrsInspection both = inspect_info_crs(info, "raster");
    EXPECT_EQ(both.authority, info.crs_authority);
    EXPECT_EQ(both.axis_order, "xy");
}

}  // namespace
}  // namespace qv::geo::crs
