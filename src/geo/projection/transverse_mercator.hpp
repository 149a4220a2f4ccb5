// Transverse Mercator (EPSG method 9807) through Krüger's series in the
// third flattening, carried to order n⁸: accurate to nanometres within a
// few thousand kilometres of the central meridian. The UTM zones and every
// other transverse Mercator of the engine go through this one code.
//
// Far from the central meridian the series' terms grow as e^(2j·η') and the
// truncation stops being small: on the equator it is 0.7 mm at 67° of
// longitude, 0.2 m at 75° and kilometres at 82°. Points whose conformal
// transverse easting η' exceeds kMaxEtaPrime (about 67.17° of longitude on
// the equator, farther towards the poles) are refused, in both directions,
// rather than answered with a wrong coordinate. On a sphere (f = 0) the
// series have no terms and the closed forms hold everywhere.
#pragma once

#include <array>

#include "geo/projection/ellipsoid.hpp"
#include "geo/projection/coordinates.hpp"
#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

struct TransverseMercator {
    static constexpr double kMaxEtaPrime = 1.6;

    Ellipsoid ellipsoid;
    double lat0_deg = 0.0;
    double lon0_deg = 0.0;
    double k0 = 1.0;
    double false_easting = 0.0;
    double false_northing = 0.0;

    // What both directions derive from the parameters alone: computed once,
    // they serve any number of points with the same values.
    struct Constants {
        double e2 = 0.0;
        double e = 0.0;
        double n = 0.0;
        double scale = 0.0;      // k0 times the rectifying radius
        double origin_xi = 0.0;  // ξ0 of the natural origin
        std::array<double, 8> alpha{};  // the forward series
        std::array<double, 8> beta{};   // the reverse series
    };
    Constants constants() const;

    // The longitude difference is reduced to [−180°, 180°] first, and the
    // inverse's longitude is returned in that range.
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg) const;
    // Never reports non-convergence: the latitude's Newton solve keeps its
    // last value after eight steps.
    ProjResult<LonLat> inverse(double x, double y) const;
    // The same with the constants of this projection computed beforehand.
    ProjResult<ProjectedXY> forward(double lon_deg, double lat_deg, const Constants& c) const;
    ProjResult<LonLat> inverse(double x, double y, const Constants& c) const;

    // The dimensionless northing ξ0 of the natural origin (latitude lat0 on
    // the central meridian), which both directions subtract.
    static double xi_of_meridian(double flattening, double lon0_deg, double lat0_deg);

    friend bool operator==(const TransverseMercator&, const TransverseMercator&) = default;
};

}  // namespace qv::geo::projection
