/*
 * Elementary functions are enclosed by summing series in interval arithmetic and adding a bound
 * for the terms left out. The arctangent series yields π, and the two together give the reduced
 * arctangent and atan2; the logarithm on [1, 2] serves both log2 and 2^x, while sine and cosine
 * use π only to check their range. Each loop tests its stop rule first and then refuses if either
 * the term or the sum has stood still. Refusals from inner steps are passed on to the caller.
 */
#include "trace/geometry_cert/elementary.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qv::trace::geometry_cert {

namespace {

// More terms than any accepted argument needs (a few dozen); a loop that gets
// here has stopped converging.
constexpr std::uint32_t kMaxSeriesTerms = 4096;

bool changed(Iv a, Iv b) noexcept { return a.lo != b.lo || a.hi != b.hi; }

double magnitude(Iv x) noexcept { return std::fmax(std::fabs(x.lo), std::fabs(x.hi)); }

// The stop rule shared by the series: once the tail is no larger than the width rounding has
// already given the sum, more terms would gain little.
bool width_covers(Iv sum, double tail) noexcept { return next_up(sum.hi - sum.lo) >= tail; }

// The arctangent series x - x³/3 + x⁵/5 - … for a small |x|; the terms shrink
// in magnitude, so the first omitted term bounds the tail.
CertResult<Iv> atan_series(double x) {
    const double xx = x * x;
    auto x2 = stepped(xx, xx);
    if (!x2) return x2;
    // Turns x^(2k+1)/(2k+1) into the next term's magnitude by cancelling the old divisor and
    // applying the new one. For k = 1, x³/3 · x² · 3 / 5 gives x⁵/5. Signs are left to the loop,
    // which subtracts at even k.
    auto next_term = [&](Iv t, std::uint32_t k) -> CertResult<Iv> {
        auto a = Iv::mul(t, *x2);
        if (!a) return a;
        auto b = Iv::mul(*a, Iv::point(2.0 * k + 1.0));
        if (!b) return b;
        return Iv::div(*b, Iv::point(2.0 * k + 3.0));
    };
    Iv term = Iv::point(x);
    Iv sum = term;
    for (std::uint32_t k = 0; k < kMaxSeriesTerms; ++k) {
        auto next = next_term(term, k);
        if (!next) return next;
        auto s = (k % 2 == 0) ? Iv::sub(sum, *next) : Iv::add(sum, *next);
        if (!s) return s;
        auto omitted = next_term(*next, k + 1);
        if (!omitted) return omitted;
        const double tail = magnitude(*omitted);
        if (x == 0.0 && next->is_zero() && s->is_zero()) return Iv{0.0, 0.0};
        if (width_covers(*s, tail)) return widen(*s, tail);
        // This must stay after the stop rule, or a sum that has just converged could be refused
        // for no longer changing.
        if (!changed(*next, term) || !changed(*s, sum)) return refuse();
        term = *next;
        sum = *s;
    }
    return refuse();
}

// x times the point c: two products, the least stepped down, the greatest up.
CertResult<Iv> times_point(Iv x, double c) {
    // A negative c swaps the ends, so they are sorted again: [1, 2] times -3 gives -3 and -6, and
    // the result is [-6, -3] before stepping.
    const double a = x.lo * c;
    const double b = x.hi * c;
    if (!std::isfinite(a) || !std::isfinite(b)) return refuse();
    return stepped(std::fmin(a, b), std::fmax(a, b));
}

// The least magnitude in the interval, and 0 when it touches or straddles zero: [-5, -2] gives 2,
// [-1, 3] gives 0.
double mignitude(Iv x) noexcept {
    if (x.lo > 0.0) return x.lo;
    if (x.hi < 0.0) return -x.hi;
    return 0.0;
}

bool excludes_zero(Iv x) noexcept { return x.lo > 0.0 || x.hi < 0.0; }

}  // namespace

CertResult<Iv> atan_small_interval(double x) {
    // The series is only used, and only converges quickly, for small
    // arguments; a NaN fails here too.
    if (!(x <= 0.2 && x >= -0.2)) return refuse();
    return atan_series(x);
}

CertResult<Iv> atan_series_interval(double x) {
    if (!std::isfinite(x) || x < 0.0 || x > 0.6666666666666666) return refuse();
    if (x == 0.0) return Iv{0.0, 0.0};
    return atan_series(x);
}

