/*
 * Evaluates interval arithmetic for float lanes. A typical rule flushes its operands, returns
 * full() on a flag or a bound it cannot handle, forms candidate bounds in double and hands them to
 * rounded_bounds(), which rounds outward and flushes again. Division and the square roots then
 * pass through expand_ulps() for extra slack. Corner-based rules share from_candidates(), and
 * dot() and sum_of_squares() build on add(). The rules keep no state between calls, apart from two
 * narrowing amounts that exist in a test build.
 */
#include "shader_check/verify/domain.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace qv::shader_check::verify::domain {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

bool is_positive_subnormal(float x) noexcept { return x > 0.0f && x < kSmallestNormal; }
bool is_negative_subnormal(float x) noexcept { return x < 0.0f && x > -kSmallestNormal; }

// Both operands flushed; the flush of each sets its `may_neg_zero` only.
Interval flushed(const Interval& a) noexcept { return a.flush_subnormals(); }

// A NaN bound fails both comparisons and so counts as in range. Callers therefore also test the
// order of the bounds or look for NaN themselves.
bool out_of_range(double lower, double upper) noexcept {
    return upper > kLargestFiniteAsDouble || lower < -kLargestFiniteAsDouble;
}

// A range built from bounds known to be single-precision values already.
Interval exact_range(float lo, float hi) noexcept {
    Interval r;
    r.lo = lo;
    r.hi = hi;
    r.may_neg_zero = r.contains_zero();
    return r;
}

// Both bounds must lie on the same side of zero with magnitudes from 2^-126 to 2^126. At the upper
// limit the reciprocal is 2^-126, which is still a normal value.
bool safe_divisor(const Interval& b) noexcept {
    return (b.lo >= kSmallestNormal && b.hi <= kLargestSafeDivisor) ||
           (b.lo >= -kLargestSafeDivisor && b.hi <= -kSmallestNormal);
}

// Whether a non-empty interval reaches into the band of nonzero subnormals.
bool reaches_subnormal_band(const Interval& a) noexcept {
    // Zero alone does not count: [0, 0] gives false, while [0, 1] gives true because it holds the
    // positive subnormals. The two halves test the positive and the negative band.
    return (a.lo < kSmallestNormal && a.hi > 0.0f) || (a.lo < 0.0f && a.hi > -kSmallestNormal);
}

// One body serves max and min, since both are monotonic in their operands: the lower bound comes
// from the two lower bounds and the upper from the two upper ones. For max, [1, 4] and [2, 3] give
// [2, 4].
template <bool Greater>
Interval extremum(const Interval& a_in, const Interval& b_in) noexcept {
    const bool both_in_band = !a_in.is_empty() && !b_in.is_empty() && reaches_subnormal_band(a_in) &&
                              reaches_subnormal_band(b_in);
    const Interval a = flushed(a_in);
    const Interval b = flushed(b_in);
    if (a.has_non_finite_flag() || b.has_non_finite_flag()) return Interval::full();
    if (!a.is_empty() && !b.is_empty()) {
        const Interval r = Greater ? Interval::rounded_bounds(std::max(a.lo, b.lo), std::max(a.hi, b.hi))
                                   : Interval::rounded_bounds(std::min(a.lo, b.lo), std::min(a.hi, b.hi));
        // With both operands among the subnormals, a GPU may compare the
        // flushed or the unflushed values: either operand may come out.
        return both_in_band ? r.join(a).join(b) : r;
    }
    // Non-finite flags were ruled out above, so an empty operand can carry nothing but the
    // negative-zero flag.
    if (a.is_empty() && b.is_empty()) {
        Interval r = Interval::empty();
        r.may_neg_zero = a.may_neg_zero || b.may_neg_zero;
        return r;
    }
    // With one empty operand the result is the other operand's flushed range, and a negative-zero
    // flag from either side is kept.
    const Interval& only = a.is_empty() ? b : a;
    Interval r = exact_range(only.lo, only.hi);
    r.may_neg_zero = r.may_neg_zero || a.may_neg_zero || b.may_neg_zero;
    return r;
}

}  // namespace

