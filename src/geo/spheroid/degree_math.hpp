// Angle arithmetic in degrees for the geodesic solver, written so that
// exact angles stay exact: sin 180° is 0, cos 90° is 0, a longitude
// difference near ±180° keeps its rounding error instead of losing it, and
// an angle too small to matter underflows to zero instead of becoming a
// near-singular case.
#pragma once

#include <numbers>

namespace qv::geo::spheroid {

inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// Reduced to (-180, 180]; -180 becomes 180.
double normalise_degrees(double x);
// Magnitudes below 1/16 snapped to the grid of 1/16 - (1/16 - |x|), so
// that 1e-200 becomes 0 and no direction is almost-but-not-quite a pole.
double round_small_angle(double x);
// NaN for a latitude beyond ±90, else the latitude.
double fix_latitude(double lat);

struct SinCos {
    double sin = 0.0;
    double cos = 0.0;
};

// sin and cos of x degrees, reduced by the nearest quarter turn first so
// that multiples of 90° come out exact. A zero sine keeps the sign of x; the
// cosine is never -0.
SinCos sincos_degrees(double x);
// sin and cos of (x + error) degrees for x in [-180, 180] and a small
// error term: the quarter turn comes off x alone, so the error is not
// rounded away before it is added.
SinCos sincos_degrees(double x, double error);
// atan2(y, x) in degrees, in [-180, 180], exact for the axis directions.
double atan2_degrees(double y, double x);

// u + v as the rounded sum and its exact rounding error.
struct ExactSum {
    double sum = 0.0;
    double error = 0.0;
};
ExactSum exact_sum(double u, double v);

// lon2 - lon1 reduced to [-180, 180] with its rounding error: the result
// is the sum plus the error, exactly. A difference of 0 or ±180 takes its
// sign from the error (or from the raw difference when there is none), so
// that it says which way round the shorter path goes.
ExactSum longitude_difference(double lon1, double lon2);

// Scales (y, x) to unit length in place.
void normalise_pair(double& y, double& x);

}  // namespace qv::geo::spheroid