CertResult<Iv> pi_interval() {
    // 0.2 and the double nearest 1/239 are not the exact fractions; atan has
    // slope at most 1, so each enclosure is widened by the argument's
    // representation error (half an ulp: 2^-56 and 2^-61) before it is scaled.
    auto fifth = atan_small_interval(0.2);
    if (!fifth) return fifth;
    auto fifth_exact = widen(*fifth, 0x1p-56);
    if (!fifth_exact) return fifth_exact;
    auto a = times_point(*fifth_exact, 16.0);
    if (!a) return a;
    auto small = atan_small_interval(0.0041841004184100415);
    if (!small) return small;
    auto small_exact = widen(*small, 0x1p-61);
    if (!small_exact) return small_exact;
    auto b = times_point(*small_exact, 4.0);
    if (!b) return b;
    // Subtracting intervals pairs opposite ends, the lowest a with the highest b. In numbers,
    // about 3.158329 - 0.016736 = 3.141593.
    return stepped(a->lo - b->hi, a->hi - b->lo);
}

CertResult<Iv> atan_point_interval(double x) {
    if (!std::isfinite(x) || std::fabs(x) > 1.0) return refuse();
    // Arctangent is odd, so the work is done on |x| and the enclosure is negated at the end for a
    // negative x.
    const double a = std::fabs(x);
    CertResult<Iv> result = Iv{};
    if (a <= 0.2) {
        result = atan_series_interval(a);
    } else {
        // atan(a) = π/4 - atan((1 - a) / (1 + a)). The reduced argument is
        // enclosed rather than rounded once, and atan is increasing, so the
        // series at its two bounds encloses atan of the exact reduction.
        auto pi = pi_interval();
        if (!pi) return pi;
        auto quarter_pi = four_products(*pi, Iv{0.24999999999999997, 0.25000000000000006});
        if (!quarter_pi) return quarter_pi;
        auto num = stepped(1.0 - a, 1.0 - a);
        if (!num) return num;
        auto den = stepped(1.0 + a, 1.0 + a);
        if (!den) return den;
        auto z = Iv::div(*num, *den);
        if (!z) return z;
        // At a = 1 the numerator is 0 and its outward step falls below zero. The exact quotient is
        // never negative for a <= 1, so cutting the enclosure at 0 loses nothing.
        if (z->lo < 0.0) z = Iv{0.0, z->hi};
        // Just above 0.2 the reduced argument's enclosure can pass 2/3 by a
        // few ulps; the series still converges there.
        if (!(z->hi <= 0.67)) return refuse();
        auto lo = z->lo == 0.0 ? CertResult<Iv>(Iv{0.0, 0.0}) : atan_series(z->lo);
        if (!lo) return lo;
        auto hi = atan_series(z->hi);
        if (!hi) return hi;
        // For a = 0.5 the reduced argument is 1/3, and 0.785398 - 0.321751 gives 0.463648, which
        // is atan(0.5).
        result = Iv::sub(*quarter_pi, Iv{lo->lo, hi->hi});
    }
    if (!result) return result;
    return x < 0.0 ? result->negated() : *result;
}

CertResult<Iv> atan_interval(Iv x) {
    if (!(x.lo >= -1.0 && x.hi <= 1.0) || !std::isfinite(x.lo) || !std::isfinite(x.hi)) return refuse();
    auto a = atan_point_interval(x.lo);
    if (!a) return a;
    auto b = atan_point_interval(x.hi);
    if (!b) return b;
    // Widening by the argument's own width is enough for any interior point, because the slope of
    // atan is at most 1. It also means that the result is tight only for a narrow argument: [0.1,
    // 0.3] is widened by about 0.2 on each side.
    const double w = next_up(x.hi - x.lo);
    return stepped(std::fmin(a->lo, b->lo) - w, std::fmax(a->hi, b->hi) + w);
}

CertResult<Iv> atan2_by_magnitudes(Iv y, Iv x) {
    auto pi = pi_interval();
    if (!pi) return pi;
    // The larger magnitude becomes the divisor, which keeps the exact quotient within [-1, 1] as
    // atan_interval demands. The zero test is needed because two zero intervals would pass the >=
    // comparison.
    if (mignitude(x) >= magnitude(y) && excludes_zero(x)) {
        auto q = Iv::div(y, x);
        if (!q) return q;
        auto a = atan_interval(*q);
        if (!a) return a;
        if (x.lo > 0.0) return *a;
        // In the left half plane the quotient's arctangent is off by π, with the sign of y. For y
        // = 1 and x = -2, atan(-0.5) = -0.4636, and adding π gives 2.6779.
        if (y.lo > 0.0) return Iv::add(*pi, *a);
        if (y.hi < 0.0) return Iv::add(pi->negated(), *a);
        return refuse();  // x < 0 with y touching zero: the branch cut
    }
    // The strict comparison already implies that y excludes zero, so the division is allowed even
    // when x contains zero.
    if (mignitude(y) > magnitude(x)) {
        auto q = Iv::div(x, y);
        if (!q) return q;
        auto a = atan_interval(*q);
        if (!a) return a;
        auto h = Iv::div(*pi, Iv::point(2.0));
        if (!h) return h;
        // Uses atan2(y, x) = ±π/2 - atan(x / y), signed by y. For y = 2 and x = 1 this is 1.5708 -
        // 0.4636 = 1.1071.
        return y.lo > 0.0 ? Iv::sub(*h, *a) : Iv::sub(h->negated(), *a);
    }
    return refuse();
}

