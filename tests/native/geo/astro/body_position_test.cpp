/*
 * Checks the computed places of the Sun, Moon and planets against physical facts and against the
 * lower-level routines they rest on, with no outside reference data. Most tests start from a UTC
 * instant and compare body_position, which is what an observer on the ground sees, with
 * geocentric_place, which takes a Julian Day in TT and looks from the Earth's centre. Switching
 * refraction or aberration on and off isolates each effect, so several comparisons are exact on
 * purpose. The last test covers the body names and how they are parsed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geo/astro/body_position.hpp"
#include "geo/astro/frames.hpp"
#include "geo/astro/moon_theory.hpp"
#include "geo/astro/refraction.hpp"
#include "geo/astro/sky_instant.hpp"
#include "geo/astro/time_scales.hpp"
#include "geo/astro/vsop_theory.hpp"

namespace qv::geo::astro::apparent_place_tests {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The casts to eight bits come before create can check anything, so arguments must already be in
// range: a month of 257 would arrive as 1.
UtcDateTime at(int y, int mo, int d, int h, int mi, double s = 0.0) {
    return UtcDateTime::create(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d),
                               static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), s)
        .value();
}

// Instants spread over the span at every season and time of day.
std::vector<UtcDateTime> sample_instants() {
    std::vector<UtcDateTime> out;
    for (int y = 2000; y <= 2050; y += 5) {
        // The offsets vary the date while keeping it valid: the month reaches at most 9 + 2 = 11,
        // the day stays within 1 to 28 and the hour within 0 to 23. For y = 2000 and m = 1 this
        // gives 2 March 2000, 13:17.
        for (int m = 1; m <= 12; m += 4) out.push_back(at(y, m + (y % 3), 1 + (7 * y + m) % 28, (5 * m + y) % 24, 17));
    }
    return out;
}

// Latitude and longitude are in degrees, east positive, and height is in metres. The pair sets a
// sea-level site against a high one far to the west.
const Observer kAmsterdam{52.3676, 4.9041, 0.0};
const Observer kMaunaKea{19.8207, -155.4681, 4205.0};

// The angle in radians from the cross and dot products. Unlike an arccosine, it keeps its
// precision for angles of arcseconds, and the vectors need not have unit length.
double angle_between(const foundation::math::DVec3& a, const foundation::math::DVec3& b) {
    const foundation::math::DVec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    return std::atan2(length(c), dot(a, b));
}

TEST(BodyPosition, SunAndMoonDistances) {
    for (const UtcDateTime& utc : sample_instants()) {
        for (const Observer& observer : {kAmsterdam, kMaunaKea}) {
            const BodyPosition sun = body_position(Body::Sun, utc, observer, false).value();
            EXPECT_GT(sun.distance_au, 0.983);
            EXPECT_LT(sun.distance_au, 1.017);
            const BodyPosition moon = body_position(Body::Moon, utc, observer, false).value();
            // These bounds are about 344,000 and 419,000 km. They leave room for the observer
            // standing up to an Earth radius nearer to the Moon, or farther from it, than the
            // centre does.
            EXPECT_GT(moon.distance_au, 0.0023);
            EXPECT_LT(moon.distance_au, 0.0028);
            for (const BodyPosition& p : {sun, moon}) {
                EXPECT_GE(p.azimuth_deg, 0.0);
                // The range is half open, so due north must come out as 0 and not as 360.
                EXPECT_LT(p.azimuth_deg, 360.0);
                EXPECT_LE(std::abs(p.altitude_deg), 90.0);
            }
        }
    }
}

TEST(BodyPosition, TheSunIsFarthestInJulyAndNearestInJanuary) {
    const double january = body_position(Body::Sun, at(2024, 1, 3, 12, 0), kAmsterdam, false)->distance_au;
    const double july = body_position(Body::Sun, at(2024, 7, 5, 12, 0), kAmsterdam, false)->distance_au;
    // The tolerance is about 30,000 km, several Earth radii, so where the observer stands cannot
    // decide the outcome.
    EXPECT_NEAR(january, 0.98333, 2e-4);
    EXPECT_NEAR(july, 1.01673, 2e-4);
}

TEST(BodyPosition, TheObserverMovesTheMoonByItsParallax) {
    // Near the horizon the Moon stands up to a degree lower than it does
    // from the Earth's centre; overhead, 6378 km nearer.
    const UtcDateTime utc = at(2031, 3, 9, 20, 0);
    const double jd_tt = time::julian_day_tt(utc).value();
    const GeocentricPlace geocentric = geocentric_place(Body::Moon, jd_tt).value();
    const BodyPosition seen = body_position(Body::Moon, utc, kAmsterdam, false).value();
    // This turns the geocentric direction into the observer's horizon frame without moving the
    // origin to the observer. With refraction off in the other call, the altitude difference is
    // parallax alone.
    const frames::Horizontal from_centre = frames::equatorial_to_horizontal(
        geocentric.direction, sky_instant(utc)->theta, kAmsterdam);
    const double parallax = from_centre.altitude_deg - seen.altitude_deg;
    // Horizontal parallax 0.9–1.0°, scaled by the cosine of the altitude.
    EXPECT_NEAR(parallax, 0.95 * std::cos(seen.altitude_deg * kDeg), 0.06);
    // This holds only while the Moon is up. Well below the horizon it is farther from the observer
    // than from the Earth's centre, so another date must be chosen with that in mind.
    EXPECT_GT(geocentric.distance_au - seen.distance_au, 0.0);
}

TEST(BodyPosition, RefractionChangesOnlyTheAltitude) {
    for (const UtcDateTime& utc : sample_instants()) {
        for (Body body : kBodies) {
            const BodyPosition geometric = body_position(body, utc, kMaunaKea, false).value();
            const BodyPosition apparent = body_position(body, utc, kMaunaKea, true).value();
            // Exact equality requires refraction to be a last step applied to the finished
            // altitude. Bodies below the horizon are included, since the samples are not filtered.
            EXPECT_EQ(apparent.azimuth_deg, geometric.azimuth_deg);
            EXPECT_EQ(apparent.distance_au, geometric.distance_au);
            EXPECT_EQ(apparent.altitude_deg, frames::refracted_altitude(geometric.altitude_deg));
        }
    }
}

// An observer from whom the Sun stands at `altitude_deg`: on the great
// circle north from the point below the Sun, moved until the altitude is
// met (the ellipsoid and parallax make the first guess a little off).
Observer observer_seeing_sun_at(const UtcDateTime& utc, double altitude_deg) {
    const SkyInstant instant = sky_instant(utc).value();
    const foundation::math::DVec3 u = geocentric_place(Body::Sun, instant.jd_tt)->direction;
    const double sub_lat = std::asin(u[2]);
    // Right ascension minus the Earth's rotation gives the longitude under the Sun. It may fall
    // outside half a turn either way, which the remainder below folds back.
    const double sub_lon = std::atan2(u[1], u[0]) - instant.theta;
    double zenith = (90.0 - altitude_deg) * kDeg;
    Observer observer{};
    for (int i = 0; i < 8; ++i) {
        const double lat = std::asin(std::sin(sub_lat) * std::cos(zenith) + std::cos(sub_lat) * std::sin(zenith));
        // Going north by more than the distance to the pole comes down on the opposite meridian.
        // From a Sun at latitude 23° and a zenith distance of 90°, the sum 113° has the same sine
        // as 67°, so the latitude is 67° and the longitude must turn by 180°. The sign tested is
        // that of the cosine of the longitude difference.
        const double over_pole = std::cos(zenith) - std::sin(sub_lat) * std::sin(lat) < 0.0;
        double lon = (sub_lon + (over_pole ? std::numbers::pi : 0.0)) / kDeg;
        lon = std::remainder(lon, 360.0);
        observer = {lat / kDeg, lon, 0.0};
        const double seen = body_position(Body::Sun, utc, observer, false)->altitude_deg;
        // A Sun seen 0.1° too high means the observer is too close to the point below it, so the
        // zenith distance grows by 0.1°. The loop runs a fixed number of times and does not test
        // convergence; the caller asserts the altitude reached.
        zenith += (seen - altitude_deg) * kDeg;
    }
    return observer;
}

TEST(BodyPosition, RefractionAtTheHorizonAndOutsideItsRange) {
    const UtcDateTime utc = at(2026, 12, 27, 14, 0);
    const struct {
        double altitude, rise;
    } cases[] = {{89.5, 0.0}, {-3.0, 0.0}, {0.0, 0.483}, {45.0, 1.013 / 60.0}};
    for (const auto& c : cases) {
        const Observer observer = observer_seeing_sun_at(utc, c.altitude);
        const BodyPosition geometric = body_position(Body::Sun, utc, observer, false).value();
        // Refraction changes quickly near the horizon, so the geometric altitude is pinned before
        // the rise is judged.
        ASSERT_NEAR(geometric.altitude_deg, c.altitude, 1e-6) << c.altitude;
        const BodyPosition apparent = body_position(Body::Sun, utc, observer, true).value();
        EXPECT_NEAR(apparent.altitude_deg - geometric.altitude_deg, c.rise, 0.0005) << c.altitude;
        // The tolerance above would let a small leftover rise through; outside the range the
        // altitude must come back unchanged.
        if (c.rise == 0.0) {
            EXPECT_EQ(apparent.altitude_deg, geometric.altitude_deg) << c.altitude;
        }
    }
}

TEST(BodyPosition, AnnualAberrationIsWorthAtMostTwentyArcseconds) {
    for (const UtcDateTime& utc : sample_instants()) {
        const double jd_tt = time::julian_day_tt(utc).value();
        for (Body body : kBodies) {
            const GeocentricPlace with = geocentric_place(body, jd_tt, true).value();
            const GeocentricPlace without = geocentric_place(body, jd_tt, false).value();
            const double moved = angle_between(with.direction, without.direction) / frames::kArcsecond;
            // Aberration turns the direction only, so the distances must match to the last bit.
            EXPECT_EQ(with.distance_au, without.distance_au);
            if (body == Body::Moon) {
                EXPECT_EQ(moved, 0.0);  // the Moon is never aberrated
            } else if (body == Body::Sun) {
                // The Earth moves almost square to the Sun's direction.
                EXPECT_NEAR(moved, 20.5, 0.4);
            } else {
                // The limit is the constant 20.5″ raised by the Earth's greatest orbital speed,
                // 20.5 × 1.017 ≈ 20.8. A body closer to the line of that motion shifts less, hence
                // a bound instead of a value.
                EXPECT_LE(moved, 20.9) << body_name(body);
            }
        }
    }
}

TEST(BodyPosition, LightTimeSeesEachBodyWhereItWasWhenTheLightLeft) {
    // The distance d reported solves the light-time equation: the body at
    // JD − d/c stands d from the Earth (at JD). From Jupiter light takes
    // over half an hour, in which the planet moves a good fraction of an
    // arcminute, so a missing correction would show at once.
    for (const UtcDateTime& utc : sample_instants()) {
        const double jd_tt = time::julian_day_tt(utc).value();
        // The Earth stays at the moment of observation while each planet below is taken back in
        // time; moving both would be a different equation.
        const foundation::math::DVec3 earth = vsop::heliocentric_ecliptic(vsop::Planet::Earth, jd_tt).value();
        const struct {
            Body body;
            vsop::Planet planet;
        } planets[] = {{Body::Mercury, vsop::Planet::Mercury}, {Body::Venus, vsop::Planet::Venus},
                       {Body::Mars, vsop::Planet::Mars},       {Body::Jupiter, vsop::Planet::Jupiter},
                       {Body::Saturn, vsop::Planet::Saturn}};
        for (const auto& p : planets) {
            const double d = geocentric_place(p.body, jd_tt).value().distance_au;
            const double then = jd_tt - d / frames::kSpeedOfLightAuPerDay;
            const foundation::math::DVec3 seen = vsop::heliocentric_ecliptic(p.planet, then).value() - earth;
            // Only lengths are compared, as these vectors are ecliptic and a rotation between
            // frames leaves length alone. The tolerance is about 150 m, which Mercury covers in a
            // few milliseconds, so the light time must be solved that closely.
            EXPECT_NEAR(length(seen), d, 1e-9) << body_name(p.body);
        }
        const double moon = geocentric_place(Body::Moon, jd_tt).value().distance_au;
        // The lunar theory is already centred on the Earth, so no Earth vector is subtracted.
        const auto moon_then = moon::geocentric_ecliptic(jd_tt - moon / frames::kSpeedOfLightAuPerDay).value();
        EXPECT_NEAR(length(moon_then.position_au), moon, 1e-12);
        // The Sun's vector is the Earth's reversed, at the same instant.
        EXPECT_DOUBLE_EQ(geocentric_place(Body::Sun, jd_tt)->distance_au, length(earth));
        for (Body body : kBodies) EXPECT_NEAR(length(geocentric_place(body, jd_tt)->direction), 1.0, 1e-15);
    }
}

TEST(BodyPosition, NamesOfTheBodies) {
    for (Body body : kBodies) EXPECT_EQ(parse_body(body_name(body)).value(), body);
    EXPECT_EQ(parse_body("SUN").value(), Body::Sun);
    EXPECT_EQ(parse_body("Jupiter").value(), Body::Jupiter);
    // Case may vary but whitespace is not trimmed, and the error repeats the name exactly as
    // given, even when it is empty.
    for (const char* name : {"Pluto", "", "sun ", "earth", "MOON\n"}) {
        const auto parsed = parse_body(name);
        ASSERT_FALSE(parsed) << name;
        EXPECT_EQ(parsed.error().message(), std::string("unsupported astronomical body: ") + name);
    }
    // Only ASCII letters fold: a dotted capital I is not an i.
    EXPECT_FALSE(parse_body("J\xC3\x9Cpiter"));
    EXPECT_FALSE(parse_body("Jup\xC4\xB0ter"));
}

}  // namespace
}  // namespace qv::geo::astro::apparent_place_tests
