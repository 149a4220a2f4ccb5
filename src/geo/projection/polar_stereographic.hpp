// Polar stereographic, variant A (EPSG method 9810): the natural origin is
// a pole (lat0 = ±90) and k0 scales the whole map. The inverse answers for
// any definition, reading lat0 > 0 as the north pole and anything else as
// the south.
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct PolarStereographicA {
    Ellipsoid ellipsoid;
    double lat0_deg = 90.0;
    double lon0_deg = 0.0;
    double k0 = 1.0;
    double false_easting = 0.0;
    double false_northing = 0.0;

    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

    friend bool operator==(const PolarStereographicA&, const PolarStereographicA&) = default;
};

}  // namespace qv::geo::projection
