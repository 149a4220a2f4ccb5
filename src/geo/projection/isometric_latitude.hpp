// The isometric parameter t of the conformal projections (polar
// stereographic, Mercator, Lambert conformal) and its inversion back to a
// geodetic latitude, which has no closed form on an ellipsoid.
#pragma once

#include "geo/projection/proj_error.hpp"

namespace qv::geo::projection {

// t(φ) = tan(π/4 − φ/2) / ((1 − e·sin φ)/(1 + e·sin φ))^(e/2), φ in radians.
double isometric_t(double phi, double e);

// The latitude φ (radians) with isometric_t(φ, e) = t, by fixed-point
// iteration from the spherical value; a Convergence error when 25 rounds do
// not settle it (a NaN t never does).
ProjResult<double> latitude_from_isometric_t(double t, double e);

}  // namespace qv::geo::projection
