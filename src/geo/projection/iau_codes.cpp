/*
 * Answers questions about IAU codes from one constant table: the ellipsoid behind a code, whether
 * it is geographic, and its projection. Each public function goes through `find_code`, which ties
 * a code to its own body, so a Mars code asked of the Moon is treated like an unknown one. The
 * ellipsoid is built from the registered body and the row's sphere or ellipsoid choice.
 */
#include "geo/projection/iau_codes.hpp"

#include <array>

namespace qv::geo::projection {

namespace {

enum class IauMap : std::uint8_t { Geographic, Equirectangular, NorthPolar, SouthPolar };

struct IauCode {
    std::uint32_t code;
    BodyKind body;
    bool ellipsoidal;  // the body's flattening; otherwise its sphere
    IauMap map;
    // Read only for equirectangular rows; the polar maps use a longitude of 0 whatever stands
    // here.
    double lon0_deg;
};

// Codes must be unique, because the search stops at the first match. The size must equal the
// number of rows: a larger one would leave zeroed rows that match code 0 for the Earth.
constexpr std::array<IauCode, 15> kIauCodes{{
    {30100, BodyKind::Moon, false, IauMap::Geographic, 0.0},
    {30110, BodyKind::Moon, false, IauMap::Equirectangular, 0.0},
    {30115, BodyKind::Moon, false, IauMap::Equirectangular, 180.0},
    {30130, BodyKind::Moon, false, IauMap::NorthPolar, 0.0},
    {30135, BodyKind::Moon, false, IauMap::SouthPolar, 0.0},
    {49900, BodyKind::Mars, false, IauMap::Geographic, 0.0},
    {49902, BodyKind::Mars, true, IauMap::Geographic, 0.0},
    {49910, BodyKind::Mars, false, IauMap::Equirectangular, 0.0},
    {49912, BodyKind::Mars, true, IauMap::Equirectangular, 0.0},
    {49915, BodyKind::Mars, false, IauMap::Equirectangular, 180.0},
    {49917, BodyKind::Mars, true, IauMap::Equirectangular, 180.0},
    {49930, BodyKind::Mars, false, IauMap::NorthPolar, 0.0},
    {49932, BodyKind::Mars, true, IauMap::NorthPolar, 0.0},
    {49935, BodyKind::Mars, false, IauMap::SouthPolar, 0.0},
    {49937, BodyKind::Mars, true, IauMap::SouthPolar, 0.0},
}};

const Body& registered(BodyKind kind) {
    switch (kind) {
        case BodyKind::Earth: return earth();
        case BodyKind::Mars: return mars();
        case BodyKind::Moon: return moon();
    }
    // Reached only by a value outside the enumerators.
    return earth();
}

// The table row of the code, when the body is the code's own.
const IauCode* find_code(const Body& body, std::uint32_t code) {
    for (const IauCode& row : kIauCodes) {
        // The comparison covers every field, so a body of kind Mars with another radius or name
        // finds no row.
        if (row.code == code) return body == registered(row.body) ? &row : nullptr;
    }
    return nullptr;
}

// For example, 49910 gives a sphere of radius 3396190 and 49912 the same axis with Mars's
// flattening.
Ellipsoid ellipsoid_of(const IauCode& row) {
    const Body& body = registered(row.body);
    return {body.semi_major_m, row.ellipsoidal ? body.flattening : 0.0};
}

PolarStereographicA polar(const Ellipsoid& ellipsoid, double lat0_deg) {
    return {.ellipsoid = ellipsoid, .lat0_deg = lat0_deg, .lon0_deg = 0.0, .k0 = 1.0,
            .false_easting = 0.0, .false_northing = 0.0};
}

}  // namespace

std::optional<Ellipsoid> iau_ellipsoid(const Body& body, std::uint32_t code) {
    const IauCode* row = find_code(body, code);
    if (!row) return std::nullopt;
    return ellipsoid_of(*row);
}

// False means either a projected code or one that is not this body's; `iau_ellipsoid` tells the
// two apart.
bool iau_geographic(const Body& body, std::uint32_t code) {
    const IauCode* row = find_code(body, code);
    return row && row->map == IauMap::Geographic;
}

std::optional<ProjectionDefinition> iau_projection(const Body& body, std::uint32_t code) {
    const IauCode* row = find_code(body, code);
    if (!row) return std::nullopt;
    const Ellipsoid ellipsoid = ellipsoid_of(*row);
    switch (row->map) {
        // A geographic code has no projection and gives the same empty result as an unknown code,
        // so callers that must distinguish them need `iau_geographic`.
        case IauMap::Geographic:
            return std::nullopt;
        case IauMap::Equirectangular:
            // Rows such as 30110 and 30115 differ only in the central meridian, 0 or 180.
            return ProjectionDefinition::planetocentric_equirectangular({.ellipsoid = ellipsoid,
                                                                         .lat0_deg = 0.0,
                                                                         .lon0_deg = row->lon0_deg,
                                                                         .lat_ts_deg = 0.0,
                                                                         .false_easting = 0.0,
                                                                         .false_northing = 0.0});
        case IauMap::NorthPolar:
            return ProjectionDefinition::planetocentric_polar_stereographic_a(polar(ellipsoid, 90.0));
        case IauMap::SouthPolar:
            return ProjectionDefinition::planetocentric_polar_stereographic_a(polar(ellipsoid, -90.0));
    }
    // No listed map kind gets here, but a kind added to the enum without a case would yield an
    // empty result.
    return std::nullopt;
}

}  // namespace qv::geo::projection