#ifdef QUARVEX_NARROWABLE_DOMAIN_FOR_TEST
// Only in the test binary that shows the domain's sampled self-check
// catching an unsound rule: how far the sum and product rules pull both of
// their bounds in. Only results wider than a hundred times that are
// narrowed, so that the short sums inside other rules (a dot product's)
// stay sound and the misses name the rule that is wrong.
double test_add_narrowing = 0.0;
double test_mul_narrowing = 0.0;

// With `by` at 0.01, [0, 2] is wider than 1 and becomes [0.01, 1.99], while [0, 0.5] stays as it
// is. The default of 0.0 turns the narrowing off.
Interval narrowed_for_test(Interval r, double by) {
    if (by > 0.0 && !r.is_empty() && static_cast<double>(r.hi) - r.lo > 100.0 * by) {
        r.lo = static_cast<float>(r.lo + by);
        r.hi = static_cast<float>(r.hi - by);
    }
    return r;
}
#endif

float step_down(float x) noexcept {
    // Zero needs its own case: subtracting one from the pattern of +0.0 would wrap around to a NaN
    // pattern.
    if (x == 0.0f) return std::bit_cast<float>(0x80000001u);
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // Patterns grow with magnitude on both sides of zero, so moving down means a smaller pattern
    // for a positive value and a larger one for a negative value. 1.0 goes from 0x3F800000 to
    // 0x3F7FFFFF, and -1.0 from 0xBF800000 to 0xBF800001.
    return std::bit_cast<float>(x > 0.0f ? bits - 1u : bits + 1u);
}

float step_up(float x) noexcept {
    if (x == 0.0f) return std::bit_cast<float>(0x00000001u);
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The largest finite value, 0x7F7FFFFF, steps to 0x7F800000, which is infinity. One more step
    // would give a NaN, so callers must stop at infinity.
    return std::bit_cast<float>(x > 0.0f ? bits + 1u : bits - 1u);
}

Result<Interval, InternalError> Interval::make(float lo, float hi) {
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi))
        return unexpected(InternalError{"assertion failed: lo.is_finite() && hi.is_finite() && lo <= hi"});
    return exact_range(lo, hi);
}

Interval Interval::full() noexcept {
    return Interval{-kLargestFinite, kLargestFinite, true, true, true, true};
}

Interval Interval::zero() noexcept { return Interval{0.0f, 0.0f, false, false, false, true}; }

Interval Interval::unit() noexcept { return Interval{1.0f, 1.0f, false, false, false, false}; }

// NaN and the infinities leave the range empty and set a flag, so is_empty() alone does not mean
// "no value": rules have to look at the flags too. A subnormal x is stored unflushed.
Interval Interval::point(float x) noexcept {
    Interval r;
    if (std::isnan(x)) {
        r.may_nan = true;
    } else if (x == kInf) {
        r.may_pos_inf = true;
    } else if (x == -kInf) {
        r.may_neg_inf = true;
    } else {
        r.lo = x;
        r.hi = x;
        r.may_neg_zero = x == 0.0f;
    }
    return r;
}

Interval Interval::rounded_bounds(double lo, double hi) noexcept {
    // The negated comparison catches NaN bounds as well as reversed ones, which out_of_range()
    // lets through.
    if (out_of_range(lo, hi) || !(lo <= hi)) return full();
    // Round to nearest, then one step outward where the nearest single
    // crossed the exact bound: the next single at or beyond it.
    float lower = static_cast<float>(lo);
    // For an exact bound of 0.1 the nearest single is about 0.1000000015, which is too high for a
    // lower bound, so it steps down to about 0.0999999940. The same single already serves as an
    // upper bound and stays.
    if (static_cast<double>(lower) > lo && lower != -kInf) lower = step_down(lower);
    float upper = static_cast<float>(hi);
    if (static_cast<double>(upper) < hi && upper != kInf) upper = step_up(upper);
    Interval r;
    r.lo = lower;
    r.hi = upper;
    r = r.flush_subnormals();
    r.may_neg_zero = r.contains_zero();
    return r;
}

