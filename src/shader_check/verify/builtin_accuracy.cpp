#include "shader_check/verify/builtin_accuracy.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace qv::shader_check::verify::domain {

namespace {

constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr std::int64_t kLargestOrdinal = 0x7F7FFFFF;  // the largest finite single's bits
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTrigAbsolute = 0x1p-11;
constexpr double kLogAbsolute = 0x1p-21;
constexpr double kArcAbsolute = 6.81e-5;
constexpr std::uint32_t kArcTangentUnits = 4096;
constexpr std::uint32_t kLogUnits = 3;
// The single nearest π is above it; a range given as ±π may be handed that.
constexpr float kPiAbove = 3.14159274f;

// The bits of a single as a signed position on the number line: both zeros
// at 0, each step one representable value.
std::int64_t ordinal(float x) noexcept {
    const auto u = std::bit_cast<std::uint32_t>(x);
    return (u & 0x80000000u) ? -static_cast<std::int64_t>(u & 0x7FFFFFFFu) : static_cast<std::int64_t>(u);
}

float from_ordinal(std::int64_t k) noexcept {
    if (k >= 0) return std::bit_cast<float>(static_cast<std::uint32_t>(k));
    return std::bit_cast<float>(0x80000000u | static_cast<std::uint32_t>(-k));
}

// A double moved one step outward, since the library computing it is not
// correctly rounded; the error allowances added afterwards dwarf the step.
double below(double v) noexcept { return std::nextafter(v, -kInfD); }
double above(double v) noexcept { return std::nextafter(v, kInfD); }

// Outward-rounded bounds where a bound beyond the finite singles becomes
// the largest finite single with that infinity's flag.
Interval bounds_with_overflow(double lo, double hi) noexcept {
    if (std::isnan(lo) || std::isnan(hi) || !(lo <= hi)) return Interval::full();
    bool pos_inf = false, neg_inf = false;
    if (hi > kLargestFiniteAsDouble) {
        pos_inf = true;
        hi = kLargestFiniteAsDouble;
    }
    if (lo < -kLargestFiniteAsDouble) {
        neg_inf = true;
        lo = -kLargestFiniteAsDouble;
    }
    lo = std::min(lo, kLargestFiniteAsDouble);
    hi = std::max(hi, -kLargestFiniteAsDouble);
    Interval r = Interval::rounded_bounds(lo, hi);
    r.may_pos_inf = r.may_pos_inf || pos_inf;
    r.may_neg_inf = r.may_neg_inf || neg_inf;
    return r;
}

double magnitude(const Interval& a) noexcept {
    return std::max(std::fabs(static_cast<double>(a.lo)), std::fabs(static_cast<double>(a.hi)));
}

// The hull of sin over [a, b], b - a below 2π or not: the ends and every
// crest π/2 + kπ inside.
void sin_hull(double a, double b, double& lo, double& hi) noexcept {
    if (b - a >= 2.0 * kPi) {
        lo = -1.0;
        hi = 1.0;
        return;
    }
    lo = std::min(std::sin(a), std::sin(b));
    hi = std::max(std::sin(a), std::sin(b));
    for (double k = std::ceil((a - kHalfPi) / kPi); k * kPi + kHalfPi <= b; k += 1.0) {
        const double crest = std::sin(k * kPi + kHalfPi);
        lo = std::min(lo, crest);
        hi = std::max(hi, crest);
    }
}

Interval within_trig_range(const Interval& x, bool cosine) noexcept {
    double lo = 0.0, hi = 0.0;
    const double shift = cosine ? kHalfPi : 0.0;
    sin_hull(static_cast<double>(x.lo) + shift, static_cast<double>(x.hi) + shift, lo, hi);
    return bounds_with_overflow(below(lo) - kTrigAbsolute, above(hi) + kTrigAbsolute);
}

bool inside_trig_range(const Interval& x) noexcept { return x.lo >= -kPiAbove && x.hi <= kPiAbove; }

// log / log2's error at one argument p, on the side `lower` asks for: the
// absolute allowance inside [0.5, 2] (where the value passes through zero
// and units mean nothing), three units outside; at the ends of that range
// both, so the bound holds approaching it from either side.
double log_bound_at(double p, bool base_two, bool lower) noexcept {
    const double exact = base_two ? std::log2(p) : std::log(p);
    const double moved = lower ? below(exact) : above(exact);
    const Interval point = Interval::rounded_bounds(moved, moved);
    const Interval units = widen_by_ulps(point, kLogUnits);
    double r = lower ? static_cast<double>(units.lo) : static_cast<double>(units.hi);
    if (p >= 0.5 && p <= 2.0) {
        const double absolute = lower ? moved - kLogAbsolute : moved + kLogAbsolute;
        r = lower ? std::min(r, absolute) : std::max(r, absolute);
    }
    return r;
}

// sqrt(1 - x·x) as a GPU computes it, for |x| <= 1: never below zero since
// the rounded square of such an x is at most 1.
Interval arc_cofactor(const Interval& x) noexcept {
    return Interval::unit().sub(x.square()).max(Interval::zero()).sqrt();
}

Interval hull(const Interval& a, const Interval& b) noexcept { return a.join(b); }

}  // namespace

