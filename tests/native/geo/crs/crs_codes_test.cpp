/*
 * Checks how numeric codes are read out of a CRS specification and how a code or a projection's
 * ellipsoid leads to a planetary body. The code readers return an empty optional when they do not
 * apply, while the body lookups return a reference to a registered body or an error. The
 * validation cases join the two paths: a code and an explicit projection must agree on the
 * ellipsoid. Names and error texts are folded into one string, so a table row can expect either.
 */
#include "geo/crs/crs_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "crs_test_values.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84GeographicWkt;
using testing::kWgs84UtmWkt;
using testing::outcome;
using testing::with_authority;

// Success gives the body's name and failure the full error text. The body is held through a
// reference wrapper, hence the get().
std::string body_name(const gis::GisResult<BodyRef>& body) { return body ? body->get().name : body.error().display(); }

// The origin, the latitude of true scale and the offsets all stay zero, so the cases differ in the
// ellipsoid alone, which is what the body lookup compares.
projection::ProjectionDefinition planetocentric_equirectangular(double a, double f) {
    return projection::ProjectionDefinition::planetocentric_equirectangular(
        {.ellipsoid = {a, f}, .lat0_deg = 0, .lon0_deg = 0, .lat_ts_deg = 0, .false_easting = 0, .false_northing = 0});
}

