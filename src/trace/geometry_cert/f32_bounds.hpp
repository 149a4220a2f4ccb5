// Bounds between doubles and the f32 values the GPU kernels compute with:
// distances between intervals, the f32 gap around a value, and an f32 centre
// with a radius that encloses an interval.
#pragma once

#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

// x rounded to the nearest f32 (ties to even); magnitudes that round past the
// largest f32 give the infinity of their sign, NaN stays NaN. Defined for
// every double, unlike a plain conversion.
float round_to_f32(double x) noexcept;
// The neighbouring f32 toward -inf / +inf by one step of the bit pattern
// (zero steps to the smallest subnormal of the step's sign).
float f32_step_down(float x) noexcept;
float f32_step_up(float x) noexcept;
// Zero or a normal f32.
bool f32_zero_or_normal(float x) noexcept;

// An upper bound of |s - t| over s in x and t in y, stepped one double up.
CertResult<double> outward_interval_difference(Iv x, Iv y);

// The larger of the gaps to the two f32 neighbours of a normal f32; 2^-149
// at zero. Refuses a subnormal, infinite or NaN value, and the largest
// finite magnitudes, whose outer neighbour is infinite.
CertResult<double> f32_ulp(float a);

// The f32 neighbours of x rounded to f32, [f32 below, f32 above]
// ([-2^-149, 2^-149] for zero): every value an implementation one step off
// may hold. UnresolvedRoot when x rounds to a subnormal or non-finite f32.
CertResult<Iv> f32_rounding_cell(double x);
// The f32 results of a * b + c computed as a rounded multiply followed by a
// rounded add, each allowed one step of slack (the hull of the cells of the
// three candidate sums). Camera for a subnormal or non-finite intermediate.
CertResult<Iv> f32_separate_mad_cell(float a, float b, float c);

struct F32Projection {
    float centre = 0.0f;
    double radius = 0.0;
};
// The f32 nearest the midpoint of [lo, hi] and a radius bounding the distance
// of every point of the interval from it. Density when the midpoint or its
// f32 rounding is not finite; UnresolvedRoot for a reversed interval.
CertResult<F32Projection> project_f32(double lo, double hi);

}  // namespace qv::trace::geometry_cert
