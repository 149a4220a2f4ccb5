/*
 * Maps an EPSG code to a finished projection definition. The two UTM ranges are computed from the
 * zone number, and the remaining codes are single cases with their parameters written out. Nothing
 * is stored between calls; each call builds a new definition.
 */
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::projection {

namespace {

// The two ellipsoids share the semi-major axis and differ only in flattening, from about the ninth
// significant digit on.
constexpr Ellipsoid kWgs84{kWgs84SemiMajor, kWgs84Flattening};
constexpr Ellipsoid kGrs80{kWgs84SemiMajor, kGrs80Flattening};

// `zone` runs from 1 to 60, which the caller's range tests ensure. The central meridian is 6 ·
// zone − 183: zone 1 gives −177, zone 31 gives 3 and zone 60 gives 177. The factor 6.0 makes this
// a double calculation; in unsigned integers zones up to 30 would wrap instead of going negative.
// The southern false northing keeps northings positive below the equator.
ProjectionDefinition utm(std::uint32_t zone, bool south) {
    return ProjectionDefinition::transverse_mercator({.ellipsoid = kWgs84,
                                                      .lat0_deg = 0.0,
                                                      .lon0_deg = 6.0 * zone - 183.0,
                                                      .k0 = 0.9996,
                                                      .false_easting = 500000.0,
                                                      .false_northing = south ? 10000000.0 : 0.0});
}

// Only the sign of `lat0_deg` separates north from south. Both share the same offsets, so a
// coordinate pair alone does not tell the pole.
PolarStereographicA ups(double lat0_deg) {
    return {.ellipsoid = kWgs84,
            .lat0_deg = lat0_deg,
            .lon0_deg = 0.0,
            .k0 = 0.994,
            .false_easting = 2000000.0,
            .false_northing = 2000000.0};
}

}  // namespace

std::optional<ProjectionDefinition> epsg_projection_definition(std::uint32_t code) {
    // The last two digits are the zone: 32633 is zone 33 north, central meridian 15. Codes 32600
    // and 32661 lie just outside and end in the default case.
    if (code >= 32601 && code <= 32660) return utm(code - 32600, false);
    if (code >= 32701 && code <= 32760) return utm(code - 32700, true);
    switch (code) {
        case 2154:  // RGF93 v1 / Lambert-93
            return ProjectionDefinition::lambert_conformal_2sp({.ellipsoid = kGrs80,
                                                                .lat_f_deg = 46.5,
                                                                .lon_f_deg = 3.0,
                                                                .lat1_deg = 49.0,
                                                                .lat2_deg = 44.0,
                                                                .easting_f = 700000.0,
                                                                .northing_f = 6600000.0});
        case 3395:  // WGS 84 / World Mercator
            return ProjectionDefinition::mercator_a(
                {.ellipsoid = kWgs84, .lon0_deg = 0.0, .k0 = 1.0, .false_easting = 0.0, .false_northing = 0.0});
        case 3857:  // WGS 84 / Pseudo-Mercator
            return ProjectionDefinition::web_mercator();
        case 5041:  // WGS 84 / UPS North (E,N)
            return ProjectionDefinition::polar_stereographic_a(ups(90.0));
        case 5042:  // WGS 84 / UPS South (E,N)
            return ProjectionDefinition::polar_stereographic_a(ups(-90.0));
        case 5070:  // NAD83 / Conus Albers
            return ProjectionDefinition::albers_equal_area({.ellipsoid = kGrs80,
                                                            .lat_f_deg = 23.0,
                                                            .lon_f_deg = -96.0,
                                                            .lat1_deg = 29.5,
                                                            .lat2_deg = 45.5,
                                                            .easting_f = 0.0,
                                                            .northing_f = 0.0});
        default:
            return std::nullopt;
    }
}

}  // namespace qv::geo::projection
