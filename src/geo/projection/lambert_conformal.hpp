// Lambert conformal conic with two standard parallels (EPSG method 9802).
// Equal standard parallels make the cone constant 0/0 and every coordinate
// NaN: there is no one-parallel special case.
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct LambertConformal2Sp {
    Ellipsoid ellipsoid;
    double lat_f_deg = 0.0;
    double lon_f_deg = 0.0;
    double lat1_deg = 0.0;
    double lat2_deg = 0.0;
    double easting_f = 0.0;
    double northing_f = 0.0;

    // The poles are refused (one of them is the cone's apex, the other at
    // infinity).
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    // The apex itself has no longitude and is refused.
    ProjResult<LonLat> inverse(double x, double y) const;

    friend bool operator==(const LambertConformal2Sp&, const LambertConformal2Sp&) = default;
};

}  // namespace qv::geo::projection
