/*
 * Checks how instances() turns an ObservationSnapshot into drawing records: stars first, then the
 * planets in kPlanetDisplay order, the Moon last. A record packs three vectors and a colour into
 * four-float arrays, whose fourth elements carry radius, kind, twilight or phase, and intensity.
 * Expected directions come from sky_direction, and the frames are tested by dot products. The
 * tests share one real snapshot and edit copies of it to set up special geometry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geo/astro/night_instances.hpp"
#include "geo/astro/set_observation.hpp"
#include "geo/astro/star_appearance.hpp"

namespace qv::geo::astro::night {
namespace {

using observation::ObservationSnapshot;
using observation::ObservedStar;

const ObservationSnapshot& golden_snapshot() {
    // Built on first use and kept for the rest of the process; the static reference owns the
    // snapshot, so the returned reference stays valid.
    static const observation::SnapshotRef snapshot = [] {
        const UtcDateTime utc = UtcDateTime::create(2026, 12, 27, 14, 0, 0.0).value();
        return observation::set_observation(utc, Observer{19.8207, -155.4681, 4205.0}).value();
    }();
    return *snapshot;
}

ObservedStar star_at(double azimuth_deg, double altitude_deg, float v_mag) {
    // The flux is worked out from the same magnitude that is stored, so the two agree.
    return {azimuth_deg, altitude_deg, star_flux(v_mag), 1.0, {0.5f, 0.6f, 0.7f}, v_mag};
}

// The golden snapshot's bodies with the Sun and the Moon placed by hand.
ObservationSnapshot with_sun_and_moon(BodyPosition sun, BodyPosition moon) {
    // This is a copy, so edits do not reach the shared snapshot. Clearing the stars leaves the
    // planets and the Moon, while snapshot.moon keeps the golden instant's phase and semidiameter.
    ObservationSnapshot snapshot = golden_snapshot();
    snapshot.bodies[0].position = sun;
    snapshot.bodies[1].position = moon;
    snapshot.stars.clear();
    return snapshot;
}

foundation::math::DVec3 xyz(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

// The records hold floats, whose rounding error near 1 is below 1e-7, so a tolerance of 1e-6
// leaves room for it.
void expect_vec(const std::array<float, 4>& got, const foundation::math::DVec3& want, double tolerance = 1e-6) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST(NightInstances, OneRecordPerStarPlanetAndMoonInDrawingOrder) {
    const ObservationSnapshot& snapshot = golden_snapshot();
    const auto list = instances(snapshot).value();
    ASSERT_EQ(list.size(), kInstanceCapacity);
    // 9096 stars, 5 planets and 1 Moon make 9102 records, at 64 bytes a record 582528 bytes.
    EXPECT_EQ(list.size() * sizeof(NightInstance), 582528u);
    EXPECT_EQ(kInstanceBufferBytes, 582528u);

    // Stars and planets share this one factor, taken from the Sun's altitude. The Moon's record
    // uses the same element for its phase angle.
    const float twilight = twilight_factor(snapshot.bodies[0].position.altitude_deg);
    for (std::size_t i = 0; i < snapshot.stars.size(); ++i) {
        const NightInstance& r = list[i];
        ASSERT_EQ(r.right_kind[3], kKindStar) << i;
        EXPECT_EQ(r.direction_radius[3], 1.0f);
        EXPECT_EQ(r.up_phase[3], twilight);
        const foundation::math::DVec3 d = sky_direction(snapshot.stars[i].azimuth_deg, snapshot.stars[i].altitude_deg);
        expect_vec(r.direction_radius, d);
        // An orthonormal frame facing the observer.
        const foundation::math::DVec3 right = xyz(r.right_kind), up = xyz(r.up_phase);
        EXPECT_NEAR(length(right), 1.0, 1e-6);
        EXPECT_NEAR(length(up), 1.0, 1e-6);
        EXPECT_NEAR(dot(right, d), 0.0, 1e-6);
        EXPECT_NEAR(dot(up, d), 0.0, 1e-6);
        EXPECT_NEAR(dot(up, right), 0.0, 1e-6);
        // Five magnitudes are a factor of 100. Magnitude 0 gives 0.2 and -1.46 gives about 0.77.
        // The tolerance becomes relative above 1, where float spacing grows.
        EXPECT_NEAR(r.color_intensity[3], 0.2 * std::pow(10.0, -0.4 * snapshot.stars[i].v_mag),
                    1e-6 * std::max(1.0, static_cast<double>(r.color_intensity[3])));
        EXPECT_EQ(r.color_intensity[0], snapshot.stars[i].color_linear[0]);
    }
    const std::size_t first_planet = snapshot.stars.size();
    for (std::size_t p = 0; p < kPlanetDisplay.size(); ++p) {
        const NightInstance& r = list[first_planet + p];
        EXPECT_EQ(r.right_kind[3], kKindPlanet);
        EXPECT_EQ(r.direction_radius[3], kPlanetAngularRadius);
        EXPECT_EQ(r.color_intensity[3], kPlanetDisplay[p].intensity);
        EXPECT_EQ(r.up_phase[3], twilight);
        // The Body value serves as the index into bodies, so this relies on the array keeping the
        // enum's order.
        const BodyPosition& at = snapshot.bodies[static_cast<std::size_t>(kPlanetDisplay[p].body)].position;
        expect_vec(r.direction_radius, sky_direction(at.azimuth_deg, at.altitude_deg));
    }
    const NightInstance& moon = list.back();
    EXPECT_EQ(moon.right_kind[3], kKindMoon);
    // The snapshot keeps the phase in degrees and the semidiameter in arcseconds; the record has
    // both in radians. 900 arcseconds, for example, is 0.25°, or about 0.00436.
    EXPECT_NEAR(moon.up_phase[3], snapshot.moon.phase_angle_deg * M_PI / 180.0, 1e-6);
    EXPECT_NEAR(moon.direction_radius[3], snapshot.moon.semidiameter_arcsec / 3600.0 * M_PI / 180.0, 1e-9);
    EXPECT_EQ(moon.color_intensity, (std::array<float, 4>{0.92f, 0.92f, 0.90f, 1.0f}));
}

TEST(NightInstances, SkyDirectionsFollowAzimuthFromNorthThroughEast) {
    const struct {
        double azimuth, altitude;
        foundation::math::DVec3 want;
    } cases[] = {
        {0, 0, {0, 0, -1}}, {90, 0, {1, 0, 0}}, {180, 0, {0, 0, 1}}, {270, 0, {-1, 0, 0}}, {42, 90, {0, 1, 0}},
    };
    // North is -z, east +x and up +y. The last case shows that the azimuth drops out at the
    // zenith.
    for (const auto& c : cases) {
        const foundation::math::DVec3 d = sky_direction(c.azimuth, c.altitude);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.want[i], 1e-12) << c.azimuth << " " << c.altitude;
    }
}

TEST(NightInstances, StarAtTheZenithAndStarIntensities) {
    ObservationSnapshot snapshot = with_sun_and_moon({0, -30, 1}, {90, 20, 0.0026});
    // Magnitude -1.75 gives 0.2 * 10^0.7, about 1.0024, hence the wider tolerance on the second
    // star below.
    snapshot.stars = {star_at(0, 90, 0.0f), star_at(123, 45, -1.75f), star_at(10, -20, 6.0f)};
    const auto list = instances(snapshot).value();
    ASSERT_EQ(list.size(), 3u + 5u + 1u);

    // Straight overhead no sideways direction follows from the star's own, so a fixed one, east,
    // is expected.
    expect_vec(list[0].right_kind, {1, 0, 0});
    expect_vec(list[0].up_phase, {0, 0, -1});  // d × right at the zenith
    EXPECT_FLOAT_EQ(list[0].color_intensity[3], 0.2f);
    EXPECT_NEAR(list[1].color_intensity[3], 1.0, 0.003);
    // Stars below the horizon are kept; the vertex stage drops them.
    EXPECT_LT(list[2].direction_radius[1], 0.0f);
}

TEST(NightInstances, TwilightFactorSmoothStepsFromMinusFourToMinusEighteen) {
    const struct {
        double sun_altitude;
        float factor;
    } cases[] = {{10.0, 0.0f}, {-4.0, 0.0f}, {-11.0, 0.5f}, {-18.0, 1.0f}, {-60.0, 1.0f}};
    // -11 is the midpoint between -4 and -18 and gives one half; beyond either end the factor
    // stays at 0 or 1.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(twilight_factor(c.sun_altitude), c.factor) << c.sun_altitude;
    EXPECT_GT(twilight_factor(-5.0), 0.0f);
    EXPECT_LT(twilight_factor(-17.0), 1.0f);

    // At -2° the Sun is above the upper limit, so the factor is 0. The records are still written:
    // index 0 is the star, index 1 the first planet.
    ObservationSnapshot snapshot = with_sun_and_moon({0, -2, 1}, {90, 20, 0.0026});
    snapshot.stars = {star_at(0, 45, 1.0f)};
    const auto list = instances(snapshot).value();
    EXPECT_EQ(list[0].up_phase[3], 0.0f);
    EXPECT_EQ(list[1].up_phase[3], 0.0f);
}

TEST(NightInstances, MoonTurnsItsLitLimbTowardsTheSun) {
    // Sun low in the west, Moon high in the south: right points sunwards.
    const auto list = instances(with_sun_and_moon({270, -8, 1}, {180, 50, 0.0026})).value();
    const foundation::math::DVec3 d = sky_direction(180, 50), s = sky_direction(270, -8);
    const foundation::math::DVec3 right = xyz(list.back().right_kind);
    EXPECT_NEAR(length(right), 1.0, 1e-6);
    EXPECT_NEAR(dot(right, d), 0.0, 1e-6);
    // Taking away the part of s along d leaves the Sun's direction as it appears across the Moon's
    // disc. A dot product of 1 also fixes the sign; a limb turned away from the Sun would give -1.
    const foundation::math::DVec3 towards_sun = foundation::math::normalize(s - dot(s, d) * d);
    EXPECT_NEAR(dot(right, towards_sun), 1.0, 1e-6);
}

TEST(NightInstances, MoonRightFallsBackToTheStarRuleWhenTheSunIsInLine) {
    const struct {
        BodyPosition sun, moon;
    } cases[] = {
        {{137.3, 21.7, 1}, {137.3, 21.7, 0.0026}},   // same direction (a solar eclipse)
        {{317.3, -21.7, 1}, {137.3, 21.7, 0.0026}},  // opposite (a lunar eclipse)
        {{0.0, -90.0, 1}, {0.0, 90.0, 0.0026}},      // Moon at the zenith: the last fallback
    };
    // With the Sun in line, its part across the Moon's disc shrinks to nothing and has no
    // direction to normalise. The Moon must then use the same horizontal_right as a star at its
    // place.
    for (const auto& c : cases) {
        const auto list = instances(with_sun_and_moon(c.sun, c.moon)).value();
        const foundation::math::DVec3 d = sky_direction(c.moon.azimuth_deg, c.moon.altitude_deg);
        expect_vec(list.back().right_kind, horizontal_right(d));
    }
}

TEST(NightInstances, SnapshotWithoutAPlanetIsRefused) {
    ObservationSnapshot snapshot = golden_snapshot();
    // The number of bodies stays the same, so the refusal has to come from reading the body
    // labels.
    snapshot.bodies[6].body = Body::Mars;  // Saturn's entry now names Mars twice
    const auto list = instances(snapshot);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), kMissingPlanetMessage);
}

}  // namespace
}  // namespace qv::geo::astro::night