// Flushing only widens. [1e-39, 2e-39] becomes [0, 2e-39]: the far bound stays because a device
// may also keep subnormals. A range that already spans zero keeps its bounds and gains the
// negative-zero flag.
Interval Interval::flush_subnormals() const noexcept {
    if (is_empty()) return *this;
    Interval r = *this;
    bool replaced = false;
    if (is_positive_subnormal(r.lo)) {
        r.lo = 0.0f;
        replaced = true;
    }
    if (is_negative_subnormal(r.hi)) {
        r.hi = -0.0f;
        replaced = true;
    }
    if (replaced || r.contains_zero()) r.may_neg_zero = true;
    return r;
}

Interval Interval::add(const Interval& b_in) const noexcept {
    const Interval a = flushed(*this);
    const Interval b = flushed(b_in);
    if (a.may_pos_inf || a.may_neg_inf || b.may_pos_inf || b.may_neg_inf) return full();
    const double upper = static_cast<double>(a.hi) + static_cast<double>(b.hi);
    const double lower = static_cast<double>(a.lo) + static_cast<double>(b.lo);
    // An empty operand ends here too: its bounds of +inf and -inf make `upper` -inf and `lower`
    // +inf, which fails the order test and gives full().
    if (out_of_range(lower, upper) || !(upper >= lower) || a.may_nan || b.may_nan) return full();
#ifdef QUARVEX_NARROWABLE_DOMAIN_FOR_TEST
    return narrowed_for_test(rounded_bounds(lower, upper), test_add_narrowing);
#endif
    return rounded_bounds(lower, upper);
}

Interval Interval::sub(const Interval& b_in) const noexcept {
    const Interval a = flushed(*this);
    const Interval b = flushed(b_in);
    if (a.may_pos_inf || a.may_neg_inf || b.may_pos_inf || b.may_neg_inf) return full();
    // The bounds cross over: the greatest difference takes the divisor-free extremes a.hi and
    // b.lo. [1, 2] minus [0, 3] gives [-2, 2].
    const double upper = static_cast<double>(a.hi) - static_cast<double>(b.lo);
    const double lower = static_cast<double>(a.lo) - static_cast<double>(b.hi);
    if (out_of_range(lower, upper) || !(upper >= lower) || a.may_nan || b.may_nan) return full();
    return rounded_bounds(lower, upper);
}

Interval Interval::mul(const Interval& b_in) const noexcept {
    if (may_pos_inf || may_neg_inf || b_in.may_pos_inf || b_in.may_neg_inf) return full();
    const Interval a = flushed(*this);
    const Interval b = flushed(b_in);
    // Products of two singles are exact in double precision.
    const std::array<double, 4> products{
        static_cast<double>(a.lo) * b.lo, static_cast<double>(a.lo) * b.hi,
        static_cast<double>(a.hi) * b.lo, static_cast<double>(a.hi) * b.hi};
#ifdef QUARVEX_NARROWABLE_DOMAIN_FOR_TEST
    return narrowed_for_test(from_candidates(products, a.may_nan || b.may_nan), test_mul_narrowing);
#endif
    // The extremes of a product lie at the corners whatever the signs: [-2, 3] times [-5, 4] has
    // corners 10, -8, -15 and 12, so the hull is [-15, 12]. An empty operand yields infinite or
    // NaN corners, which from_candidates() turns into full().
    return from_candidates(products, a.may_nan || b.may_nan);
}