CertResult<Iv> rigorous_atan2(Iv y, Iv x) {
    if (!excludes_zero(x) || !excludes_zero(y)) return refuse();
    return atan2_by_magnitudes(y, x);
}

CertResult<Iv> ln_unit_interval(double x) {
    if (!std::isfinite(x) || x < 1.0 || x > 2.0) return refuse();
    if (x == 1.0) return Iv{0.0, 0.0};
    // ln x = 2·atanh(z) = 2·(z + z³/3 + z⁵/5 + …) with z = (x - 1) / (x + 1).
    auto num = stepped(x - 1.0, x - 1.0);
    if (!num) return num;
    auto den = stepped(x + 1.0, x + 1.0);
    if (!den) return den;
    auto z = Iv::div(*num, *den);
    if (!z) return z;
    auto z2 = Iv::mul(*z, *z);
    if (!z2) return z2;
    // The tail bound divides by 1 - z², so z² has to stay below 1.
    if (z->lo < 0.0 || z2->hi >= 1.0) return refuse();
    auto one_minus_z2 = Iv::sub(Iv::point(1.0), *z2);
    if (!one_minus_z2) return one_minus_z2;
    Iv power = *z;
    Iv sum = *z;
    for (std::uint32_t i = 1; i < 2 * kMaxSeriesTerms; i += 2) {
        auto p = Iv::mul(power, *z2);
        if (!p) return p;
        auto term = Iv::div(*p, Iv::point(i + 2.0));
        if (!term) return term;
        auto s = Iv::add(sum, *term);
        if (!s) return s;
        // Bounds the omitted part of the doubled series by a geometric one, 2·z^(i+4) / ((i+4)·(1
        // - z²)). For x = 2, z is 1/3 and the first pass (i = 1) gives about 0.00185, while the
        // true remainder is about 0.00179.
        auto r_num = Iv::mul(Iv::point(2.0), *p);
        if (!r_num) return r_num;
        r_num = Iv::mul(*r_num, *z2);
        if (!r_num) return r_num;
        auto r_den = Iv::mul(Iv::point(i + 4.0), *one_minus_z2);
        if (!r_den) return r_den;
        auto r = Iv::div(*r_num, *r_den);
        if (!r) return r;
        // The omitted terms are positive, so only the upper end takes the tail. It is not doubled
        // here because r already contains the factor 2.
        if (width_covers(*s, r->hi)) return stepped(2.0 * s->lo, 2.0 * s->hi + r->hi);
        if (!changed(*p, power) || !changed(*s, sum)) return refuse();
        power = *p;
        sum = *s;
    }
    return refuse();
}

CertResult<Iv> log2_point_interval(double x) {
    // A subnormal has no implied leading one, so the split into exponent and mantissa below would
    // be wrong for it.
    if (!(x > 0.0) || !std::isnormal(x)) return refuse();
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    // Putting 1023 in the exponent field leaves a mantissa in [1, 2), the domain of
    // ln_unit_interval. For x = 12 the exponent is 3 and the mantissa 1.5, so the result is
    // 0.58496 + 3.
    const double mantissa = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | (std::uint64_t{1023} << 52));
    auto ln_m = ln_unit_interval(mantissa);
    if (!ln_m) return ln_m;
    auto ln_2 = ln_unit_interval(2.0);
    if (!ln_2) return ln_2;
    auto q = Iv::div(*ln_m, *ln_2);
    if (!q) return q;
    if (exponent == 0 && q->is_zero()) return Iv{0.0, 0.0};
    return stepped(q->lo + exponent, q->hi + exponent);
}

