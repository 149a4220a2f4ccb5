// The results a GPU may return for the transcendental built-ins, which WGSL
// does not require to be correctly rounded: each rule bounds the exact
// function over a lane's finite range and then widens that bound by the
// error the language allows the built-in (units in the last place of the
// result, an absolute error, or the error of the expression the built-in is
// defined by). A rule that has no allowance for part of its range gives the
// full interval there.
#pragma once

#include <cstdint>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {

// Each bound moved `units` single-precision steps outward, zero bounds too
// (the error of a zero result is a subnormal). A bound pushed past the
// largest finite single stays there and sets that infinity's flag.
Interval widen_by_ulps(const Interval& a, std::uint32_t units) noexcept;
// Each bound moved `error` outward, rounded outward.
Interval widen_by_absolute(const Interval& a, double error) noexcept;

// The rules below take a lane without NaN or infinity flags.

// exp / exp2: 3 + 2·|x| units.
Interval accurate_exp(const Interval& x, bool base_two) noexcept;
// log / log2 of a positive range: 2^-21 absolute on [0.5, 2], 3 units
// elsewhere; a subnormal argument may be flushed, giving -inf.
Interval accurate_log(const Interval& x, bool base_two) noexcept;
// asin / acos on [-1, 1]: the worse of 6.81e-5 absolute and the error of
// atan2(x, sqrt(1 - x·x)) / atan2(sqrt(1 - x·x), x).
Interval accurate_asin(const Interval& x) noexcept;
Interval accurate_acos(const Interval& x) noexcept;
// atan: 4096 units.
Interval accurate_atan(const Interval& x) noexcept;
// atan2: any angle, 4096 units beyond ±π; both arguments reaching zero is
// undefined, so NaN.
Interval accurate_atan2(const Interval& y, const Interval& x) noexcept;
// sin / cos: 2^-11 absolute on [-π, π]; no bound outside it.
Interval accurate_sin_cos(const Interval& x) noexcept;
// tan as sin(x) / cos(x) with their errors and the quotient's.
Interval accurate_tan(const Interval& x) noexcept;
// pow as exp2(y · log2(x)) with each step's error.
Interval accurate_pow(const Interval& base, const Interval& exponent) noexcept;
// x · c for the degrees / radians constant: either single next to the real
// constant, each product rounded to either neighbour.
Interval accurate_scale(const Interval& x, double constant) noexcept;
// The exact mix corners widened by the rounding of x·(1 - t) + y·t, or of
// x + t·(y - x) as a device may compute it, and flushed intermediates.
Interval accurate_mix(const Interval& x, const Interval& y, const Interval& t) noexcept;
// smoothstep's t·t·(3 - 2t) on t in [0, 1]: from 0 to a few units above 1.
Interval accurate_smoothstep_range() noexcept;

}  // namespace qv::shader_check::verify::domain
