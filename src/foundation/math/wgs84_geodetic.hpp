// WGS 84 geodetic coordinates (longitude and latitude of the ellipsoid
// normal, in degrees, and the height along it) to Earth-centred, Earth-fixed
// metres. Here rather than with the projections because readers of
// geographic data below them (tileset bounding regions) need the same
// conversion, rounded the same way.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

// A latitude outside ±90° or a non-finite coordinate is refused with
// "geodetic input out of range: lon=L, lat=P, h=H", each number in its
// shortest round-trip form.
Result<DVec3, std::string> wgs84_geodetic_to_ecef(double lon_deg, double lat_deg, double height);

}  // namespace qv::foundation::math
