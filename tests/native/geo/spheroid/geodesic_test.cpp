// The geodesic solver's own telling cases: published reference lines, the
// Moon's sphere against spherical trigonometry, the symmetries of the
// inverse problem and the edges of the direct one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geo/spheroid/geodesic.hpp"

namespace qv::geo::spheroid {
namespace {

constexpr double kMoonRadius = 1737400.0;

// The shared WGS 84 solver must equal a freshly built one, and each call must return the same
// object, hence the comparison of addresses.
TEST(Geodesic, Wgs84IsTheSolverBuiltFromItsConstants) {
    const Geodesic& wgs84 = Geodesic::wgs84();
    EXPECT_TRUE(wgs84 == Geodesic(6378137.0, 1.0 / 298.257223563));
    EXPECT_EQ(&wgs84, &Geodesic::wgs84());
    EXPECT_DOUBLE_EQ(wgs84.b(), 6356752.314245179);
    EXPECT_DOUBLE_EQ(wgs84.e2(), 0.0066943799901413165);
    // 4π·c2 is the area of the ellipsoid, 510065621.7 km².
    EXPECT_NEAR(4.0 * std::numbers::pi * wgs84.c2(), 5.10065621724e14, 1e4);
}

// The tolerance divides by the root of a term that grows with the flattening. On a sphere that
// term would be zero, so a floor of 0.0005 takes its place and gives about 6.7e-8; for WGS 84 the
// term is about 0.00167 and the tolerance about 3.6e-8.
TEST(Geodesic, ShortLineToleranceFollowsTheFlattening) {
    EXPECT_NEAR(Geodesic(1.0, 0.0).short_line_tolerance(), 1.4901161193847657e-9 / std::sqrt(0.0005), 1e-22);
    const double f = 1.0 / 298.257223563;
    EXPECT_NEAR(Geodesic::wgs84().short_line_tolerance(),
                1.4901161193847657e-9 / std::sqrt(f * (1.0 - f / 2.0) / 2.0), 1e-22);
}

// The tolerances are half a unit of the last decimal given: five decimals of a metre, eight of a
// degree.
TEST(Geodesic, NewYorkToSingapore) {
    const GeodesicInverse r = Geodesic::wgs84().inverse(40.64, -73.78, 1.36, 103.99);
    EXPECT_NEAR(r.s12, 15347512.94051, 5e-6);
    EXPECT_NEAR(r.azi1, 3.30577348, 5e-9);
    EXPECT_NEAR(r.azi2, 177.48784021, 5e-9);
}

// The limit is (1 - f)·180°, about 179.396 for WGS 84. At 179.5 the path leaves the equator with
// an azimuth near 56 and must come out shorter than the equatorial arc.
TEST(Geodesic, EquatorialPointsFartherApartThanTheEquatorAllowsGoOverHigherLatitudes) {
    const GeodesicInverse over = Geodesic::wgs84().inverse(0.0, 0.0, 0.0, 179.5);
    EXPECT_NEAR(over.azi1, 55.96649514, 5e-9);
    EXPECT_LT(over.s12, 6378137.0 * 179.5 * std::numbers::pi / 180.0);
    // Within (1 - f)·180° the equator itself is the shortest path.
    const GeodesicInverse along = Geodesic::wgs84().inverse(0.0, 0.0, 0.0, 179.0);
    // Exactly 90, with no tolerance: along the equator the course is known without iteration.
    EXPECT_EQ(along.azi1, 90.0);
    EXPECT_EQ(along.azi2, 90.0);
    EXPECT_DOUBLE_EQ(along.s12, 6378137.0 * 179.0 * std::numbers::pi / 180.0);
}

TEST(Geodesic, TheMoonIsASphere) {
    const Geodesic moon(kMoonRadius, 0.0);
    // A quarter of a great circle, so the radius times pi/2.
    EXPECT_DOUBLE_EQ(moon.inverse(0.0, 0.0, 0.0, 90.0).s12, kMoonRadius * std::numbers::pi / 2.0);
    // Equatorial pairs go along the equator however far apart; exactly
    // antipodal ones are on one meridian too, and every path between them
    // is as long.
    const GeodesicInverse far = moon.inverse(0.0, 0.0, 0.0, 179.9);
    EXPECT_EQ(far.azi1, 90.0);
    EXPECT_DOUBLE_EQ(far.s12, kMoonRadius * 179.9 * std::numbers::pi / 180.0);
    EXPECT_DOUBLE_EQ(moon.inverse(0.0, 0.0, 0.0, 180.0).s12, kMoonRadius * std::numbers::pi);

    // The great-circle distance and initial course of spherical trigonometry.
    const double lat1 = 12.5, lon1 = -40.0, lat2 = -33.0, lon2 = 71.25;
    const double p1 = lat1 * std::numbers::pi / 180.0, p2 = lat2 * std::numbers::pi / 180.0;
    const double dl = (lon2 - lon1) * std::numbers::pi / 180.0;
    // The spherical law of cosines gives the central angle. It loses precision for very small or
    // nearly opposite separations, so the two points are chosen well away from both.
    const double angle = std::acos(std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl));
    // atan2 keeps the quadrant of the course, which a plain arctangent of the quotient would lose.
    const double course = std::atan2(std::sin(dl) * std::cos(p2),
                                     std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    const GeodesicInverse r = moon.inverse(lat1, lon1, lat2, lon2);
    EXPECT_NEAR(r.s12, kMoonRadius * angle, 1e-6);
    // On a sphere the arc length a12 is the central angle itself, only in degrees.
    EXPECT_NEAR(r.a12, angle * 180.0 / std::numbers::pi, 1e-12);
    EXPECT_NEAR(r.azi1, course * 180.0 / std::numbers::pi, 1e-11);
    // And the direct problem goes back to the second point.
    const GeodesicDirect d = moon.direct(lat1, lon1, r.azi1, r.s12);
    EXPECT_NEAR(d.lat2, lat2, 1e-11);
    EXPECT_NEAR(d.lon2, lon2, 1e-11);
    EXPECT_NEAR(d.azi2, r.azi2, 1e-11);
}

// The area is signed by the direction of travel, while the length and the arc are not. That the
// forward area is not zero is checked as well, since zero would satisfy the negation trivially.
TEST(Geodesic, SwappingThePointsNegatesTheAreaOnly) {
    const Geodesic& g = Geodesic::wgs84();
    const GeodesicInverse forward = g.inverse(-20.0, 30.0, 50.0, 100.0);
    const GeodesicInverse back = g.inverse(50.0, 100.0, -20.0, 30.0);
    EXPECT_DOUBLE_EQ(back.s12, forward.s12);
    EXPECT_DOUBLE_EQ(back.a12, forward.a12);
    EXPECT_DOUBLE_EQ(back.S12, -forward.S12);
    EXPECT_NE(forward.S12, 0.0);
    // Mirroring the longitudes negates the azimuths.
    const GeodesicInverse mirrored = g.inverse(-20.0, -30.0, 50.0, -100.0);
    EXPECT_DOUBLE_EQ(mirrored.azi1, -forward.azi1);
    EXPECT_DOUBLE_EQ(mirrored.azi2, -forward.azi2);
    EXPECT_DOUBLE_EQ(mirrored.s12, forward.s12);
}

// Both poles are included because longitude has no meaning there. The distance must be a positive
// zero, not -0.0.
TEST(Geodesic, CoincidentPointsAreZeroApart) {
    for (const double lat : {0.0, 37.5, -90.0, 90.0}) {
        const GeodesicInverse r = Geodesic::wgs84().inverse(lat, 20.0, lat, 20.0);
        EXPECT_EQ(r.s12, 0.0);
        EXPECT_FALSE(std::signbit(r.s12));
        EXPECT_EQ(r.a12, 0.0);
    }
}

// Even a line of no length goes through the reduction of angles: longitude 370 comes back as 10
// and azimuth -190 as 170.
TEST(Geodesic, ZeroDistanceReturnsTheStartNormalised) {
    const GeodesicDirect d = Geodesic::wgs84().direct(40.0, 370.0, -190.0, 0.0);
    EXPECT_DOUBLE_EQ(d.lat2, 40.0);
    EXPECT_NEAR(d.lon2, 10.0, 1e-12);
    EXPECT_NEAR(d.azi2, 170.0, 1e-12);
    EXPECT_NEAR(d.a12, 0.0, 1e-15);
}

TEST(Geodesic, TheEndLongitudeIsReducedAcrossTheAntimeridian) {
    // The factor is one degree of the WGS 84 equator in metres, 6378137·π/180, so two of them lead
    // from 179 to 181, which is reported as -179. The latitude must stay exactly 0 along the
    // equator.
    const GeodesicDirect d = Geodesic::wgs84().direct(0.0, 179.0, 90.0, 2.0 * 111319.49079327357);
    EXPECT_NEAR(d.lon2, -179.0, 1e-9);
    EXPECT_EQ(d.lat2, 0.0);
}

// An impossible latitude is reported through NaN in the results, not through an error or a clamped
// value, so callers have to test for it.
TEST(Geodesic, ALatitudeBeyondThePoleGivesNaN) {
    const Geodesic& g = Geodesic::wgs84();
    const GeodesicInverse r = g.inverse(91.0, 0.0, 10.0, 10.0);
    EXPECT_TRUE(std::isnan(r.s12));
    EXPECT_TRUE(std::isnan(r.azi1));
    const GeodesicDirect d = g.direct(91.0, 0.0, 10.0, 1000.0);
    EXPECT_TRUE(std::isnan(d.lat2));
    EXPECT_TRUE(std::isnan(d.lon2));
}

// Solves the inverse problem and walks the result back with the direct one, for a flattened body
// and, with f = -0.1, for one stretched along its axis. The end lies near the antipode (30, 180),
// where the inverse problem is hardest. The limit of 1e-7 degrees is about a centimetre at this
// size.
TEST(Geodesic, AStronglyFlattenedEllipsoidStillRoundTrips) {
    // |f| > 0.01 takes the Newton correction of the direct distance.
    for (const double f : {0.1, -0.1}) {
        const Geodesic g(6.4e6, f);
        const GeodesicInverse r = g.inverse(-30.0, 0.0, 29.9, 179.8);
        const GeodesicDirect d = g.direct(-30.0, 0.0, r.azi1, r.s12);
        EXPECT_NEAR(d.lat2, 29.9, 1e-7) << f;
        EXPECT_NEAR(d.lon2, 179.8, 1e-7) << f;
    }
}

}  // namespace
}  // namespace qv::geo::spheroid
