// The terrain's aerial perspective as the host predicts it: single
// scattering along the view segment from a point above the planet's ground,
// marched in double precision with the same steps as the GPU (12 along the
// view, 8 towards the sun at each), over a spherical planet with an
// exponential Rayleigh and Mie atmosphere and ozone absorption.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/math/vector.hpp"

namespace qv::terrain::renderer::testing {

struct HostAtmosphere {
    double bottom_radius = 6360000.0;
    double top_radius = 6460000.0;
    double rayleigh_scale_height = 8000.0;
    double mie_scale_height = 1200.0;
    double mie_g = 0.8;
    double turbidity = 2.0;
    double ozone_du = 300.0;
};

struct HostAerial {
    foundation::math::DVec3 inscatter{};      // for a sun of unit irradiance
    foundation::math::DVec3 transmittance{};
};

namespace aerial_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr foundation::math::DVec3 kRayleigh = {5.802e-6, 13.558e-6, 33.1e-6};
constexpr double kMieScattering = 3.996e-6;
constexpr double kMieExtinction = 4.44e-6;
constexpr foundation::math::DVec3 kOzonePerDu = {0.650e-9, 1.881e-9, 0.085e-9};

using foundation::math::dot;
inline foundation::math::DVec3 along(const foundation::math::DVec3& o, const foundation::math::DVec3& d, double t) { return o + d * t; }
inline foundation::math::DVec3 centred(const foundation::math::DVec3& p, const HostAtmosphere& a) { return {p[0], p[1], p[2] + a.bottom_radius}; }
inline double altitude(const foundation::math::DVec3& p, const HostAtmosphere& a) {
    const foundation::math::DVec3 c = centred(p, a);
    return std::sqrt(dot(c, c)) - a.bottom_radius;
}
inline double distance_to_top(const foundation::math::DVec3& o, const foundation::math::DVec3& d, const HostAtmosphere& a) {
    const foundation::math::DVec3 c = centred(o, a);
    const double b = dot(c, d);
    const double disc = b * b - (dot(c, c) - a.top_radius * a.top_radius);
    return disc < 0.0 ? 0.0 : std::max(-b + std::sqrt(disc), 0.0);
}
inline double mie_scale(const HostAtmosphere& a) { return std::max(a.turbidity - 0.8, 0.05); }
inline std::array<double, 2> densities(double h, const HostAtmosphere& a) {
    h = std::max(h, 0.0);
    return {std::exp(-h / a.rayleigh_scale_height), std::exp(-h / a.mie_scale_height)};
}
inline foundation::math::DVec3 extinction(const std::array<double, 2>& d, const HostAtmosphere& a) {
    foundation::math::DVec3 e;
    for (int c = 0; c < 3; ++c)
        e[c] = kRayleigh[c] * d[0] + kMieExtinction * mie_scale(a) * d[1] + kOzonePerDu[c] * a.ozone_du * d[0];
    return e;
}
inline foundation::math::DVec3 transmittance(const foundation::math::DVec3& o, const foundation::math::DVec3& d, double distance, const HostAtmosphere& a) {
    const int steps = 8;
    const double dt = distance / steps;
    foundation::math::DVec3 optical{};
    for (int i = 0; i < steps; ++i) {
        const foundation::math::DVec3 e = extinction(densities(altitude(along(o, d, (i + 0.5) * dt), a), a), a);
        for (int c = 0; c < 3; ++c) optical[c] += e[c] * dt;
    }
    return {std::exp(-optical[0]), std::exp(-optical[1]), std::exp(-optical[2])};
}

}  // namespace aerial_detail

// The aerial perspective of `distance` metres along unit `view` from
// `origin`, for unit `sun`; the segment stops at the top of the atmosphere.
inline HostAerial host_aerial(const foundation::math::DVec3& origin, const foundation::math::DVec3& view, const foundation::math::DVec3& sun, double distance,
                              const HostAtmosphere& a) {
    using namespace aerial_detail;
    const double length = std::min(distance_to_top(origin, view, a), distance);
    const int steps = 12;
    const double dt = length / steps;
    const double mu = dot(view, sun);
    const double phase_r = 3.0 / (16.0 * kPi) * (1.0 + mu * mu);
    const double g = a.mie_g;
    const double phase_m = 3.0 * (1.0 - g * g) * (1.0 + mu * mu) /
                           (8.0 * kPi * (2.0 + g * g) * std::pow(std::max(1.0 + g * g - 2.0 * g * mu, 1e-4), 1.5));
    HostAerial out;
    foundation::math::DVec3 optical{};
    for (int i = 0; i < steps; ++i) {
        const foundation::math::DVec3 p = along(origin, view, (i + 0.5) * dt);
        const auto d = densities(altitude(p, a), a);
        const foundation::math::DVec3 e = extinction(d, a);
        const foundation::math::DVec3 sun_t = transmittance(p, sun, distance_to_top(p, sun, a), a);
        for (int c = 0; c < 3; ++c) {
            optical[c] += e[c] * dt;
            const double scattering = kRayleigh[c] * d[0] * phase_r + kMieScattering * mie_scale(a) * d[1] * phase_m;
            out.inscatter[c] += std::exp(-optical[c]) * sun_t[c] * scattering * dt;
        }
    }
    for (int c = 0; c < 3; ++c) out.transmittance[c] = std::exp(-optical[c]);
    return out;
}

}  // namespace qv::terrain::renderer::testing
