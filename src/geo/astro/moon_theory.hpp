// The Moon's geocentric position from the abridged ELP-2000/82 theory of
// Meeus (Astronomical Algorithms, chapter 47): periodic sums over the
// arguments D, M, M′, F, referred to the mean ecliptic and equinox of date.
//
// The packed table (1,216 bytes, little-endian):
//   0    magic "QVXMOON1", 8 longitude/distance count (u32, 60),
//   12   latitude count (u32, 60)
//   16   60 records of 12 bytes: multipliers of D, M, M′, F (i8 each),
//        Σl coefficient (i32, 10⁻⁶ degree), Σr coefficient (i32, 10⁻³ km)
//   736  60 records of 8 bytes: multipliers (i8 × 4), Σb coefficient (i32,
//        10⁻⁶ degree)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geo/astro/astro_error.hpp"
#include "geo/astro/embedded_tables.hpp"
#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro::moon {

struct Multipliers {
    std::int8_t d, m, m_prime, f;
};

struct LongitudeDistanceTerm {
    Multipliers arguments;
    std::int32_t longitude;  // 10⁻⁶ degree
    std::int32_t distance;   // 10⁻³ km
};

struct LatitudeTerm {
    Multipliers arguments;
    std::int32_t latitude;   // 10⁻⁶ degree
};

struct Theory {
    std::vector<LongitudeDistanceTerm> longitude_distance;
    std::vector<LatitudeTerm> latitude;
};

struct MoonPosition {
    foundation::math::DVec3 position_au;        // geocentric, mean ecliptic and equinox of date
    double distance_km;
};

// 60 + 60 records at their fixed offsets; the table's size is fixed by its
// type, so there is nothing that can fail.
Theory parse_theory(std::span<const std::uint8_t, embedded::kLunarBytes> table);

// The embedded theory, parsed on first use and kept for the process.
AstroResult<const Theory*> theory();

// The Moon at Julian Day `jd_tt`.
MoonPosition geocentric_ecliptic(const Theory& theory, double jd_tt);
AstroResult<MoonPosition> geocentric_ecliptic(double jd_tt);

}  // namespace qv::geo::astro::moon