Interval Interval::div(const Interval& divisor) const noexcept {
    const Interval a = flushed(*this);
    const Interval b = flushed(divisor);
    // A divisor that may be -0.0 keeps that possibility: the flush only
    // ever adds it.
    if (a.has_non_finite_flag() || b.has_non_finite_flag() || b.may_neg_zero || b.is_empty() ||
        b.contains_zero() || !safe_divisor(b))
        return full();
    // The divisor has one sign and excludes zero by now, so the quotient is monotonic in each
    // operand and its extremes are among these four corners.
    const std::array<double, 4> quotients{
        static_cast<double>(a.hi) / b.lo, static_cast<double>(a.hi) / b.hi,
        static_cast<double>(a.lo) / b.lo, static_cast<double>(a.lo) / b.hi};
    const double greatest = *std::max_element(quotients.begin(), quotients.end());
    const double least = *std::min_element(quotients.begin(), quotients.end());
    if (out_of_range(least, greatest) || least > greatest || std::isnan(least) || std::isnan(greatest))
        return full();
    return expand_ulps(rounded_bounds(least, greatest));
}

// Takes its bounds as they are; sqrt() passes in a range it has already flushed.
Interval Interval::nonnegative_sqrt() const noexcept {
    if (has_non_finite_flag() || is_empty() || lo < 0.0f) return full();
    const double lower = std::sqrt(static_cast<double>(lo));
    const double upper = std::sqrt(static_cast<double>(hi));
    if (upper > kLargestFiniteAsDouble) return full();
    return expand_ulps(rounded_bounds(lower, upper));
}

Interval Interval::inverse_sqrt() const noexcept {
    const Interval a = flushed(*this);
    // Zero is refused because the reciprocal would be infinite. A range starting at a positive
    // subnormal is refused as well, since the flush moves its lower bound to zero.
    if (a.has_non_finite_flag() || a.lo < 0.0f || a.is_empty() || a.may_neg_zero || a.contains_zero())
        return full();
    // The function decreases, so the low end of the input gives the upper bound: [4, 16] leads to
    // [0.25, 0.5] before widening.
    const double upper = 1.0 / std::sqrt(static_cast<double>(a.lo));
    const double lower = 1.0 / std::sqrt(static_cast<double>(a.hi));
    if (out_of_range(lower, upper) || lower > upper) return full();
    return expand_ulps(rounded_bounds(lower, upper));
}

Interval Interval::sqrt() const noexcept {
    const Interval a = flushed(*this);
    if (a.has_non_finite_flag() || a.lo < 0.0f || a.is_empty()) return full();
    const Interval r = a.nonnegative_sqrt();
    // inverse_sqrt() answers full() for a range holding zero, and joining that would discard the
    // bounds found above.
    if (a.lo == 0.0f) return r;
    // A GPU may compute sqrt as one over the inverse square root.
    return r.join(unit().div(a.inverse_sqrt()));
}

Interval Interval::square() const noexcept {
    if (has_non_finite_flag()) return full();
    const double m = std::max(std::fabs(static_cast<double>(lo)), std::fabs(static_cast<double>(hi)));
    const double n = std::min(std::fabs(static_cast<double>(lo)), std::fabs(static_cast<double>(hi)));
    const double upper = m * m;
    // When the range spans zero the minimum is 0, not the smaller endpoint's square: [-2, 3] gives
    // [0, 9]. mul() of the range with itself would give [-6, 9], as it treats the two factors as
    // independent.
    const double lower = contains_zero() ? 0.0 : n * n;
    if (upper > kLargestFiniteAsDouble || lower > upper || std::isnan(upper)) return full();
    return rounded_bounds(lower, upper);
}

Interval Interval::abs() const noexcept {
    if (has_non_finite_flag()) return full();
    // An empty range takes this branch, its `lo` being +inf, and comes back empty with its
    // negative-zero flag.
    if (lo >= 0.0f) {
        Interval r;
        r.lo = lo;
        r.hi = hi;
        r.may_neg_zero = may_neg_zero;
        return r;
    }
    if (hi > 0.0f) {
        Interval r;
        r.lo = 0.0f;
        r.hi = std::max(std::fabs(lo), std::fabs(hi));
        r.may_neg_zero = true;
        return r;
    }
    return rounded_bounds(-static_cast<double>(hi), -static_cast<double>(lo));
}

