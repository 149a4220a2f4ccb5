/*
 * Checks single points moved between two CRSs, by transform_point in 2D and transform_point3 with
 * a height or a geocentric position. The order of checks matters: finite input comes first, then
 * the gate and the choice of a road, and results are checked for finite values at the end. Most
 * expected values come from calling the projections directly or from points whose answer follows
 * from the body's radius. Failures are compared as whole "Kind: message" texts, so a changed
 * wording shows up here.
 */
#include "geo/crs/point_transform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84GeographicWkt;
using testing::kWgs84UtmWkt;
using testing::outcome;
using testing::parsed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Metres. On this sphere a quarter turn along the equator is 1737400 * pi / 2, about 2729101.54 m,
// which the planetary tests expect for longitude 90.
constexpr double kMoonRadius = 1737400.0;
constexpr double kPi = 3.14159265358979323846;

// Only for codes that have a built-in projection, since the result is unwrapped without a check.
projection::ProjectionDefinition built_in(std::uint32_t code) { return projection::epsg_projection_definition(code).value(); }

// The projection of code 30110 passed as a definition instead of a code, so the tests reach the
// road for custom projections with numbers they can compare to the coded one.
CrsSpec moon_projection() {
    return CrsSpec::from_projection(projection::iau_projection(projection::moon(), 30110).value());
}

TEST(TransformPoint, GeographicToWebMercatorIsTheProjectionsForward) {
    const auto got = transform_point(parsed("EPSG:4326"), parsed("EPSG:3857"), 15.0, 45.0);
    ASSERT_TRUE(got) << got.error().display();
    // Geographic coordinates go in as longitude, then latitude, in degrees. The comparison is
    // exact because the transform is expected to make this same forward call and add no arithmetic
    // of its own.
    const auto want = built_in(3857).forward(15.0, 45.0).value();
    EXPECT_EQ(*got, (Point2{want.x, want.y}));
    // The same for the code with leading zeros and for a geographic WGS 84 WKT.
    EXPECT_EQ(transform_point(parsed("EPSG:04326"), parsed("EPSG:3857"), 15.0, 45.0).value(), *got);
    EXPECT_EQ(transform_point(parsed(kWgs84GeographicWkt), parsed("EPSG:3857"), 15.0, 45.0).value(), *got);
}

TEST(TransformPoint, ZoneToZoneGoesThroughLongitudeAndLatitude) {
    // Easting 500000 is the central meridian of a UTM zone, so the point lies at longitude 15 in
    // zone 33. Zone 34 is centred on 21 degrees, which puts the same point west of its own 500000
    // line.
    const auto got = transform_point(parsed("EPSG:32633"), parsed("EPSG:32634"), 500000.0, 5000000.0);
    ASSERT_TRUE(got) << got.error().display();
    const auto lonlat = built_in(32633).inverse(500000.0, 5000000.0).value();
    const auto want = built_in(32634).forward(lonlat.lon, lonlat.lat).value();
    EXPECT_EQ(*got, (Point2{want.x, want.y}));
    EXPECT_LT(got->x, 500000.0) << "zone 33's central meridian lies west of zone 34's";

    const auto back = transform_point(parsed("EPSG:32634"), parsed("EPSG:4326"), got->x, got->y);
    ASSERT_TRUE(back) << back.error().display();
    // The way back runs through a forward and an inverse, so rounding adds up and only closeness
    // can be asked for.
    EXPECT_NEAR(back->x, 15.0, 1e-9);
    EXPECT_NEAR(back->y, lonlat.lat, 1e-9);
}

TEST(TransformPoint, EquivalentCrsReturnTheInputUnchecked) {
    // No longitude is 500 and no latitude is -700, so getting them back shows that equivalent CRSs
    // skip range checks as well as projection. Equivalence holds between a code and a WKT, not
    // just between equal texts.
    EXPECT_EQ(transform_point(parsed("EPSG:4326"), parsed(kWgs84GeographicWkt), 500.0, -700.0).value(),
              (Point2{500.0, -700.0}));
    EXPECT_EQ(transform_point3(parsed("IAU:30100"), parsed("IAU:30100"), 1.0, 2.0, 3.0).value(),
              (foundation::math::DVec3{1.0, 2.0, 3.0}));
}

TEST(TransformPoint, RefusesNonFiniteInputBeforeAnythingElse) {
    const std::string refusal = "TransformFailed: coordinate values must be finite";
    // Even for a pair the gate would refuse.
    EXPECT_EQ(outcome(transform_point(parsed("IAU:30100"), parsed("EPSG:4326"), kNaN, 0.0)), refusal);
    EXPECT_EQ(outcome(transform_point(parsed("EPSG:4326"), parsed("EPSG:3857"), 0.0, kInf)), refusal);
    // The height counts as a coordinate too, so an infinite z is refused even with a valid
    // longitude and latitude.
    EXPECT_EQ(outcome(transform_point3(parsed("EPSG:4326"), parsed("EPSG:4978"), 0.0, 0.0, -kInf)), refusal);
}

