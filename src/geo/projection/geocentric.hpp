// Geographic coordinates to body-fixed Cartesian coordinates and back: the
// origin at the body's centre, z along the rotation axis, x towards
// longitude 0 on the equator, y towards 90° east. Planetocentric on any
// ellipsoid (latitude measured at the centre, height along the radius), and
// geodetic on WGS 84 (latitude of the normal, height along it).
#pragma once

#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct BodyFixedXYZ {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct LonLatHeight {
    double lon = 0.0;
    double lat = 0.0;
    double height = 0.0;
};

// The centre itself has no direction and is refused, as is any non-finite
// coordinate.
ProjResult<LonLatHeight> ecef_to_planetocentric(double a, double f, double x, double y, double z);
ProjResult<BodyFixedXYZ> planetocentric_to_ecef(double a, double f, double lon_deg, double lat_deg, double height);

// On the axis the longitude is 0 and the latitude ±90; the centre lies
// below the north pole.
ProjResult<LonLatHeight> wgs84_ecef_to_geodetic(double x, double y, double z);
ProjResult<BodyFixedXYZ> wgs84_geodetic_to_ecef(double lon_deg, double lat_deg, double height);

}  // namespace qv::geo::projection
