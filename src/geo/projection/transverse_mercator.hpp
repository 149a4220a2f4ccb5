// Transverse Mercator (EPSG method 9807) through Krüger's series in the
// third flattening, carried to order n⁸: accurate to nanometres within a
// few thousand kilometres of the central meridian. The UTM zones and every
// other transverse Mercator of the engine go through this one code.
#pragma once

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo {

struct TransverseMercator {
    Ellipsoid ellipsoid;
    double lat0_deg = 0.0;
    double lon0_deg = 0.0;
    double k0 = 1.0;
    double false_easting = 0.0;
    double false_northing = 0.0;

    // Longitude differences are taken as given, never reduced to ±180°.
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    // Never reports non-convergence: the latitude's Newton solve keeps its
    // last value after eight steps.
    ProjResult<LonLat> inverse(double x, double y) const;

    // The dimensionless northing ξ0 of the natural origin (latitude lat0 on
    // the central meridian), which both directions subtract.
    static double xi_of_meridian(double flattening, double lon0_deg, double lat0_deg);

    friend bool operator==(const TransverseMercator&, const TransverseMercator&) = default;
};

}  // namespace qv::geo
