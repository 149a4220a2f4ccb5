#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "geo/astro/frames.hpp"
#include "geo/astro/refraction.hpp"

namespace qv::geo::astro::frames {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

TEST(Refraction, SaemundssonAcrossItsRange) {
    EXPECT_NEAR(refraction_arcminutes(0.0), 28.98, 0.01);
    EXPECT_NEAR(refraction_arcminutes(-1.0), 38.79, 0.01);
    EXPECT_NEAR(refraction_arcminutes(45.0), 1.013, 0.001);
    EXPECT_NEAR(refracted_altitude(45.0), 45.0 + refraction_arcminutes(45.0) / 60.0, 1e-15);
    // Outside −1° <= h < 89° the formula is not used.
    for (double h : {-1.0001, 89.0, 90.0, -90.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(refraction_arcminutes(h), 0.0) << h;
    }
    EXPECT_EQ(refracted_altitude(89.0), 89.0);
    EXPECT_GT(refraction_arcminutes(88.999), 0.0);
}

TEST(Refraction, UnrefractingFiveDegrees) {
    const Unrefracted r = unrefract_altitude();
    ASSERT_TRUE(r.converged);
    EXPECT_NEAR(r.altitude_deg, 4.8346588, 1e-7);
    EXPECT_NEAR(refracted_altitude(r.altitude_deg), 5.0, 1e-12);
    EXPECT_NEAR((5.0 - r.altitude_deg) * 60.0, 9.9205, 1e-4);
}

TEST(SiderealTime, EarthRotationAngleAtJ2000) {
    EXPECT_NEAR(earth_rotation_angle(2451545.0), kTwoPi * 0.779057273264, 1e-15);
    // One UT1 day later it has turned a little more than once.
    const double next = earth_rotation_angle(2451546.0);
    EXPECT_NEAR(next, kTwoPi * (0.779057273264 + 0.00273781191135448), 1e-12);
    for (double jd : {2451544.5, 2460000.25, 2469807.9, 2451545.0 - 1e-9}) {
        EXPECT_GE(earth_rotation_angle(jd), 0.0);
        EXPECT_LT(earth_rotation_angle(jd), kTwoPi);
        EXPECT_GE(gast(jd, jd + 0.0008), 0.0);
        EXPECT_LT(gast(jd, jd + 0.0008), kTwoPi);
    }
}

TEST(Frames, AStarAtThePoleKeepsAUnitVector) {
    const double jd = 2469000.5;
    const foundation::math::DVec3 pole{0.0, 0.0, 1.0};
    const foundation::math::DVec3 precessed = precess_j2000_to_date(pole, jd);
    const foundation::math::DVec3 nutated = nutate_mean_to_true(precessed, jd);
    const foundation::math::DVec3 aberrated = aberrate(nutated, earth_velocity(jd).value());
    for (const foundation::math::DVec3& v : {precessed, nutated, aberrated}) EXPECT_NEAR(length(v), 1.0, 1e-15);
    // The pole of J2000 has moved off the pole of date by about 20″ per
    // year (precession in declination) over these 47 years.
    const double moved = std::acos(precessed[2]) / kArcsecond;
    EXPECT_NEAR(moved, 47.0 * 20.04, 20.0);
}

TEST(Frames, AberrationMovesAStarByAtMostTheAberrationConstant) {
    const double jd = 2460310.5;
    const foundation::math::DVec3 v = earth_velocity(jd).value();
    // The Earth moves at about 30 km/s, 1e-4 of the speed of light.
    EXPECT_NEAR(length(v) / kSpeedOfLightAuPerDay, 1e-4, 0.03e-4);
    for (const foundation::math::DVec3& u : {foundation::math::DVec3{1, 0, 0}, foundation::math::DVec3{0, 1, 0}, foundation::math::DVec3{0, 0, 1}, foundation::math::normalize(foundation::math::DVec3{1, -2, 3})}) {
        const double shift = std::acos(std::min(1.0, dot(u, aberrate(u, v)))) / kArcsecond;
        EXPECT_LT(shift, 20.8);
    }
}

TEST(Frames, HorizontalCoordinatesOfTheCardinalDirections) {
    // With θ = 0 the Earth-fixed axes coincide with the equatorial ones.
    const Observer equator_greenwich{0.0, 0.0, 0.0};
    const Horizontal zenith = equatorial_to_horizontal({1.0, 0.0, 0.0}, 0.0, equator_greenwich);
    EXPECT_NEAR(zenith.altitude_deg, 90.0, 1e-12);
    const Horizontal north = equatorial_to_horizontal({0.0, 0.0, 2.0}, 0.0, equator_greenwich);
    EXPECT_NEAR(north.altitude_deg, 0.0, 1e-12);
    EXPECT_NEAR(north.azimuth_deg, 0.0, 1e-12);
    const Horizontal east = equatorial_to_horizontal({0.0, 1.0, 0.0}, 0.0, equator_greenwich);
    EXPECT_NEAR(east.azimuth_deg, 90.0, 1e-12);
    // Turning the Earth by 90° carries the zenith from +x to +y.
    const Horizontal turned = equatorial_to_horizontal({0.0, 1.0, 0.0}, std::numbers::pi / 2, equator_greenwich);
    EXPECT_NEAR(turned.altitude_deg, 90.0, 1e-12);
    // West is 270°, not −90°.
    const Horizontal west = equatorial_to_horizontal({0.0, -1.0, 0.0}, 0.0, equator_greenwich);
    EXPECT_NEAR(west.azimuth_deg, 270.0, 1e-12);
    // From latitude 52°, the celestial pole stands 52° high due north.
    const Horizontal pole = equatorial_to_horizontal({0.0, 0.0, 1.0}, 1.3, {52.0, 4.9, 0.0});
    EXPECT_NEAR(pole.altitude_deg, 52.0, 1e-12);
    EXPECT_NEAR(pole.azimuth_deg, 0.0, 1e-9);
}

TEST(Frames, TheObserverSitsOnTheEllipsoid) {
    // On the equator the observer is a semi-major axis from the centre, at
    // the pole a semi-minor axis, each plus the height.
    const double au = kMetresPerAu;
    EXPECT_NEAR(length(observer_position({0.0, 40.0, 100.0}, 0.7)) * au, 6378237.0, 1e-6);
    EXPECT_NEAR(length(observer_position({90.0, 0.0, 0.0}, 0.0)) * au, 6356752.314245, 1e-5);
    // θ turns the observer about the axis: 0° longitude at θ = π/2 lies on +y.
    const foundation::math::DVec3 p = observer_position({0.0, 0.0, 0.0}, std::numbers::pi / 2);
    EXPECT_NEAR(p[1] * au, 6378137.0, 1e-6);
    EXPECT_NEAR(p[0] * au, 0.0, 1e-6);
    // Seen from there, a point 1 au overhead is 1 au less the Earth's radius away.
    const foundation::math::DVec3 topo = geocentric_to_topocentric({0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}, std::numbers::pi / 2);
    EXPECT_NEAR(topo[1], 1.0 - 6378137.0 / au, 1e-15);
}

}  // namespace
}  // namespace qv::geo::astro::frames
