// A light-weight sun for lighting: azimuth and elevation from a UTC instant
// and a place, by the classical low-precision solar formulae (good to about
// a hundredth of a degree over this century; no refraction, no parallax).
// The high-accuracy algorithm for terrain analysis is geo/solar/solar_position.hpp.
#pragma once

#include <cstdint>

#include "render/lighting/sun_position.hpp"

namespace qv::render::lighting::ephemeris {

// Never fails: a latitude or longitude out of range is clamped to
// [-90, 90] and [-180, 180], and fields out of their calendar ranges enter
// the Julian Day as given (callers that take them from users check them
// first, see sun_datetime.hpp).
SunPosition sun_position(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                         std::uint32_t minute, std::uint32_t second, double latitude, double longitude);

}  // namespace qv::render::lighting::ephemeris
