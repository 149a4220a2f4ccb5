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

// τ' = tan χ of the conformal latitude χ, from τ = tan φ, in the form that
// keeps its relative accuracy near the equator (and τ' = sinh ψ of the
// isometric latitude ψ).
double conformal_tau(double tau, double e);
// τ = tan φ with conformal_tau(τ, e) = τ', by Newton's method from
// τ'/(1 − e²); it never reports non-convergence (the last value is kept
// after eight steps). Exact on a sphere, and accurate to a few ULP near the
// equator, where 2·atan(t) forms lose every digit.
double tau_from_conformal_tau(double tau_p, double e);

}  // namespace qv::geo::projection