Interval widen_by_ulps(const Interval& a, std::uint32_t units) noexcept {
    if (a.is_empty()) return a;
    Interval r = a;
    std::int64_t lo = ordinal(a.lo) - units;
    std::int64_t hi = ordinal(a.hi) + units;
    if (lo < -kLargestOrdinal) {
        lo = -kLargestOrdinal;
        r.may_neg_inf = true;
    }
    if (hi > kLargestOrdinal) {
        hi = kLargestOrdinal;
        r.may_pos_inf = true;
    }
    r.lo = from_ordinal(lo);
    r.hi = from_ordinal(hi);
    r = r.flush_subnormals();
    r.may_neg_zero = r.may_neg_zero || r.contains_zero();
    return r;
}

Interval widen_by_absolute(const Interval& a, double error) noexcept {
    if (a.is_empty()) return a;
    Interval r = bounds_with_overflow(static_cast<double>(a.lo) - error, static_cast<double>(a.hi) + error);
    r.may_nan = r.may_nan || a.may_nan;
    r.may_pos_inf = r.may_pos_inf || a.may_pos_inf;
    r.may_neg_inf = r.may_neg_inf || a.may_neg_inf;
    r.may_neg_zero = r.may_neg_zero || a.may_neg_zero;
    return r;
}

Interval accurate_exp(const Interval& x, bool base_two) noexcept {
    if (x.is_empty()) return x;
    const auto f = [&](float v) { return base_two ? std::exp2(static_cast<double>(v)) : std::exp(static_cast<double>(v)); };
    // f(x) less (or plus) 3 + 2|x| units still grows with x, so the ends
    // of the range bound it, each with its own count.
    const auto units_at = [](float v) {
        return static_cast<std::uint32_t>(std::min(3.0 + 2.0 * std::ceil(std::fabs(static_cast<double>(v))), 4.0e9));
    };
    const Interval low = widen_by_ulps(bounds_with_overflow(below(f(x.lo)), below(f(x.lo))), units_at(x.lo));
    const Interval high = widen_by_ulps(bounds_with_overflow(above(f(x.hi)), above(f(x.hi))), units_at(x.hi));
    Interval r = low.join(high);
    // exp is never negative: what the units push below zero is a flushed
    // result of either sign.
    if (r.lo < 0.0f) {
        r.lo = 0.0f;
        r.may_neg_zero = true;
    }
    r.may_neg_inf = false;
    return r;
}

