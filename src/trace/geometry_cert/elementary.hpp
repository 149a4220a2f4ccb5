// Certified enclosures of elementary functions at double points: π, atan,
// atan2, ln, log2, 2^x, sine and cosine. Each evaluates a series in outward
// interval arithmetic and stops only when a proven bound of the omitted tail
// is no larger than the rounding width the sum has gathered; a series that
// stops making progress refuses.
#pragma once

#include <cstdint>

#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

// The kind byte of the trigonometric enclosures; any other value refuses.
inline constexpr std::uint8_t kTrigSine = 0;
inline constexpr std::uint8_t kTrigCosine = 1;

// π by Machin's formula, 16·atan(1/5) - 4·atan(1/239).
CertResult<Iv> pi_interval();
// atan(x) for |x| <= 0.2.
CertResult<Iv> atan_small_interval(double x);
// atan(x) for 0 <= x <= 2/3 (the double nearest it).
CertResult<Iv> atan_series_interval(double x);
// atan(x) for |x| <= 1.
CertResult<Iv> atan_point_interval(double x);
// atan over an interval inside [-1, 1].
CertResult<Iv> atan_interval(Iv x);
// atan2(y, x) for y and x that both exclude zero and whose magnitudes do not
// overlap (one is everywhere larger than the other).
CertResult<Iv> rigorous_atan2(Iv y, Iv x);
// ln(x) for 1 <= x <= 2.
CertResult<Iv> ln_unit_interval(double x);
// log2(x) for a positive normal x.
CertResult<Iv> log2_point_interval(double x);
// 2^x for a finite x whose power is a normal double.
CertResult<Iv> exp2_point_interval(double x);
// sin(x) or cos(x) for x in [-π, π].
CertResult<Iv> trig_point_interval(std::uint8_t kind, double x);

// atan2(y, x) by the magnitude cases alone: only the divisor the case uses
// must exclude zero (acos needs atan2(y, 0) for y > 0).
CertResult<Iv> atan2_by_magnitudes(Iv y, Iv x);

}  // namespace qv::trace::geometry_cert