// The WKT has WGS 84 as its base CRS. Matching on that alone would make it equivalent to EPSG:4326
// and hand back easting 500000 as a longitude, so the pair has to fail instead.
TEST(TransformPoint, ProjectedWgs84WktIsNeverReadAsDegrees) {
    EXPECT_EQ(outcome(transform_point(parsed(kWgs84UtmWkt), parsed("EPSG:4326"), 500000.0, 5000000.0)),
              "BackendUnavailable: CRS transform " + std::string(kWgs84UtmWkt) +
                  " to EPSG:4326 requires an unavailable PROJ backend");
}

TEST(TransformPoint, ProjectionFailuresReadAsBoundsIn2DAndAsFailedTransformsIn3D) {
    // Latitude 89 is beyond the limit of about 85.05 degrees. In 2D such a domain error becomes
    // InvalidBounds, while in 3D it stays a TransformFailed with the projection's own message.
    EXPECT_EQ(outcome(transform_point(parsed("EPSG:4326"), parsed("EPSG:3857"), 0.0, 89.0)),
              "InvalidBounds: invalid_latitude_range: Web Mercator supports latitudes within +/-85.05112878");
    // The body's centre has no direction.
    EXPECT_EQ(outcome(transform_point3(parsed("QUARVEX:301"), parsed("IAU:30100"), 0.0, 0.0, 0.0)),
              "TransformFailed: projection domain error: body-fixed input must be finite and non-zero");
}

// Both logarithms in the cone constant, ln(m1/m2) / ln(t1/t2), are zero when the two parallels are
// equal, which gives NaN. The forward formula carries the NaN through to the end without an error,
// so the check on the finished result has to catch it.
TEST(TransformPoint, NonFiniteResultsAreFailedTransforms) {
    // Equal standard parallels make the cone constant 0/0.
    const CrsSpec degenerate_lambert = CrsSpec::from_projection(projection::ProjectionDefinition::lambert_conformal_2sp(
        {.ellipsoid = {6378137.0, projection::kWgs84Flattening}, .lat_f_deg = 45.0, .lon_f_deg = 3.0, .lat1_deg = 45.0,
         .lat2_deg = 45.0, .easting_f = 700000.0, .northing_f = 6600000.0}));
    const std::string refusal = "TransformFailed: coordinate transform produced non-finite values";
    EXPECT_EQ(outcome(transform_point(parsed("EPSG:4326"), degenerate_lambert, 3.0, 46.0)), refusal);
    // The inverse's iteration notices the NaN itself.
    EXPECT_EQ(outcome(transform_point(degenerate_lambert, parsed("EPSG:4326"), 700000.0, 6600000.0)),
              "TransformFailed: projection failed to converge: latitude iteration from isometric parameter did not "
              "converge");
}

TEST(TransformPoint, GeocentricOnlyIn3D) {
    // A geocentric position needs three numbers, so the 2D call refuses a pair that the 3D call
    // below accepts.
    EXPECT_EQ(outcome(transform_point(parsed("EPSG:4326"), parsed("EPSG:4978"), 0.0, 0.0)),
              "BackendUnavailable: CRS transform EPSG:4326 to EPSG:4978 requires an unavailable "
              "PROJ backend");
    const auto ecef = transform_point3(parsed("EPSG:4326"), parsed("EPSG:4978"), 0.0, 0.0, 0.0);
    ASSERT_TRUE(ecef) << ecef.error().display();
    // Longitude 0, latitude 0 and height 0 is the point where the X axis leaves the ellipsoid, so
    // X is exactly the semi-major axis.
    EXPECT_EQ(*ecef, (foundation::math::DVec3{6378137.0, 0.0, 0.0}));
    // Y is 6378137 + 100, a point on the equator at 90 degrees east and 100 m above the ellipsoid.
    const auto geodetic = transform_point3(parsed("EPSG:4978"), parsed("EPSG:4979"), 0.0, 6378237.0, 0.0);
    ASSERT_TRUE(geodetic) << geodetic.error().display();
    EXPECT_NEAR(geodetic->x, 90.0, 1e-12);
    EXPECT_NEAR(geodetic->y, 0.0, 1e-12);
    EXPECT_NEAR(geodetic->z, 100.0, 1e-6);

    // This pair works in 2D. The 3D call covers fewer Earth pairs and says so with its own message
    // rather than dropping the height.
    EXPECT_EQ(outcome(transform_point3(parsed("EPSG:4326"), parsed("EPSG:3857"), 0.0, 0.0, 0.0)),
              "BackendUnavailable: CRS transform EPSG:4326 to EPSG:3857 has no built-in 3D path");
}

