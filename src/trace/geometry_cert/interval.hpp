// Closed intervals of two doubles whose operations round outward: each bound
// is computed in round-to-nearest and then stepped one double outward, so the
// result contains the exact real result of every pair of operand values.
// An operation that cannot give a finite enclosure refuses instead.
#pragma once

#include "trace/geometry_cert/uncertifiable.hpp"

namespace qv::trace::geometry_cert {

// IEEE 754 nextDown / nextUp: the neighbouring double toward -inf / +inf;
// both zeros step to the smallest subnormal of the step's sign, the infinity
// in the step's direction and NaN stay as they are.
double next_down(double x) noexcept;
double next_up(double x) noexcept;
// The double one bit pattern below a positive x even when x is exact,
// clamped at zero: the lower bound of a rounded square root.
double step_below_positive(double x) noexcept;

struct Iv {
    double lo = 0.0;
    double hi = 0.0;

    static Iv point(double x) noexcept { return {x, x}; }

    // Both bounds compare equal to zero (either sign).
    bool is_zero() const noexcept { return lo == 0.0 && hi == 0.0; }
    bool is_point() const noexcept { return lo == hi; }
    Iv negated() const noexcept { return {-hi, -lo}; }

    static CertResult<Iv> add(Iv a, Iv b);
    static CertResult<Iv> sub(Iv a, Iv b);
    static CertResult<Iv> mul(Iv a, Iv b);
    // Refuses a divisor that touches or contains zero.
    static CertResult<Iv> div(Iv a, Iv b);
};

// [lo, hi] when both bounds are finite, otherwise UnresolvedRoot.
CertResult<Iv> finite_iv(double lo, double hi);
// [next_down(lo), next_up(hi)], finite.
CertResult<Iv> stepped(double lo, double hi);
// The four bound products, each finite, the least stepped down and the
// greatest stepped up (no zero shortcut).
CertResult<Iv> four_products(Iv a, Iv b);
// x widened by w: [next_down(lo - w), next_up(hi + w)], finite.
CertResult<Iv> widen(Iv x, double w);

}  // namespace qv::trace::geometry_cert
