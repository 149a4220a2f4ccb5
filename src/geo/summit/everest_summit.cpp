#include "geo/summit/everest_summit.hpp"

#include "geo/projection/geocentric.hpp"

namespace qv::geo::summit {

Result<foundation::math::DVec3> everest_summit_ecef(double undulation_m) {
    const double height = kSummitOrthometricHeightM + undulation_m;
    auto point = projection::wgs84_geodetic_to_ecef(kSummitLongitudeDeg, kSummitLatitudeDeg, height);
    if (!point) return unexpected(Error::render("Everest ECEF conversion failed: " + point.error().display()));
    return foundation::math::DVec3{point->x, point->y, point->z};
}

}  // namespace qv::geo::summit