TEST(TransformPoint, PlanetaryGeographicAndBodyFixedMeetIn3D) {
    EXPECT_EQ(outcome(transform_point(parsed("IAU:30100"), parsed("QUARVEX:301"), 0.0, 0.0)),
              "BackendUnavailable: planetary geographic/body-fixed conversion requires transform_point3");
    EXPECT_EQ(outcome(transform_point(parsed("QUARVEX:301"), parsed("IAU:30100"), kMoonRadius, 0.0)),
              "BackendUnavailable: planetary geographic/body-fixed conversion requires transform_point3");

    EXPECT_EQ(transform_point3(parsed("IAU:30100"), parsed("QUARVEX:301"), 0.0, 0.0, 0.0).value(),
              (foundation::math::DVec3{kMoonRadius, 0.0, 0.0}));
    // A projected code through its projection, both ways.
    const auto to_map = transform_point3(parsed("QUARVEX:301"), parsed("IAU:30110"), 0.0, kMoonRadius + 100.0, 0.0);
    ASSERT_TRUE(to_map) << to_map.error().display();
    EXPECT_NEAR(to_map->x, kMoonRadius * kPi / 2.0, 1e-6);
    EXPECT_NEAR(to_map->y, 0.0, 1e-6);
    EXPECT_NEAR(to_map->z, 100.0, 1e-6);
    const auto back = transform_point3(parsed("IAU:30110"), parsed("QUARVEX:301"), to_map->x, to_map->y, 100.0);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_NEAR(back->x, 0.0, 1e-6);
    EXPECT_NEAR(back->y, kMoonRadius + 100.0, 1e-6);
    EXPECT_NEAR(back->z, 0.0, 1e-6);
    // A planetocentric custom projection with its body's frame.
    const auto custom = transform_point3(moon_projection(), parsed("QUARVEX:301"), 0.0, 0.0, 5.0);
    ASSERT_TRUE(custom) << custom.error().display();
    EXPECT_EQ(*custom, (foundation::math::DVec3{kMoonRadius + 5.0, 0.0, 0.0}));
    const auto custom_back = transform_point3(parsed("QUARVEX:301"), moon_projection(), kMoonRadius + 5.0, 0.0, 0.0);
    ASSERT_TRUE(custom_back) << custom_back.error().display();
    EXPECT_EQ(*custom_back, (foundation::math::DVec3{0.0, 0.0, 5.0}));
}

TEST(TransformPoint, Point3RefusesWhatTheGateRefuses) {
    // No caller can obtain coordinates on the wrong body.
    const auto wrong_body = transform_point3(moon_projection(), parsed("QUARVEX:499"), 0.0, 0.0, 0.0);
    EXPECT_EQ(outcome(wrong_body), "InvalidCrs: body mismatch: Moon projection cannot transform to Mars body-fixed CRS");
    EXPECT_EQ(outcome(transform_point3(parsed("IAU:30100"), parsed("QUARVEX:499"), 0.0, 0.0, 0.0)),
              "InvalidCrs: body mismatch: Moon planetary CRS cannot transform to Mars body-fixed CRS");
}

TEST(TransformPoint, PlanetaryCodesOfOneBody) {
    const auto map = transform_point(parsed("IAU:30100"), parsed("IAU:30110"), 90.0, 0.0);
    ASSERT_TRUE(map) << map.error().display();
    EXPECT_NEAR(map->x, kMoonRadius * kPi / 2.0, 1e-6);
    EXPECT_NEAR(map->y, 0.0, 1e-9);
    // Through a custom planetocentric projection on the code's ellipsoid.
    const auto custom = transform_point(moon_projection(), parsed("IAU:30100"), map->x, map->y);
    ASSERT_TRUE(custom) << custom.error().display();
    EXPECT_NEAR(custom->x, 90.0, 1e-12);
    // Half a radius from the pole, straight down the polar map, lies on the meridian of longitude
    // 0, so x is 0 on the custom map as well. For y only the sign is checked.
    const auto into_custom = transform_point(parsed("IAU:30130"), moon_projection(), 0.0, -kMoonRadius / 2.0);
    ASSERT_TRUE(into_custom) << into_custom.error().display();
    EXPECT_NEAR(into_custom->x, 0.0, 1e-6);
    EXPECT_GT(into_custom->y, 0.0) << "a point of the northern polar map lies north of the equator";
}

TEST(TransformPoint, ACustomEarthProjectionPassesTheGateButNeedsADefinitionOnTheOtherSide) {
    const CrsSpec custom = CrsSpec::from_projection(projection::ProjectionDefinition::web_mercator());
    EXPECT_EQ(transform_point(parsed("EPSG:4326"), custom, 15.0, 45.0).value(),
              transform_point(parsed("EPSG:4326"), parsed("EPSG:3857"), 15.0, 45.0).value());
    // Being an Earth projection is enough for the gate, but EPSG:4267 has no built-in definition,
    // so the road cannot be finished. The message names the custom side by its projection.
    EXPECT_EQ(outcome(transform_point(custom, parsed("EPSG:4267"), 0.0, 0.0)),
              "BackendUnavailable: CRS transform quarvex:WebMercator to EPSG:4267 requires an "
              "unavailable PROJ backend");
}

}  // namespace
}  // namespace qv::geo::crs
