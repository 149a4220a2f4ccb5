// The topocentric position of the Sun for a civil time and an observer on
// the WGS 84 ellipsoid, by the published solar position algorithm (quoted
// accuracy 0.0003 degrees for the years -2000 to 6000): zenith, azimuth,
// elevation with and without refraction, the Earth-Sun distance and the
// equation of time. Serves terrain analysis, where the lighting's simpler
// sun (render/lighting/ephemeris.hpp) is not accurate enough.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"

namespace qv::geo::solar {

// The input; angles in degrees.
struct SolarTime {
    std::int32_t year = 2000;  // proleptic Gregorian
    std::uint32_t month = 1;   // 1..12
    std::uint32_t day = 1;     // 1..days of the month
    std::uint32_t hour = 0;    // 0..23, local civil time
    std::uint32_t minute = 0;  // 0..59
    double second = 0.0;       // [0, 60)
    double tz_offset_hours = 0.0;  // local civil time minus UTC, east positive
    double delta_t_seconds = 0.0;  // TT - UT
    double latitude = 0.0;         // geodetic
    double longitude = 0.0;        // east positive
    double elevation_m = 0.0;      // observer height
    double pressure_mbar = 1013.25;
    double temperature_c = 15.0;
};

// The output; degrees unless stated.
struct SolarPosition {
    double zenith_deg = 0.0;               // 90 - apparent elevation
    double azimuth_deg = 0.0;              // from north towards east, [0, 360)
    double apparent_elevation_deg = 0.0;   // with refraction
    double true_elevation_deg = 0.0;       // without refraction
    double distance_au = 0.0;              // Earth-Sun distance
    double equation_of_time_min = 0.0;     // minutes, never above 20
};

// The position, or an InvalidArgument error naming the first input that is
// out of range. Pure; safe on any thread.
Result<SolarPosition> solar_position(const SolarTime& time);

}  // namespace qv::geo::solar
