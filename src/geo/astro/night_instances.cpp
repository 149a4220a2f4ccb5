#include "geo/astro/night_instances.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "geo/astro/star_appearance.hpp"

namespace qv::geo::astro::night {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// Projections shorter than this are rounding noise of unit vectors (about
// 1e-16), not directions.
constexpr double kVanishingLength = 1e-9;

// The unit vector along v, or nothing when v is no longer than `shortest`
// or not finite.
std::optional<foundation::math::DVec3> unit(const foundation::math::DVec3& v, double shortest = 0.0) noexcept {
    const double n = length(v);
    if (!(n > shortest) || !std::isfinite(n)) return std::nullopt;
    return (1.0 / n) * v;
}

std::array<float, 4> packed(const foundation::math::DVec3& v, float w) noexcept {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), w};
}

std::array<float, 4> packed(const std::array<float, 3>& v, float w) noexcept { return {v[0], v[1], v[2], w}; }

const BodyPosition* find_body(const observation::ObservationSnapshot& snapshot, Body body) noexcept {
    for (const auto& entry : snapshot.bodies) {
        if (entry.body == body) return &entry.position;
    }
    return nullptr;
}

// A quad facing the observer at d whose right vector is `right`.
NightInstance oriented(const foundation::math::DVec3& d, float size, const foundation::math::DVec3& right, float kind, float up_w,
                       const std::array<float, 4>& color_intensity) noexcept {
    const foundation::math::DVec3 up = unit(cross(d, right)).value_or(foundation::math::DVec3{0.0, 1.0, 0.0});
    return {packed(d, size), packed(right, kind), packed(up, up_w), color_intensity};
}

}  // namespace

foundation::math::DVec3 sky_direction(double azimuth_deg, double altitude_deg) noexcept {
    const double a = azimuth_deg * kDegree;
    const double h = altitude_deg * kDegree;
    return {std::sin(a) * std::cos(h), std::sin(h), -std::cos(a) * std::cos(h)};
}

// At the zenith cos(90°) leaves about 6e-17 in x and z, and normalising
// that noise would give an arbitrary sign: the same 1e-9 floor as the Moon's.
foundation::math::DVec3 horizontal_right(const foundation::math::DVec3& d) noexcept {
    return unit(foundation::math::DVec3{d[2], 0.0, -d[0]}, kVanishingLength).value_or(foundation::math::DVec3{1.0, 0.0, 0.0});
}

float twilight_factor(double sun_altitude_deg) noexcept {
    return static_cast<float>(sky_darkness(sun_altitude_deg));
}

Result<std::vector<NightInstance>> instances(const observation::ObservationSnapshot& snapshot) {
    const BodyPosition* sun = find_body(snapshot, Body::Sun);
    const BodyPosition* moon = find_body(snapshot, Body::Moon);
    std::array<const BodyPosition*, kPlanetDisplay.size()> planets{};
    for (std::size_t i = 0; i < kPlanetDisplay.size(); ++i) planets[i] = find_body(snapshot, kPlanetDisplay[i].body);
    if (sun == nullptr || moon == nullptr || std::ranges::find(planets, nullptr) != planets.end())
        return unexpected(Error::invalid_data(kMissingPlanetMessage));

    std::vector<NightInstance> list;
    list.reserve(std::max(kInstanceCapacity, snapshot.stars.size() + planets.size() + 1));
    const float twilight = twilight_factor(sun->altitude_deg);

    for (const auto& star : snapshot.stars) {
        const foundation::math::DVec3 d = sky_direction(star.azimuth_deg, star.altitude_deg);
        // The ratio in double keeps faint stars' flux (around 1e-12) exact;
        // what the GPU sees is a float anyway.
        const float ratio = static_cast<float>(star.flux / kZeroMagnitudeFlux);
        const float intensity = static_cast<float>(kStarExposure) * std::max(ratio, 0.0f);
        list.push_back(
            oriented(d, 1.0f, horizontal_right(d), kKindStar, twilight, packed(star.color_linear, intensity)));
    }
    for (std::size_t i = 0; i < kPlanetDisplay.size(); ++i) {
        const foundation::math::DVec3 d = sky_direction(planets[i]->azimuth_deg, planets[i]->altitude_deg);
        list.push_back(oriented(d, kPlanetAngularRadius, horizontal_right(d), kKindPlanet, twilight,
                                packed(kPlanetDisplay[i].color, kPlanetDisplay[i].intensity)));
    }

    // The Moon's quad is turned so that its lit limb faces the Sun: right is
    // the Sun's direction projected onto the sky plane at the Moon. With the
    // Sun straight behind or in front of the Moon there is no such direction
    // and the star rule decides.
    const foundation::math::DVec3 d = sky_direction(moon->azimuth_deg, moon->altitude_deg);
    const foundation::math::DVec3 s = sky_direction(sun->azimuth_deg, sun->altitude_deg);
    const foundation::math::DVec3 right = unit(s - dot(s, d) * d, kVanishingLength).value_or(horizontal_right(d));
    const double radius = snapshot.moon.semidiameter_arcsec / 3600.0 * kDegree;
    list.push_back(oriented(d, static_cast<float>(radius), right, kKindMoon,
                            static_cast<float>(snapshot.moon.phase_angle_deg * kDegree), packed(kMoonColor, 1.0f)));
    return list;
}

}  // namespace qv::geo::astro::night
