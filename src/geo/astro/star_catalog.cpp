/*
 * Turns the embedded byte table into a list of stars, checked record by record, and lends it out
 * as a read-only span. The table is decoded once; bright_star_catalog holds the result, good or
 * bad, and later calls only read it.
 */
#include "geo/astro/star_catalog.hpp"

#include <cmath>

#include "geo/astro/embedded_tables.hpp"
#include "foundation/util/le_bytes.hpp"

namespace qv::geo::astro::catalog {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kRecordBytes = 16;

AstroError table_error() { return AstroError::invalid_data("bright_stars.bin"); }

bool valid(const CatalogStar& s) {
    return std::isfinite(s.ra_deg) && s.ra_deg >= 0.0f && s.ra_deg < 360.0f && std::isfinite(s.dec_deg) &&
           std::abs(s.dec_deg) <= 90.0f && std::isfinite(s.v_mag) && !std::isinf(s.b_minus_v);
}

}  // namespace

AstroResult<std::vector<CatalogStar>> parse_catalog(std::span<const std::uint8_t> table) {
    // With the size fixed, 145,548 − 12 = 145,536 bytes divide into exactly 9096 records of 16, so
    // the loop never reads past the end.
    if (table.size() != embedded::kCatalogBytes) return unexpected(table_error());
    std::vector<CatalogStar> stars;
    stars.reserve(kStarCount);
    for (std::size_t at = kHeaderBytes; at < table.size(); at += kRecordBytes) {
        const std::uint8_t* p = table.data() + at;
        const CatalogStar star{foundation::util::load_le_f32(p), foundation::util::load_le_f32(p + 4), foundation::util::load_le_f32(p + 8),
                               foundation::util::load_le_f32(p + 12)};
        if (!valid(star)) return unexpected(table_error());
        stars.push_back(star);
    }
    return stars;
}

AstroResult<std::span<const CatalogStar>> bright_star_catalog() {
    // Static, because the returned spans point into it.
    static const AstroResult<std::vector<CatalogStar>> parsed = parse_catalog(embedded::bright_stars());
    if (!parsed) return unexpected(parsed.error());
    return std::span<const CatalogStar>(*parsed);
}

}  // namespace qv::geo::astro::catalog