CertResult<Iv> exp2_point_interval(double x) {
    if (!std::isfinite(x)) return refuse();
    // Floor keeps the fraction non-negative for negative x too: -1.25 splits into n = -2 and 0.75,
    // and 1.6818 · 2^-2 gives 0.42045.
    const double n = std::floor(x);
    if (n < -2147483648.0 || n > 2147483647.0) return refuse();
    CertResult<Iv> r = Iv{0.0, 0.0};
    // A whole x keeps an exact zero fraction; stepping it would put its lower end below zero,
    // which the check on y does not accept.
    if (x != n) r = stepped(x - n, x - n);
    if (!r) return r;
    auto ln_2 = ln_unit_interval(2.0);
    if (!ln_2) return ln_2;
    auto y = Iv::mul(*r, *ln_2);
    if (!y) return y;
    if (y->lo < 0.0 || y->hi >= 1.0) return refuse();
    // e^y = 1 + y + y²/2! + …; all terms are non-negative.
    Iv term{1.0, 1.0};
    Iv sum{1.0, 1.0};
    bool stopped = false;
    for (std::uint32_t i = 1; i < kMaxSeriesTerms; ++i) {
        auto t = Iv::mul(term, *y);
        if (!t) return t;
        t = Iv::div(*t, Iv::point(i));
        if (!t) return t;
        auto s = Iv::add(sum, *t);
        if (!s) return s;
        // The terms after the first omitted one shrink at least by the factor q = y/(i+1), so the
        // first omitted term divided by 1 - q bounds the whole tail. As y < 1 and i >= 1, q stays
        // near or below one half and the divisor is positive.
        auto q = Iv::div(*y, Iv::point(i + 1.0));
        if (!q) return q;
        auto tail = Iv::mul(*t, *y);
        if (!tail) return tail;
        tail = Iv::div(*tail, Iv::point(i + 1.0));
        if (!tail) return tail;
        auto ratio_room = stepped(1.0 - q->hi, 1.0 - q->lo);
        if (!ratio_room) return ratio_room;
        tail = Iv::div(*tail, *ratio_room);
        if (!tail) return tail;
        if (width_covers(*s, tail->hi)) {
            const double hi = next_up(s->hi + tail->hi);
            if (!std::isfinite(hi)) return refuse();
            sum = Iv{s->lo, hi};
            stopped = true;
            break;
        }
        if (!changed(*t, term) || !changed(*s, sum)) return refuse();
        term = *t;
        sum = *s;
    }
    if (!stopped) return refuse();
    // Within these exponents 2^n is a normal double and exact, so the scale can enter as a point.
    if (n < -1022.0 || n > 1023.0) return refuse();
    return Iv::mul(sum, Iv::point(std::ldexp(1.0, static_cast<int>(n))));
}

CertResult<Iv> trig_point_interval(std::uint8_t kind, double x) {
    if (kind != kTrigSine && kind != kTrigCosine) return refuse();
    auto pi = pi_interval();
    if (!pi) return pi;
    if (!std::isfinite(x) || !(x >= -pi->hi && x <= pi->hi)) return refuse();
    Iv x2{0.0, 0.0};
    if (x != 0.0) {
        const double xx = x * x;
        auto sq = stepped(xx, xx);
        if (!sq) return sq;
        x2 = *sq;
    }
    const bool sine = kind == kTrigSine;
    Iv term = sine ? Iv::point(std::fabs(x)) : Iv::point(1.0);
    Iv sum = term;
    // v and i are the two factors by which the factorial grows: 2·3, 4·5, 6·7 for sine and 1·2,
    // 3·4, 5·6 for cosine.
    double v = sine ? 2.0 : 1.0;
    double i = sine ? 3.0 : 2.0;
    auto next_term = [&](Iv t, double a, double b) -> CertResult<Iv> {
        auto p = Iv::mul(t, x2);
        if (!p) return p;
        return Iv::div(*p, Iv{next_down(a * b), next_up(a * b)});
    };
    bool decreasing = false;
    bool subtract = true;
    for (std::uint32_t k = 0; k < kMaxSeriesTerms; ++k) {
        auto next = next_term(term, v, i);
        if (!next) return next;
        // Near π the terms grow before they shrink, as in 3, 4.5, 2.025 for the sine of 3, and the
        // first omitted term bounds an alternating tail only once they shrink. The flag may stay
        // set, because the ratio x²/(v·i) falls with every step.
        if (next->hi <= term.lo) decreasing = true;
        auto s = subtract ? Iv::sub(sum, *next) : Iv::add(sum, *next);
        if (!s) return s;
        v = i + 1.0;
        i = i + 2.0;
        auto omitted = next_term(*next, v, i);
        if (!omitted) return omitted;
        const double tail = magnitude(*omitted);
        if (decreasing && width_covers(*s, tail)) {
            auto result = widen(*s, tail);
            if (!result) return result;
            return (sine && x < 0.0) ? result->negated() : *result;
        }
        if (!changed(*next, term) || !changed(*s, sum)) return refuse();
        term = *next;
        sum = *s;
        subtract = !subtract;
    }
    return refuse();
}

}  // namespace qv::trace::geometry_cert
