// Equidistant cylindrical projection with a latitude of natural origin
// (EPSG method 1028): northings are meridian distances on the ellipsoid,
// eastings are longitude differences on the parallel of true scale, taken
// in [−180, 180] so that the map wraps at the antimeridian (±180 keep their
// side, as in every cylindrical projection of the engine).
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct Equirectangular {
    Ellipsoid ellipsoid;
    double lat0_deg = 0.0;
    double lon0_deg = 0.0;
    double lat_ts_deg = 0.0;
    double false_easting = 0.0;
    double false_northing = 0.0;

    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    // Longitudes come back in [−180, 180].
    ProjResult<LonLat> inverse(double x, double y) const;

    friend bool operator==(const Equirectangular&, const Equirectangular&) = default;
};

}  // namespace qv::geo::projection