TEST(CrsCodes, ExtractsCodesByTheCodeTextRule) {
    struct Case {
        const char* label;
        CrsSpec spec;
        // Every row states the result of all three readers, so a code picked up by the wrong
        // reader fails as well as one that is missed.
        std::optional<std::uint32_t> epsg, iau, body_fixed;
    };
    // The lower-case name shows that WGS 84 is recognised in a WKT whatever the letter case.
    const std::string lower_wgs84 = R"(GEOGCRS["wgs 84",DATUM["x"]])";
    // A code may carry a plus sign and leading zeros, so \"+04326\" reads as 4326, but a minus, a
    // blank or a lone plus gives no code. The value must fit 32 unsigned bits: 4294967295 is kept,
    // while 4294967296 gives nothing instead of wrapping to 0.
    const Case cases[] = {
        {"EPSG", with_authority("epsg", "+04326"), 4326u, std::nullopt, std::nullopt},
        {"EPSG text not a code, WKT not consulted", with_authority("EPSG", "43x6", std::string(kWgs84GeographicWkt)),
         std::nullopt, std::nullopt, std::nullopt},
        {"geographic WGS 84 WKT", CrsSpec{.projection = {}, .authority = {}, .wkt = lower_wgs84}, 4326u, std::nullopt,
         std::nullopt},
        // A projected WGS 84 WKT has no EPSG code here: its coordinates are
        // metres, not the degrees of EPSG:4326.
        {"projected WGS 84 WKT", CrsSpec{.projection = {}, .authority = {}, .wkt = std::string(kWgs84UtmWkt)},
         std::nullopt, std::nullopt, std::nullopt},
        {"IAU", with_authority("iau", "+30100"), std::nullopt, 30100u, std::nullopt},
        {"IAU with a minus", with_authority("IAU", "-30100"), std::nullopt, std::nullopt, std::nullopt},
        {"IAU with a blank", with_authority("IAU", " 30100"), std::nullopt, std::nullopt, std::nullopt},
        {"IAU overflowing", with_authority("IAU", "4294967296"), std::nullopt, std::nullopt, std::nullopt},
        {"IAU lone plus", with_authority("IAU", "+"), std::nullopt, std::nullopt, std::nullopt},
        {"IAU largest", with_authority("IAU", "4294967295"), std::nullopt, 4294967295u, std::nullopt},
        {"body-fixed", with_authority("Quarvex", "0301"), std::nullopt, std::nullopt, 301u},
        {"other authority", with_authority("ESRI", "4326"), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(epsg_code(c.spec), c.epsg);
        EXPECT_EQ(iau_code(c.spec), c.iau);
        EXPECT_EQ(body_fixed_code(c.spec), c.body_fixed);
    }
}

TEST(CrsCodes, NamesTheBodyOfAPlanetaryCode) {
    EXPECT_EQ(body_name(iau_body(30135)), "Moon");
    EXPECT_EQ(body_name(iau_body(49937)), "Mars");
    // This code gets its own message naming the west-positive convention, unlike 30101 below,
    // which is merely reported as unsupported.
    EXPECT_EQ(body_name(iau_body(49901)),
              "InvalidCrs: unsupported IAU:49901 Mars planetographic/ographic west-positive CRS; RURIZI supports "
              "planetocentric +East only");
    EXPECT_EQ(body_name(iau_body(30101)), "InvalidCrs: unsupported IAU code 30101");
    EXPECT_EQ(body_name(body_fixed_body(301)), "Moon");
    EXPECT_EQ(body_name(body_fixed_body(499)), "Mars");
    EXPECT_EQ(body_name(body_fixed_body(302)), "InvalidCrs: unsupported QUARVEX body-fixed code 302");
}

TEST(CrsCodes, RecognisesTheBodyOfAPlanetocentricProjection) {
    struct Case {
        const char* label;
        projection::ProjectionDefinition definition;
        std::string body;
    };
    const std::string no_body =
        "InvalidCrs: explicit planetocentric projection ellipsoid does not match a registered body";
    // The radius must match exactly, since 0.1 m is enough to lose Mars. Mars is found with its
    // own flattening or with zero, the Moon with zero alone. A NaN radius compares unequal to
    // everything and so ends as no body.
    const Case cases[] = {
        {"Moon sphere", planetocentric_equirectangular(1737400.0, 0.0), "Moon"},
        {"Mars ellipsoid", planetocentric_equirectangular(3396190.0, 0.00588600755552545), "Mars"},
        {"Mars sphere", planetocentric_equirectangular(3396190.0, 0.0), "Mars"},
        {"Mars sphere, polar", projection::iau_projection(projection::mars(), 49935).value(), "Mars"},
        {"radius off by 0.1 m", planetocentric_equirectangular(3396190.1, 0.0), no_body},
        {"flattened Moon", planetocentric_equirectangular(1737400.0, 0.001), no_body},
        {"NaN radius", planetocentric_equirectangular(std::nan(""), 0.0), no_body},
        {"not planetocentric", projection::ProjectionDefinition::web_mercator(),
         "InvalidCrs: custom projection is not planetocentric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(body_name(planetocentric_projection_body(c.definition)), c.body);
    }
    // Reading the ellipsoid refuses a projection of another kind with the same text as the body
    // lookup.
    EXPECT_EQ(outcome(planetocentric_projection_ellipsoid(projection::ProjectionDefinition::web_mercator())),
              "InvalidCrs: custom projection is not planetocentric");
    const auto ellipsoid = planetocentric_projection_ellipsoid(planetocentric_equirectangular(1737400.0, 0.0));
    ASSERT_TRUE(ellipsoid);
    EXPECT_EQ(*ellipsoid, (projection::Ellipsoid{1737400.0, 0.0}));
}

TEST(CrsCodes, ValidatesAPlanetocentricProjectionAgainstAnIauCode) {
    const auto mars_sphere = planetocentric_equirectangular(3396190.0, 0.0);
    const auto mars_ellipsoid = planetocentric_equirectangular(3396190.0, 0.00588600755552545);
    // The code decides which shape of the body is wanted: 49900 takes the Mars sphere and 49912
    // the flattened ellipsoid. The next check swaps in the sphere for 49912 and is refused,
    // although both shapes belong to Mars.
    EXPECT_EQ(body_name(validate_planetocentric_projection(49900, mars_sphere)), "Mars");
    EXPECT_EQ(body_name(validate_planetocentric_projection(49912, mars_ellipsoid)), "Mars");
    EXPECT_EQ(body_name(validate_planetocentric_projection(49912, mars_sphere)),
              "InvalidCrs: body mismatch: explicit projection ellipsoid does not match Mars IAU:49912");
    EXPECT_EQ(body_name(validate_planetocentric_projection(30100, mars_sphere)),
              "InvalidCrs: body mismatch: explicit projection ellipsoid does not match Moon IAU:30100");
    // An unsupported code is reported as such, even though the projection given is a valid Mars
    // sphere.
    EXPECT_EQ(body_name(validate_planetocentric_projection(49901, mars_sphere)),
              "InvalidCrs: unsupported IAU:49901 Mars planetographic/ographic west-positive CRS; RURIZI supports "
              "planetocentric +East only");
    EXPECT_EQ(body_name(validate_planetocentric_projection(49900, projection::ProjectionDefinition::web_mercator())),
              "InvalidCrs: custom projection is not planetocentric");
    // With a code at hand a NaN radius is a mismatch with that code's ellipsoid, not an
    // unregistered body as in the lookup without a code.
    EXPECT_EQ(body_name(validate_planetocentric_projection(49900, planetocentric_equirectangular(std::nan(""), 0.0))),
              "InvalidCrs: body mismatch: explicit projection ellipsoid does not match Mars IAU:49900");
}

}  // namespace
}  // namespace qv::geo::crs
