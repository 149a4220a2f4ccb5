// The bright-star catalogue carried in the program: the 9096 stars of the
// Yale Bright Star Catalogue (5th revised edition) in catalogue-number
// order, J2000 positions with V and B − V.
//
// The packed table ("bright_stars.bin", 145,548 bytes, little-endian):
//   0   magic "QVXBSC01", 8 star count (u32, 9096)
//   12  9096 records of four f32: ra_deg, dec_deg, v_mag, b_minus_v (NaN
//       where the colour is unknown)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro::catalog {

struct CatalogStar {
    float ra_deg;
    float dec_deg;
    float v_mag;
    float b_minus_v;
};

inline constexpr std::size_t kStarCount = 9096;

// The records after the 12-byte header (the header's count is not read).
// The table must be exactly 145,548 bytes; every record needs a finite
// 0 <= ra < 360, a finite |dec| <= 90, a finite V and a B − V that is not
// infinite (NaN passes). The first failure fails the whole catalogue with
// InvalidData "bright_stars.bin".
AstroResult<std::vector<CatalogStar>> parse_catalog(std::span<const std::uint8_t> table);

// The embedded catalogue, parsed on first use and kept (or its error) for
// the process.
AstroResult<std::span<const CatalogStar>> bright_star_catalog();

}  // namespace qv::geo::astro::catalog
