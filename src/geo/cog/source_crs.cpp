/*
 * Picks a projection once, from the EPSG code, and converts points through it in both directions.
 * A missing projection means the coordinates already are longitude and latitude, so both
 * conversions then hand their input back.
 */
#include "geo/cog/source_crs.hpp"

#include <cmath>
#include <limits>

#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::cog {

namespace {

constexpr double kNoCoordinate = std::numeric_limits<double>::quiet_NaN();

// Zone z is 32600 + z in the north and 32700 + z in the south, z from 1 to 60, so 32633 is zone 33
// north.
bool is_utm(std::uint32_t code) { return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760); }

}  // namespace

qv::Result<SourceCrs, std::string> SourceCrs::from_epsg(std::uint32_t code) {
    if (code == 4326) return SourceCrs(code, std::nullopt);
    if (code == 3857 || is_utm(code)) return SourceCrs(code, projection::epsg_projection_definition(code));
    return qv::unexpected("EPSG:" + std::to_string(code) +
                          " is not a supported coordinate system (EPSG:4326, EPSG:3857 and the WGS 84 UTM zones are)");
}

std::pair<double, double> SourceCrs::to_lonlat(double x, double y) const {
    if (!projection_) return {x, y};
    const auto lonlat = projection_->inverse(x, y);
    // A failed projection shows only as a NaN pair, so callers must test the result for
    // finiteness.
    if (!lonlat) return {kNoCoordinate, kNoCoordinate};
    return {lonlat->lon, lonlat->lat};
}

std::pair<double, double> SourceCrs::from_lonlat(double lon, double lat) const {
    if (!projection_) return {lon, lat};
    const auto xy = projection_->forward(lon, lat);
    if (!xy) return {kNoCoordinate, kNoCoordinate};
    return {xy->x, xy->y};
}

}  // namespace qv::geo::cog