Interval accurate_log(const Interval& x, bool base_two) noexcept {
    if (x.is_empty() || !(x.lo > 0.0f)) return Interval::full();
    const double lo = x.lo, hi = x.hi;
    double least = log_bound_at(lo, base_two, true);
    for (const double p : {std::max(lo, 0.5), std::max(lo, 2.0)})
        if (p <= hi) least = std::min(least, log_bound_at(p, base_two, true));
    double greatest = log_bound_at(hi, base_two, false);
    for (const double p : {std::min(hi, 2.0), std::min(hi, 0.5)})
        if (p >= lo) greatest = std::max(greatest, log_bound_at(p, base_two, false));
    Interval r = bounds_with_overflow(least, greatest);
    if (x.lo < kSmallestNormal) r.may_neg_inf = true;
    return r;
}

Interval accurate_asin(const Interval& x) noexcept {
    if (x.is_empty() || x.lo < -1.0f || x.hi > 1.0f) return Interval::full();
    const Interval absolute = bounds_with_overflow(below(std::asin(static_cast<double>(x.lo))) - kArcAbsolute,
                                                   above(std::asin(static_cast<double>(x.hi))) + kArcAbsolute);
    // The cofactor of each end on its own: taken over the whole range it
    // would lose its tie to x. The bound of atan2(x, s(x)) moves with x, so
    // the ends give it.
    const Interval s_lo = arc_cofactor(Interval::point(x.lo));
    const Interval s_hi = arc_cofactor(Interval::point(x.hi));
    if (s_lo.is_empty() || s_lo.has_non_finite_flag() || s_hi.is_empty() || s_hi.has_non_finite_flag())
        return Interval::full();
    const double lo = std::atan2(static_cast<double>(x.lo), static_cast<double>(x.lo >= 0.0f ? s_lo.hi : s_lo.lo));
    const double hi = std::atan2(static_cast<double>(x.hi), static_cast<double>(x.hi >= 0.0f ? s_hi.lo : s_hi.hi));
    const Interval inherited = widen_by_ulps(Interval::rounded_bounds(below(lo), above(hi)), kArcTangentUnits);
    return hull(absolute, inherited);
}

Interval accurate_acos(const Interval& x) noexcept {
    if (x.is_empty() || x.lo < -1.0f || x.hi > 1.0f) return Interval::full();
    const Interval absolute = bounds_with_overflow(below(std::acos(static_cast<double>(x.hi))) - kArcAbsolute,
                                                   above(std::acos(static_cast<double>(x.lo))) + kArcAbsolute);
    const Interval s_lo = arc_cofactor(Interval::point(x.lo));
    const Interval s_hi = arc_cofactor(Interval::point(x.hi));
    if (s_lo.is_empty() || s_lo.has_non_finite_flag() || s_hi.is_empty() || s_hi.has_non_finite_flag())
        return Interval::full();
    // atan2(s, x) with s >= 0: the angle of (x, s) in the upper half-plane,
    // decreasing in x; for x of one sign, monotone in s.
    const double lo = std::atan2(static_cast<double>(x.hi > 0.0f ? s_hi.lo : s_hi.hi), static_cast<double>(x.hi));
    const double hi = std::atan2(static_cast<double>(x.lo > 0.0f ? s_lo.hi : s_lo.lo), static_cast<double>(x.lo));
    const Interval inherited = widen_by_ulps(Interval::rounded_bounds(below(lo), above(hi)), kArcTangentUnits);
    return hull(absolute, inherited);
}

Interval accurate_atan(const Interval& x) noexcept {
    if (x.is_empty()) return x;
    return widen_by_ulps(Interval::rounded_bounds(below(std::atan(static_cast<double>(x.lo))),
                                                  above(std::atan(static_cast<double>(x.hi)))),
                         kArcTangentUnits);
}

Interval accurate_atan2(const Interval& y, const Interval& x) noexcept {
    Interval r = widen_by_ulps(Interval{-kPiAbove, kPiAbove, false, false, false, true}, kArcTangentUnits);
    const bool y_zero = y.flush_subnormals().contains_zero() || y.may_neg_zero;
    const bool x_zero = x.flush_subnormals().contains_zero() || x.may_neg_zero;
    r.may_nan = y.has_non_finite_flag() || x.has_non_finite_flag() || (y_zero && x_zero);
    return r;
}

