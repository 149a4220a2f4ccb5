// An ellipsoid of revolution: semi-major axis and flattening (0 for a
// sphere). Lengths are in the unit of `a`.
#pragma once

#include <cmath>

namespace qv::geo {

struct Ellipsoid {
    double a = 0.0;
    double f = 0.0;

    double eccentricity_squared() const { return f * (2.0 - f); }
    double eccentricity() const { return std::sqrt(eccentricity_squared()); }

    // Numeric comparison: a NaN field makes two ellipsoids unequal.
    friend bool operator==(const Ellipsoid&, const Ellipsoid&) = default;
};

}  // namespace qv::geo
