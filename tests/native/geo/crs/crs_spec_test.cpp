/*
 * Checks how a CRS specification is built from a string, from separate name, code and WKT parts,
 * or from raster metadata, and when two specifications count as the same CRS. The string and parts
 * builders validate and answer with a specification or an error, whereas the metadata builder
 * copies and answers with an optional. The tables compare complete error texts, which also pins
 * down which check speaks first when an input breaks several rules. Equivalence is tried on
 * specifications from these builders and on some put together by hand.
 */
#include "geo/crs/crs_spec.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::crs {
namespace {

using testing::kMarsGeographicWkt;
using testing::kMoonGeographicWkt;
using testing::kMoonProjectedWkt;
using testing::kWgs84GeographicWkt;
using testing::kWgs84UtmWkt;
using testing::outcome;
using testing::parsed;
using testing::with_authority;

// The general refusal for text that has neither the shape of an authority with a numeric code nor
// that of a WKT. An authority of the right shape but with an unsupported code gets a more specific
// message instead.
const std::string kNotACrsString =
    "InvalidCrs: CRS must be an authority string such as EPSG:4326, a WKT string, or a CRS dict";

TEST(CrsSpecFromString, KeepsAnAuthorityOrAWkt) {
    struct Case {
        std::string text;
        std::optional<CrsAuthority> authority;
        std::optional<std::string> wkt;
    };
    // Outer blanks are trimmed and the authority name is upper-cased, but the code stays as text:
    // EPSG:04326 keeps its zero. An empty optional in a row means the part must be absent, not
    // that it is ignored.
    const Case cases[] = {
        {"EPSG:4326", CrsAuthority{"EPSG", "4326"}, std::nullopt},
        {" epsg:4326 ", CrsAuthority{"EPSG", "4326"}, std::nullopt},
        {"EPSG:4999", CrsAuthority{"EPSG", "4999"}, std::nullopt},  // geographic range, not built in
        {"EPSG:04326", CrsAuthority{"EPSG", "04326"}, std::nullopt},
        {"iau:30100", CrsAuthority{"IAU", "30100"}, std::nullopt},
        {"quarvex:301", CrsAuthority{"QUARVEX", "301"}, std::nullopt},
        {"\n" + std::string(kWgs84UtmWkt) + "  ", std::nullopt, std::string(kWgs84UtmWkt)},
        {std::string(kWgs84GeographicWkt), std::nullopt, std::string(kWgs84GeographicWkt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto spec = CrsSpec::from_string(c.text);
        ASSERT_TRUE(spec) << spec.error().display();
        EXPECT_EQ(spec->authority, c.authority);
        EXPECT_EQ(spec->wkt, c.wkt);
        // Even a code the engine knows how to project is stored as an authority; the projection
        // field stays empty.
        EXPECT_FALSE(spec->projection);
    }
}

TEST(CrsSpecFromString, RefusesWithTheReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The shape is judged before the value. EPSG:4326x fails on shape, EPSG:1234 is well formed
    // but unsupported, and EPSG:99999999999 is well formed but too large for a 32-bit code. A
    // body-fixed code must match as written, so quarvex:0301 is refused although body_fixed_code
    // reads 0301 as 301.
    const Case cases[] = {
        {"  ", "InvalidCrs: CRS string cannot be empty"},
        {"", "InvalidCrs: CRS string cannot be empty"},
        {"EPSG:", kNotACrsString},
        {":4326", kNotACrsString},
        {"EPSG: 4326", kNotACrsString},
        {"EPSG:4326x", kNotACrsString},
        {"urn:ogc:def:crs:EPSG::4326", kNotACrsString},
        {"WGS 84", kNotACrsString},
        {"EPSG:1234",
         "InvalidCrs: unsupported EPSG code 1234; the built-in projection engine supports EPSG:4326, the WGS84 UTM "
         "zones (EPSG:326zz/327zz), and a curated set of projected CRSs (3857, 3395, 2154, 5070, 5041, 5042)"},
        {"EPSG:99999999999", "InvalidCrs: EPSG code 99999999999 is not a valid number"},
        {"iau:49901",
         "InvalidCrs: unsupported IAU:49901 Mars planetographic/ographic west-positive CRS; RURIZI supports "
         "planetocentric +East only"},
        {"IAU_2015:30100", "InvalidCrs: CRS authority must be EPSG, IAU, or QUARVEX with a numeric code"},
        {"quarvex:0301", "InvalidCrs: unsupported QUARVEX body-fixed code 0301"},
        {"quarvex:302", "InvalidCrs: unsupported QUARVEX body-fixed code 302"},
        {std::string(kMoonGeographicWkt),
         "InvalidCrs: only WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS"},
        {"GEOGCRS[\"WGS 84\",DATUM[\"x\"]", "InvalidCrs: CRS WKT has unbalanced brackets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(CrsSpec::from_string(c.text)), c.error);
    }
}

// Parts may hold a name with a code, a WKT, or, for IAU, both together. The last form is how a
// Moon or Mars WKT gets in, since from_string takes WGS 84 WKT alone.
TEST(CrsSpecFromParts, KeepsTheCheckedParts) {
    struct Case {
        const char* label;
        std::optional<std::string> name, code, wkt;
        std::optional<CrsAuthority> authority;
        std::optional<std::string> kept_wkt;
    };
    // Blanks around the name, the code and the WKT are removed, while the plus sign in \"+30100\"
    // survives in the stored code.
    const Case cases[] = {
        {"authority", "epsg", " 32633 ", std::nullopt, CrsAuthority{"EPSG", "32633"}, std::nullopt},
        {"WGS 84 WKT", std::nullopt, std::nullopt, " " + std::string(kWgs84GeographicWkt), std::nullopt,
         std::string(kWgs84GeographicWkt)},
        {"IAU with its WKT", " iau ", " +30100 ", std::string(kMoonGeographicWkt), CrsAuthority{"IAU", "+30100"},
         std::string(kMoonGeographicWkt)},
        {"projected IAU code with a projected WKT", "IAU", "30110", std::string(kMoonProjectedWkt),
         CrsAuthority{"IAU", "30110"}, std::string(kMoonProjectedWkt)},
        {"Mars geographic", "IAU", "49900", std::string(kMarsGeographicWkt), CrsAuthority{"IAU", "49900"},
         std::string(kMarsGeographicWkt)},
        // Unknown to the table but of the Moon's family: no other code
        // check on this path, and either WKT kind will do.
        {"unknown lunar code", "IAU", "30199", std::string(kMoonProjectedWkt), CrsAuthority{"IAU", "30199"},
         std::string(kMoonProjectedWkt)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The projection is not compared here, as the parts offer no way to give one.
        const auto spec = CrsSpec::from_parts(c.name, c.code, c.wkt);
        ASSERT_TRUE(spec) << spec.error().display();
        EXPECT_EQ(spec->authority, c.authority);
        EXPECT_EQ(spec->wkt, c.kept_wkt);
    }
}

// The rows are as much about precedence as about refusal, since several inputs break more than one
// rule and expect one particular message.
TEST(CrsSpecFromParts, RefusesWithTheReason) {
    struct Case {
        const char* label;
        std::optional<std::string> name, code, wkt;
        std::string error;
    };
    // A valid Moon WKT, reused so that in most rows with an IAU code the fault lies in the code or
    // in the match between the two.
    const std::string moon_geographic(kMoonGeographicWkt);
    // A lone name or code is refused even beside a usable WKT. For EPSG, the WKT's look and the
    // code are both checked before the rule against giving both: \"WGS 84\" is reported as not
    // being WKT, and 1234 as unsupported. For IAU, the code must be a 32-bit number, and the WKT
    // must be balanced, of the code's kind (geographic or projected) and of its body. In the row
    // naming both bodies, LUNAR is appended outside the brackets, so the text stays balanced and
    // reaches the body check.
    const Case cases[] = {
        {"name alone", "EPSG", std::nullopt, std::nullopt, "InvalidCrs: CRS dict must include both name and code"},
        {"code alone", std::nullopt, "4326", std::string(kWgs84GeographicWkt),
         "InvalidCrs: CRS dict must include both name and code"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, "InvalidCrs: CRS dict must include name/code or WKT"},
        {"authority and WKT", "EPSG", "4326", std::string(kWgs84GeographicWkt),
         "InvalidCrs: CRS dict must use either name/code or WKT, not both"},
        {"authority and text that is not WKT", "EPSG", "4326", "WGS 84",
         "InvalidCrs: CRS WKT dict entry does not look like WKT"},
        {"bad authority first", "EPSG", "1234", std::string(kWgs84GeographicWkt),
         "InvalidCrs: unsupported EPSG code 1234; the built-in projection engine supports EPSG:4326, the WGS84 UTM "
         "zones (EPSG:326zz/327zz), and a curated set of projected CRSs (3857, 3395, 2154, 5070, 5041, 5042)"},
        {"WKT alone must be WGS 84", std::nullopt, std::nullopt, moon_geographic,
         "InvalidCrs: only WGS 84 WKT is validated; use EPSG:4326 or EPSG:3857 for authority CRS"},
        {"IAU code not a number", "IAU", "30100a", moon_geographic, "InvalidCrs: CRS authority code must be numeric"},
        {"IAU code empty", "IAU", "  ", moon_geographic, "InvalidCrs: CRS authority code must be numeric"},
        {"IAU code overflows", "IAU", "4294967296", moon_geographic,
         "InvalidCrs: CRS authority code must be numeric"},
        {"IAU west-positive", "IAU", "+49911", std::string(kMarsGeographicWkt),
         "InvalidCrs: unsupported IAU:+49911 Mars planetographic/ographic west-positive CRS; RURIZI supports "
         "planetocentric +East only"},
        {"IAU WKT unbalanced", "IAU", "30100", moon_geographic + "]",
         "InvalidCrs: CRS WKT has unbalanced brackets"},
        {"projected Moon WKT for a geographic code", "IAU", "30100", std::string(kMoonProjectedWkt),
         "InvalidCrs: IAU:30100 WKT kind does not match the authority code"},
        {"geographic Moon WKT for a projected code", "IAU", "30130", moon_geographic,
         "InvalidCrs: IAU:30130 WKT kind does not match the authority code"},
        {"Mars WKT for a Moon code", "IAU", "30100", std::string(kMarsGeographicWkt),
         "InvalidCrs: IAU:30100 WKT names a different planetary body than Moon"},
        {"a WKT naming both bodies", "IAU", "49900", std::string(kMarsGeographicWkt) + "\"LUNAR\"",
         "InvalidCrs: IAU:49900 WKT names a different planetary body than Mars"},
        {"Earth WKT for a Mars code", "IAU", "49902", std::string(kWgs84GeographicWkt),
         "InvalidCrs: IAU:49902 WKT names a different planetary body than Mars"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(outcome(CrsSpec::from_parts(c.name, c.code, c.wkt)), c.error);
    }
}

// Metadata may come from a file with any CRS, so this builder reports what is recorded and leaves
// the judgement to later steps.
TEST(CrsSpecFromRasterInfo, CopiesWhatTheMetadataRecordsUnchecked) {
    gis::RasterInfo info = gis::RasterInfo::create("dem.tif", 1, 1, 1);
    // Fresh metadata has neither an authority nor a WKT, and gives an empty optional instead of an
    // empty specification.
    EXPECT_FALSE(CrsSpec::from_raster_info(info));

    // from_string refuses code 49901, but here it is kept, plus sign included. The name is still
    // upper-cased.
    info.crs_authority = std::map<std::string, std::string>{{"name", "iau"}, {"code", "+49901"}};
    auto spec = CrsSpec::from_raster_info(info);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->authority, (CrsAuthority{"IAU", "+49901"}));
    EXPECT_FALSE(spec->wkt);

    // An authority map without both keys records no authority.
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}};
    EXPECT_FALSE(CrsSpec::from_raster_info(info));
    // The incomplete authority map from above is still set. It is passed over, and the WKT alone
    // makes the specification.
    info.crs_wkt = "not checked";
    spec = CrsSpec::from_raster_info(info);
    ASSERT_TRUE(spec);
    EXPECT_FALSE(spec->authority);
    EXPECT_EQ(spec->wkt, "not checked");
}

// Each row is tried in both directions, so the rules must be symmetric as well as correct.
TEST(CrsSpecEquivalence, DecidesWhenTwoSpecificationsDenoteOneCrs) {
    const CrsSpec epsg4326 = parsed("EPSG:4326");
    const CrsSpec wgs84_wkt = parsed(kWgs84GeographicWkt);
    const CrsSpec utm_wkt = parsed(kWgs84UtmWkt);
    // Built from the table entry for 3857, to be set against the directly made Web Mercator
    // definition and against the plain code.
    const CrsSpec web_mercator = CrsSpec::from_projection(projection::epsg_projection_definition(3857).value());
    struct Case {
        const char* label;
        CrsSpec a, b;
        bool equivalent;
    };
    // EPSG and IAU codes compare by value, so 04326 equals 4326, while body-fixed codes compare as
    // text, so 301 and 0301 differ. A WKT beside an IAU code does not matter, but EPSG:4326
    // carrying a UTM WKT is not plain EPSG:4326. Projections compare by their parameters and are
    // not matched with codes: Web Mercator as a projection differs from EPSG:3857 as an authority,
    // although both describe the same map.
    const Case cases[] = {
        {"same text", epsg4326, parsed("epsg:4326"), true},
        {"codes by value", parsed("EPSG:04326"), epsg4326, true},
        {"different codes", epsg4326, parsed("EPSG:4269"), false},
        {"EPSG:4326 and a geographic WGS 84 WKT", epsg4326, wgs84_wkt, true},
        {"a geographic WGS 84 WKT and EPSG:04326", wgs84_wkt, parsed("EPSG:04326"), true},
        // Metres are not degrees: a projected WGS 84 WKT is no EPSG:4326.
        {"EPSG:4326 and a UTM WGS 84 WKT", epsg4326, utm_wkt, false},
        {"the same WKT", utm_wkt, parsed(kWgs84UtmWkt), true},
        {"an authority against the same authority with a WKT", epsg4326,
         with_authority("EPSG", "4326", std::string(kWgs84UtmWkt)), false},
        {"one IAU code whatever the WKT", parsed("IAU:30100"),
         CrsSpec::from_parts("IAU", "+30100", std::string(kMoonGeographicWkt)).value(), true},
        {"IAU codes by value", with_authority("IAU", "049900"), parsed("iau:49900"), true},
        {"different IAU codes", parsed("IAU:30100"), parsed("IAU:30110"), false},
        {"equal projections", web_mercator, CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator()), true},
        {"a projection against its code", web_mercator, parsed("EPSG:3857"), false},
        {"body-fixed codes compare as text", parsed("QUARVEX:301"), with_authority("QUARVEX", "0301"), false},
        {"two empty CRSs", CrsSpec{}, CrsSpec{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.a.equivalent_to(c.b), c.equivalent);
        // The swapped call catches a rule that looks at just one side, such as matching a WKT to
        // EPSG:4326 when the code comes first.
        EXPECT_EQ(c.b.equivalent_to(c.a), c.equivalent);
    }

    // A NaN parameter never equals itself.
    projection::MercatorA nan_mercator{{6378137.0, 0.0}, std::nan(""), 1.0, 0.0, 0.0};
    const CrsSpec nan_spec = CrsSpec::from_projection(projection::ProjectionDefinition::mercator_a(nan_mercator));
    // The same object stands on both sides, so an early exit for identical addresses would wrongly
    // make this true.
    EXPECT_FALSE(nan_spec.equivalent_to(nan_spec));
}

// The metadata goes through the same rules as two specifications, which is why a WGS 84 WKT in a
// raster matches EPSG:4326.
TEST(CrsSpecEquivalence, AgainstRasterMetadata) {
    gis::RasterInfo info = gis::RasterInfo::create("dem.tif", 1, 1, 1);
    // Metadata without a CRS matches no given CRS; it is not treated as agreeing by default.
    EXPECT_FALSE(parsed("EPSG:4326").equivalent_to_info(info));
    info.crs_wkt = std::string(kWgs84GeographicWkt);
    EXPECT_TRUE(parsed("EPSG:4326").equivalent_to_info(info));
    // The WKT is removed first, so that the checks below rest on the authority alone. The
    // lower-case name in the map must not prevent a match.
    info.crs_wkt.reset();
    info.crs_authority = std::map<std::string, std::string>{{"name", "epsg"}, {"code", "32633"}};
    EXPECT_TRUE(parsed("EPSG:32633").equivalent_to_info(info));
    EXPECT_FALSE(parsed("EPSG:32634").equivalent_to_info(info));
}

}  // namespace
}  // namespace qv::geo::crs
