// The truncated VSOP87D planetary theory: heliocentric ecliptic longitude,
// latitude and radius of Mercury to Saturn as sums of periodic terms,
// referred to the ecliptic and equinox of date.
//
// The packed table ("vsop87d.bin", 356,356 bytes, little-endian):
//   0   magic "QVXVSOP1"
//   8   body count (u32, 6), 12 series count (u32, 107)
//   16  6 body records: 3-byte code ("mer", "ven", "ear", "mar", "jup",
//       "sat"), u8 n, n series indices (u32)
//   then 107 series records to the end: u8 variable (0 = L, 1 = B, 2 = R),
//       u8 power α, 2 zero bytes, u32 term count, terms of three f64
//       (A, B, C), each contributing A·cos(B + C·τ).
// The header's magic and counts are not read: the table is part of the
// program, and what is checked is that its records fill it exactly.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "geo/astro/astro_error.hpp"
#include "geo/astro/frame_rotations.hpp"

namespace qv::geo::astro::vsop {

enum class Planet : std::uint8_t { Mercury, Venus, Earth, Mars, Jupiter, Saturn };

enum class Variable : std::uint8_t { Longitude = 0, Latitude = 1, Radius = 2 };

struct Term {
    double amplitude;        // rad for L and B, au for R
    double phase;            // rad
    double frequency;        // rad per Julian millennium
};

struct Series {
    Variable variable;
    std::uint8_t power;      // the series is multiplied by τ^power
    std::vector<Term> terms;
};

struct BodyRecord {
    std::array<char, 3> code;
    std::vector<std::uint32_t> series;
};

struct Theory {
    std::vector<BodyRecord> bodies;
    std::vector<Series> series;
};

// Six body records from byte 16, then 107 series records. A read past the
// end, a variable above 2, or series that stop short of the last byte:
// InvalidData "vsop87d.bin".
AstroResult<Theory> parse_theory(std::span<const std::uint8_t> table);

// The embedded theory, parsed on first use and kept (or its error) for the
// process; callers get a copy of a stored error.
AstroResult<const Theory*> theory();

// Heliocentric ecliptic rectangular position (au) at Julian Day `jd_tt`:
// L, B, R summed over the body's series with τ = (JD − 2451545)/365250,
// then x = R·cos B·cos L, y = R·cos B·sin L, z = R·sin B.
AstroResult<foundation::math::DVec3> heliocentric_ecliptic(const Theory& theory, Planet planet, double jd_tt);
AstroResult<foundation::math::DVec3> heliocentric_ecliptic(Planet planet, double jd_tt);

// The body's (L, B, R) in radians, radians and au, L unreduced.
AstroResult<foundation::math::DVec3> spherical_lbr(const Theory& theory, Planet planet, double jd_tt);

}  // namespace qv::geo::astro::vsop
