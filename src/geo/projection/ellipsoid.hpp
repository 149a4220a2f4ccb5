// An ellipsoid of revolution: semi-major axis and flattening (0 for a
// sphere). Lengths are in the unit of `a`.
#pragma once

#include <cmath>

namespace qv::geo::projection {

struct Ellipsoid {
    double a = 0.0;
    double f = 0.0;

    double eccentricity_squared() const { return f * (2.0 - f); }
    double eccentricity() const { return std::sqrt(eccentricity_squared()); }

    // The principal radii of curvature at geodetic latitude phi (radians):
    // the meridian's M = a (1 - e²) / W³ and the prime vertical's
    // N = a / W, with W = sqrt(1 - e² sin² phi).
    struct PrincipalRadii {
        double meridian;
        double prime_vertical;
    };
    PrincipalRadii principal_radii(double phi) const {
        const double e2 = eccentricity_squared();
        const double s = std::sin(phi);
        const double w = std::sqrt(1.0 - e2 * s * s);
        return {a * (1.0 - e2) / (w * w * w), a / w};
    }

    // Numeric comparison: a NaN field makes two ellipsoids unequal.
    friend bool operator==(const Ellipsoid&, const Ellipsoid&) = default;
};

}  // namespace qv::geo::projection
