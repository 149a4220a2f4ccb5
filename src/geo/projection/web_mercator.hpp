// Web Mercator (EPSG method 1024): the spherical Mercator formulas on a
// sphere of the WGS 84 semi-major axis, applied to WGS 84 coordinates. The
// map is square at ±85.05112878°, beyond which it refuses latitudes. The
// longitude is reduced to [−180°, 180°] first, so x repeats with each turn
// (lon 360° is x = 0) and the inverse returns longitudes in that range.
#pragma once

#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct WebMercator {
    static constexpr double kRadius = 6378137.0;
    static constexpr double kMaxLatitudeDeg = 85.05112878;

    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

    // The two axes apart, as forward and inverse compute them: x depends on
    // the longitude alone and y on the latitude alone (and back), so a row
    // of points of one y needs its y only once. Unchecked: forward refuses
    // latitudes past kMaxLatitudeDeg and inverse non-finite input.
    static double forward_x(double lon_deg) noexcept;
    static double forward_y(double lat_deg) noexcept;
    static double inverse_lon(double x) noexcept;
    static double inverse_lat(double y) noexcept;

    friend bool operator==(const WebMercator&, const WebMercator&) = default;
};

}  // namespace qv::geo::projection
