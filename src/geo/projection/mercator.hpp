// Mercator on the ellipsoid, variant A (EPSG method 9804): a scale factor
// on the equator, no latitude of true scale.
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct MercatorA {
    Ellipsoid ellipsoid;
    double lon0_deg = 0.0;
    double k0 = 1.0;
    double false_easting = 0.0;
    double false_northing = 0.0;

    // The poles lie at infinite northing and are refused.
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    ProjResult<LonLat> inverse(double x, double y) const;

    friend bool operator==(const MercatorA&, const MercatorA&) = default;
};

}  // namespace qv::geo::projection
