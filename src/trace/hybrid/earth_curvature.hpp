// The 24-byte block that bends the kernel's sun-shadow rays over a curved,
// refracting earth: a ray at distance t drops t² / (2 R') below a straight
// line, R' the effective earth radius along the sun's azimuth.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "geo/spheroid/earth_model.hpp"
#include "geo/spheroid/refraction_model.hpp"

namespace qv::trace::hybrid {

// Group 2 binding 10.
struct EarthCurvatureUniforms {
    float inv_two_r_prime = 0.0f;  // 0 over a flat earth
    float pad0 = 0.0f;
    std::array<float, 2> ray_origin_geodetic{};  // latitude, longitude in degrees
    std::uint32_t enabled = 0;
    std::uint32_t pad1 = 0;

    // Refused (Render): a latitude or longitude that is not finite or out
    // of range, and the effective radius's own refusals.
    static Result<EarthCurvatureUniforms> create(const geo::spheroid::EarthModel& earth,
                                                 const geo::spheroid::RefractionModel& refraction, double latitude_deg,
                                                 double longitude_deg, double azimuth_deg);
};
static_assert(sizeof(EarthCurvatureUniforms) == 24);

}  // namespace qv::trace::hybrid