Interval Interval::negate() const noexcept {
    if (has_non_finite_flag() || is_empty()) return full();
    return rounded_bounds(-static_cast<double>(hi), -static_cast<double>(lo));
}

Interval Interval::sign() const noexcept {
    if (has_non_finite_flag()) return full();
    Interval r;
    // Zero stays in the result even for a range away from it: [2, 3] gives [0, 1], and [-5, 3]
    // gives [-1, 1].
    r.lo = lo < 0.0f ? -1.0f : 0.0f;
    r.hi = hi > 0.0f ? 1.0f : 0.0f;
    r.may_neg_zero = true;
    return r;
}

Interval Interval::max(const Interval& b) const noexcept { return extremum<true>(*this, b); }

Interval Interval::min(const Interval& b) const noexcept { return extremum<false>(*this, b); }

Interval Interval::join(const Interval& b) const noexcept {
    Interval r;
    if (!is_empty() && !b.is_empty()) {
        r.lo = std::min(lo, b.lo);
        r.hi = std::max(hi, b.hi);
    } else if (!is_empty()) {
        r.lo = lo;
        r.hi = hi;
    } else if (!b.is_empty()) {
        r.lo = b.lo;
        r.hi = b.hi;
    }
    r.may_nan = may_nan || b.may_nan;
    r.may_pos_inf = may_pos_inf || b.may_pos_inf;
    r.may_neg_inf = may_neg_inf || b.may_neg_inf;
    // The hull can cover a zero that neither operand holds: [-2, -1] joined with [1, 2] is [-2,
    // 2], so the flag is derived from the result too.
    r.may_neg_zero = may_neg_zero || b.may_neg_zero || r.contains_zero();
    return r;
}

Interval Interval::mix(const Interval& y_in, const Interval& t_in) const noexcept {
    for (const Interval* v : {this, &y_in, &t_in})
        if (v->is_empty() || v->has_non_finite_flag()) return full();
    // A GPU may flush subnormal operands: x = [1e-39, 1e-39], y = -1e-38,
    // t = 0.75 gives -7.5e-39 with x flushed, below the unflushed corners.
    // The flushed ranges hold the unflushed ones, so their corners bound both.
    const Interval x = flushed(*this);
    const Interval y = flushed(y_in);
    const Interval t = flushed(t_in);
    // The expression is linear in x, y and t taken one at a time, so its extremes fall on the
    // eight corners. With x = [0, 1], y = 2 and t = [0, 0.5] they span [0, 1.5].
    std::array<double, 8> candidates{};
    std::size_t n = 0;
    for (const float xv : {x.lo, x.hi})
        for (const float yv : {y.lo, y.hi})
            for (const float tv : {t.lo, t.hi})
                candidates[n++] = static_cast<double>(xv) * (1.0 - static_cast<double>(tv)) +
                                  static_cast<double>(yv) * static_cast<double>(tv);
    return from_candidates(candidates, false);
}

Interval Interval::fraction_with_nonnegative_residual(const Interval& residual,
                                                      const Interval& denominator) const noexcept {
    const Interval& numerator = *this;
    // The caller must ensure that the denominator really is numerator plus residual; only signs
    // and ranges are checked here. That relation is what allows the bound of 1: for a numerator of
    // [1, 4], a zero residual and a denominator of [1, 4], div() would reach 4.
    const bool terms_nonnegative = !numerator.is_empty() && !numerator.has_non_finite_flag() &&
                                   !residual.is_empty() && !residual.has_non_finite_flag() &&
                                   numerator.lo >= 0.0f && residual.lo >= 0.0f;
    const Interval d = flushed(denominator);
    const bool denominator_safe = !denominator.has_non_finite_flag() && !d.is_empty() &&
                                  d.lo >= kSmallestNormal && d.hi <= kLargestSafeDivisor;
    if (!terms_nonnegative || !denominator_safe) return full();
    // n / (n + r) with n, r >= 0 lies in [0, 1]; three units for the divide.
    return expand_ulps(exact_range(0.0f, 1.0f));
}

