/*
 * Carries an interval value and its partial derivatives through arithmetic, so that a result
 * encloses both the quantity and its slopes. Subtraction is addition of a negation and division is
 * multiplication by a reciprocal, so a change to add or mul reaches them too. Whatever cannot be
 * bounded is refused, and callers must test the result before reading it.
 */
#include "trace/geometry_cert/derivative.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qv::trace::geometry_cert {

namespace {

// r² of a reciprocal enclosure from hi², lo² and lo·hi.
CertResult<Iv> reciprocal_square(Iv r) {
    if (r.is_zero()) return Iv{0.0, 0.0};
    // For a reciprocal of one sign the square lies between the least and greatest of these
    // products: [2, 3] gives 9, 4 and 6, hence [4, 9] before stepping outward.
    const double p[3] = {r.hi * r.hi, r.lo * r.lo, r.lo * r.hi};
    for (double v : p)
        if (!std::isfinite(v)) return refuse();
    return stepped(std::fmin(std::fmin(p[0], p[1]), p[2]), std::fmax(std::fmax(p[0], p[1]), p[2]));
}

}  // namespace

Ad Ad::negated() const noexcept {
    Ad out;
    for (std::size_t i = 0; i < kAdSlots; ++i) out.d[i] = d[i].negated();
    out.v = v.negated();
    return out;
}

CertResult<Ad> Ad::add(const Ad& x, const Ad& y) {
    Ad out;
    for (std::size_t i = 0; i < kAdSlots; ++i) {
        auto s = Iv::add(x.d[i], y.d[i]);
        if (!s) return refuse(s.error());
        out.d[i] = *s;
    }
    auto s = Iv::add(x.v, y.v);
    if (!s) return refuse(s.error());
    out.v = *s;
    return out;
}

// The operands are treated as unrelated: [1, 2] minus itself gives about [-1, 1], not zero.
CertResult<Ad> Ad::sub(const Ad& x, const Ad& y) { return add(x, y.negated()); }

CertResult<Ad> Ad::mul(const Ad& x, const Ad& y) {
    Ad out;
    // Product rule for each slot: x'·y + y'·x.
    for (std::size_t i = 0; i < kAdSlots; ++i) {
        // Iv::mul gives exactly [0, 0] when either factor is exactly zero,
        // which keeps unused slots from growing.
        auto p = Iv::mul(x.d[i], y.v);
        if (!p) return refuse();
        auto q = Iv::mul(y.d[i], x.v);
        if (!q) return refuse();
        auto s = Iv::add(*p, *q);
        if (!s) return refuse();
        out.d[i] = *s;
    }
    auto v = Iv::mul(x.v, y.v);
    if (!v) return refuse();
    out.v = *v;
    return out;
}

CertResult<Ad> Ad::div(const Ad& x, const Ad& y) {
    if (!(y.v.lo > 0.0 || y.v.hi < 0.0)) return refuse();
    // 1/y falls on either side of zero, so the ends swap: [2, 4] becomes [0.25, 0.5], then stepped
    // outward.
    auto r = stepped(1.0 / y.v.hi, 1.0 / y.v.lo);
    if (!r) return refuse();
    auto r2 = reciprocal_square(*r);
    if (!r2) return refuse();
    Ad reciprocal;
    reciprocal.v = *r;
    for (std::size_t i = 0; i < kAdSlots; ++i) {
        // A constant divisor has zero partials; leaving them exactly zero adds no width to the
        // quotient's slots.
        if (y.d[i].is_zero() || r2->is_zero()) {
            reciprocal.d[i] = Iv{-0.0, -0.0};
            continue;
        }
        auto p = four_products(y.d[i], *r2);
        if (!p) return refuse();
        // The derivative of 1/y is -y'·(1/y)².
        reciprocal.d[i] = p->negated();
    }
    return mul(x, reciprocal);
}

CertResult<Ad> Ad::sqrt(const Ad& x) {
    // Zero is refused along with negatives, because the slope x'/(2·sqrt(x)) is unbounded there.
    if (!(x.v.lo > 0.0)) return refuse();
    const double lower = step_below_positive(std::sqrt(x.v.lo));
    const double root_hi = std::sqrt(x.v.hi);
    if (!std::isfinite(root_hi)) return refuse();
    const double upper = next_up(root_hi);
    if (lower == std::numeric_limits<double>::infinity() || !std::isfinite(upper)) return refuse();
    Iv denominator{0.0, 0.0};
    if (!(lower == 0.0 && upper == 0.0)) {
        // The denominator uses the widened root: for x = 4 with partial 1 it is about 4, giving a
        // partial near 0.25.
        auto dd = stepped(2.0 * lower, 2.0 * upper);
        if (!dd) return refuse();
        denominator = *dd;
    }
    Ad out;
    out.v = Iv{lower, upper};
    for (std::size_t i = 0; i < kAdSlots; ++i) {
        auto q = Iv::div(x.d[i], denominator);
        if (!q) return refuse(q.error());
        out.d[i] = *q;
    }
    return out;
}

CertResult<Ad> ad_abs(const Ad& x) {
    // The kink at 0 has no single slope, so even [0, 1] is refused.
    if (x.v.lo > 0.0) return x;
    if (x.v.hi < 0.0) return x.negated();
    return refuse(Uncertifiable::Density);
}

CertResult<Ad> dot_iv(const std::array<Ad, 3>& a, const std::array<Iv, 3>& b) {
    auto p0 = Ad::mul(a[0], Ad::constant(b[0]));
    if (!p0) return p0;
    auto p1 = Ad::mul(a[1], Ad::constant(b[1]));
    if (!p1) return p1;
    auto s = Ad::add(*p0, *p1);
    if (!s) return s;
    auto p2 = Ad::mul(a[2], Ad::constant(b[2]));
    if (!p2) return p2;
    return Ad::add(*s, *p2);
}

CertResult<std::array<Iv, 3>> cross_iv(const std::array<Iv, 3>& a, const std::array<Iv, 3>& b) {
    std::array<Iv, 3> out;
    // Cyclic index pairs: k = 0 gives a[1]·b[2] - a[2]·b[1].
    constexpr int kFirst[3] = {1, 2, 0};
    constexpr int kSecond[3] = {2, 0, 1};
    for (int k = 0; k < 3; ++k) {
        auto p = Iv::mul(a[kFirst[k]], b[kSecond[k]]);
        if (!p) return refuse(p.error());
        auto q = Iv::mul(a[kSecond[k]], b[kFirst[k]]);
        if (!q) return refuse(q.error());
        auto c = Iv::sub(*p, *q);
        if (!c) return refuse(c.error());
        out[k] = *c;
    }
    return out;
}

}  // namespace qv::trace::geometry_cert