Interval accurate_sin_cos(const Interval& x) noexcept {
    if (x.is_empty()) return x;
    if (!inside_trig_range(x)) return Interval::full();
    return bounds_with_overflow(-1.0 - kTrigAbsolute, 1.0 + kTrigAbsolute);
}

Interval accurate_tan(const Interval& x) noexcept {
    if (x.is_empty()) return x;
    if (!inside_trig_range(x)) return Interval::full();
    return within_trig_range(x, false).div(within_trig_range(x, true));
}

Interval accurate_pow(const Interval& base_in, const Interval& exponent) noexcept {
    const Interval base = base_in.flush_subnormals();
    if (base.is_empty() || exponent.is_empty() || base.lo < 0.0f) return Interval::full();
    const bool reaches_zero = base.lo < kSmallestNormal;
    // pow(0, y) is exp2(y · -inf): zero for y > 0, undefined otherwise.
    if (reaches_zero && exponent.lo <= 0.0f) return Interval::full();
    Interval r = Interval::empty();
    // The positive bases as given, subnormals unflushed: a device that keeps
    // them takes their logarithm.
    if (base_in.hi > 0.0f) {
        Interval positive{std::max(base_in.lo, std::numeric_limits<float>::denorm_min()), base_in.hi, false, false,
                          false, false};
        Interval logarithm = accurate_log(positive, true);
        // The flushed ones give log2(0) = -inf and a power of zero, joined below.
        logarithm.may_neg_inf = false;
        const Interval power = logarithm.mul(exponent);
        if (power.has_non_finite_flag()) return Interval::full();
        r = accurate_exp(power, true);
    }
    if (reaches_zero) r = r.join(Interval::zero());
    return r;
}

Interval accurate_scale(const Interval& x_in, double constant) noexcept {
    const Interval x = x_in.is_empty() ? x_in : x_in.flush_subnormals();
    if (x.has_non_finite_flag()) return Interval::full();
    if (x.is_empty()) return x;
    const float nearest = static_cast<float>(constant);
    const float toward = static_cast<double>(nearest) < constant ? std::numeric_limits<float>::infinity()
                                                                 : -std::numeric_limits<float>::infinity();
    const float other = std::nextafter(nearest, toward);
    std::array<double, 4> candidates{};
    std::size_t n = 0;
    for (const float c : {nearest, other})
        for (const float v : {x.lo, x.hi}) candidates[n++] = static_cast<double>(v) * c;
    return from_candidates(candidates, false);
}

Interval accurate_mix(const Interval& x_in, const Interval& y_in, const Interval& t_in) noexcept {
    const Interval exact = x_in.mix(y_in, t_in);
    if (exact.is_empty() || exact.has_non_finite_flag()) return exact;
    const Interval x = x_in.flush_subnormals(), y = y_in.flush_subnormals(), t = t_in.flush_subnormals();
    const double mx = magnitude(x), my = magnitude(y), mt = magnitude(t);
    const double m1t = std::max(std::fabs(1.0 - t.lo), std::fabs(1.0 - t.hi));
    // Each rounding may go to either neighbour: one unit, 2^-23 of the
    // operand's size, per operation, on the sizes each form handles:
    // x·(1 - t) + y·t rounds 1 - t, both products and the sum; x + t·(y - x)
    // rounds the difference, the product and the sum.
    const double first = 3.0 * mx * m1t + 2.0 * my * mt;
    const double second = 2.0 * mt * (mx + my) + mx;
    const double slack = 0x1p-22 * std::max(first, second) + 0x1p-124;
    return widen_by_absolute(exact, slack);
}

Interval accurate_smoothstep_range() noexcept {
    Interval r{0.0f, 1.0f, false, false, false, true};
    for (int i = 0; i < 4; ++i) r.hi = step_up(r.hi);
    return r;
}

}  // namespace qv::shader_check::verify::domain
