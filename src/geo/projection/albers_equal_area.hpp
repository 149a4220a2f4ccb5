// Albers equal-area conic (EPSG method 9822). The authalic function q(φ)
// divides by the eccentricity, so a spherical definition (f = 0) gives NaN
// coordinates: there is no spherical special case.
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct AlbersEqualArea {
    Ellipsoid ellipsoid;
    double lat_f_deg = 0.0;
    double lon_f_deg = 0.0;
    double lat1_deg = 0.0;
    double lat2_deg = 0.0;
    double easting_f = 0.0;
    double northing_f = 0.0;

    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

    friend bool operator==(const AlbersEqualArea&, const AlbersEqualArea&) = default;
};

}  // namespace qv::geo::projection