bool Interval::identical(const Interval& o) const noexcept {
    return std::bit_cast<std::uint32_t>(lo) == std::bit_cast<std::uint32_t>(o.lo) &&
           std::bit_cast<std::uint32_t>(hi) == std::bit_cast<std::uint32_t>(o.hi) && may_nan == o.may_nan &&
           may_pos_inf == o.may_pos_inf && may_neg_inf == o.may_neg_inf && may_neg_zero == o.may_neg_zero;
}

Interval expand_ulps(const Interval& a) noexcept {
    if (a.is_empty()) return a;
    Interval r = a;
    for (int i = 0; i < 3; ++i) {
        // A zero bound stays put, so a result known to be nonnegative, such as a square root, does
        // not gain negative values.
        if (r.lo != 0.0f) r.lo = step_down(r.lo);
        if (r.hi != 0.0f) r.hi = step_up(r.hi);
        // Tested after each step, because stepping on from infinity would produce a NaN bound.
        if (std::isinf(r.lo) || std::isinf(r.hi)) return Interval::full();
    }
    return r.flush_subnormals();
}

Interval from_candidates(std::span<const double> candidates, bool may_nan) noexcept {
    if (may_nan) return Interval::full();
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (const double c : candidates) {
        // A NaN corner arises when an infinite bound of an empty operand meets a zero. If no other
        // candidate is left, `any` stays false and the result is full().
        if (std::isnan(c)) continue;
        any = true;
        least = std::min(least, c);
        greatest = std::max(greatest, c);
    }
    if (!any || out_of_range(least, greatest)) return Interval::full();
    return Interval::rounded_bounds(least, greatest);
}

Result<Interval, InternalError> dot(std::span<const Interval> a, std::span<const Interval> b) {
    if (a.size() != b.size())
        return unexpected(InternalError{"dot product of interval lists of lengths " + std::to_string(a.size()) +
                                        " and " + std::to_string(b.size())});
    // Two empty lists therefore give [0, 0].
    Interval acc = Interval::zero();
    for (std::size_t i = 0; i < a.size(); ++i) {
        Interval product;
        if (a[i].may_pos_inf || a[i].may_neg_inf || b[i].may_pos_inf || b[i].may_neg_inf) {
            product = Interval::full();
        } else {
            const Interval x = a[i].flush_subnormals();
            const Interval y = b[i].flush_subnormals();
            const std::array<double, 4> corners{
                static_cast<double>(x.lo) * y.lo, static_cast<double>(x.lo) * y.hi,
                static_cast<double>(x.hi) * y.lo, static_cast<double>(x.hi) * y.hi};
            product = from_candidates(corners, x.may_nan || y.may_nan);
        }
        // Rounding outward after each term follows a sum taken in index order. Once a term makes
        // `acc` full, its infinity flags keep it full through the remaining additions.
        acc = acc.add(product);
    }
    return acc;
}

Interval sum_of_squares(std::span<const Interval> lanes) noexcept {
    Interval acc = Interval::zero();
    // square() keeps the terms nonnegative: a lane of [-1, 2] adds [0, 4], where dot() of the list
    // with itself would add [-2, 4].
    for (const Interval& lane : lanes) acc = acc.add(lane.square());
    return acc;
}

std::optional<Interval> sqrt_of_nonnegative_part(const Interval& a) noexcept {
    if (a.is_empty() || a.has_non_finite_flag()) return std::nullopt;
    // Negative inputs are clamped to zero: [-4, 9] becomes [0, 9] and yields a root from 0 to just
    // above 3, and a wholly negative range yields the root of [0, 0]. The lower bound of zero
    // means sqrt() returns before its reciprocal join.
    return exact_range(0.0f, std::max(a.hi, 0.0f)).sqrt();
}

}  // namespace qv::shader_check::verify::domain
