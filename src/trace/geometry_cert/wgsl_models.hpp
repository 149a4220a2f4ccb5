// f32 model intervals of the WGSL operations the inverse kernels compute
// with. Each model maps enclosures of an operation's exact operands to an
// interval that contains every f32 result a conforming implementation may
// return, under WGSL's accuracy rules (correctly rounded +, -, ·; 2.5 ulp
// division; 2 ulp inverseSqrt; the absolute and ulp bounds of the
// transcendentals), for implementations that keep subnormals and for ones
// that flush them to zero.
#pragma once

#include <array>
#include <cstdint>

#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

using Iv3 = std::array<Iv, 3>;

// The f32 values that correctly round some real of [lo, hi], one f32 step of
// slack on each side, flushed outward at the subnormal range; an exactly
// representable point stays exact.
CertResult<Iv> wgsl_correct_result(double lo, double hi);

CertResult<Iv> wgsl_add(Iv a, Iv b);
CertResult<Iv> wgsl_sub(Iv a, Iv b);
CertResult<Iv> wgsl_mul(Iv a, Iv b);
// Only for a divisor whose magnitude lies in [2^-126, 2^126].
CertResult<Iv> wgsl_div(Iv a, Iv b);
CertResult<Iv> wgsl_inverse_sqrt(Iv x);
// As 1.0 / inverseSqrt(x).
CertResult<Iv> wgsl_sqrt(Iv x);

CertResult<Iv> wgsl_dot3(const Iv3& a, const Iv3& b);
CertResult<Iv3> wgsl_cross3(const Iv3& a, const Iv3& b);
CertResult<Iv3> wgsl_normalize3(const Iv3& v);
CertResult<Iv> wgsl_mix(Iv x, Iv y, Iv t);

CertResult<Iv> wgsl_acos(Iv x);
// kind: kTrigSine or kTrigCosine; x inside [-π, π].
CertResult<Iv> wgsl_trig(std::uint8_t kind, Iv x);
// The loss kernel's sRGB encode of a linear value (its pow through exp2 and
// log2); an interval straddling the encode's threshold refuses.
CertResult<Iv> wgsl_srgb(Iv x);

// The f32 gap around a bound rounded to f32; 2^-149 at zero; refuses a bound
// whose f32 rounding is subnormal, infinite or NaN.
CertResult<double> model_ulp(double bound);

}  // namespace qv::trace::geometry_cert
