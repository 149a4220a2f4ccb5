/*
 * Builds outward-rounded arithmetic on integer steps of the double bit pattern. Each operation
 * forms its candidate bounds in ordinary arithmetic and passes them through stepped, whose
 * finite_iv check turns overflow and NaN into a refusal. Operands that are exactly zero take a
 * shortcut in the four operations, so an exact zero is not widened.
 */
#include "trace/geometry_cert/interval.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qv::trace::geometry_cert {

namespace {

constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// Neighbouring doubles of one sign have neighbouring bit patterns. The callers must filter out
// zero, NaN and the infinity in the step's direction first: one below the pattern of +0.0 would
// wrap round to a NaN.
double step_bits(double x, bool toward_plus) noexcept {
    auto bits = std::bit_cast<std::uint64_t>(x);
    // A positive x moves away from zero when stepping up, a negative one
    // when stepping down.
    const bool grows = (x > 0.0) == toward_plus;
    bits = grows ? bits + 1 : bits - 1;
    return std::bit_cast<double>(bits);
}

}  // namespace

double next_down(double x) noexcept {
    if (std::isnan(x) || x == -std::numeric_limits<double>::infinity()) return x;
    if (x == 0.0) return -kSmallestSubnormal;
    return step_bits(x, false);
}

double next_up(double x) noexcept {
    if (std::isnan(x) || x == std::numeric_limits<double>::infinity()) return x;
    if (x == 0.0) return kSmallestSubnormal;
    return step_bits(x, true);
}

double step_below_positive(double x) noexcept {
    const double below = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) - 1);
    // For x = +0.0 the subtraction wraps to a NaN pattern, which fails this comparison and gives
    // 0.0.
    return below > 0.0 ? below : 0.0;
}

CertResult<Iv> finite_iv(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return refuse();
    return Iv{lo, hi};
}

CertResult<Iv> stepped(double lo, double hi) { return finite_iv(next_down(lo), next_up(hi)); }

CertResult<Iv> widen(Iv x, double w) { return stepped(x.lo - w, x.hi + w); }

CertResult<Iv> four_products(Iv a, Iv b) {
    const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    for (double v : p)
        if (!std::isfinite(v)) return refuse();
    return stepped(std::min({p[0], p[1], p[2], p[3]}), std::max({p[0], p[1], p[2], p[3]}));
}

CertResult<Iv> Iv::add(Iv a, Iv b) {
    if (a.is_zero() && b.is_zero()) return Iv{0.0, 0.0};
    return stepped(a.lo + b.lo, a.hi + b.hi);
}

CertResult<Iv> Iv::sub(Iv a, Iv b) {
    if (a.is_zero() && b.is_zero()) return Iv{0.0, 0.0};
    return stepped(a.lo - b.hi, a.hi - b.lo);
}

CertResult<Iv> Iv::mul(Iv a, Iv b) {
    if (a.is_zero() || b.is_zero()) return Iv{0.0, 0.0};
    return four_products(a, b);
}

CertResult<Iv> Iv::div(Iv a, Iv b) {
    if (b.lo <= 0.0 && b.hi >= 0.0) return refuse();
    // Dividing [1, 2] by [4, 8] first gives a reciprocal of about [0.125, 0.25], then products
    // from about 0.125 to 0.5. The bounds are thus rounded outward twice.
    auto r = stepped(1.0 / b.hi, 1.0 / b.lo);
    if (!r) return r;
    if (a.is_zero() || r->is_zero()) return Iv{0.0, 0.0};
    return four_products(a, *r);
}

}  // namespace qv::trace::geometry_cert
