/*
 * Encloses the f32 values a WGSL implementation may return for an operation on interval operands.
 * Sums and products first get an enclosure in double, and wgsl_correct_result then moves its ends
 * to neighbouring f32 values and flushes subnormals outward. Division, roots, acos and the sRGB
 * curve add an ulp or absolute allowance on top. Where a shader may regroup or fuse terms, as in
 * dot and mix, the variants are evaluated separately and their hull is returned. Refusals travel
 * up unchanged or as UnresolvedRoot.
 */
#include "trace/geometry_cert/wgsl_models.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "trace/geometry_cert/elementary.hpp"
#include "trace/geometry_cert/f32_bounds.hpp"

namespace qv::trace::geometry_cert {

namespace {

constexpr double kModelSmallestSubnormal = 0x1p-149;
constexpr double kF32SmallestNormal = 0x1p-126;
constexpr double kF32HalfSmallestSubnormal = 0x1p-150;  // the least bound that rounds above zero
constexpr double kF32LargestDivisor = 0x1p126;
constexpr double kTrigAbsoluteError = 0x1p-11;
constexpr double kAcosAbsoluteError = 6.77e-5;
constexpr double kLog2AbsoluteError = 0x1p-21;

// The shader literals of the sRGB encode, as f32 values.
constexpr double kSrgbThreshold = 0.0031308000907301903;
constexpr double kSrgbSlope = 12.920000076293945;
constexpr double kSrgbExponentDivisor = 2.4000000953674316;
constexpr double kSrgbFloor = 9.99999993922529e-9;
constexpr double kSrgbScale = 1.0549999475479126;
constexpr double kSrgbOffset = 0.054999999701976776;

enum class Op { Add, Sub, Mul };

// The double result of two points and whether it is exact. Two points that
// are f32 values can still have a sum no double holds (2^100 + 2^-100), and
// a rounded double that happens to be an f32 would then hide the other f32
// neighbour of the exact result; the error-free residual tells them apart.
struct PointResult {
    double value;
    bool exact;
};

PointResult point_result(Op op, double a, double b) {
    if (op == Op::Mul) {
        const double p = a * b;
        // fma evaluates a * b - p with a single rounding, so it exposes the part of the product
        // that p lost.
        return {p, std::isfinite(p) && std::fma(a, b, -p) == 0.0};
    }
    // Subtraction becomes addition of the negated operand, so one error formula serves both.
    const double y = op == Op::Add ? b : -b;
    const double s = a + y;
    if (!std::isfinite(s)) return {s, false};
    // Two-sum: the exact rounding error of a + y.
    const double yy = s - a;
    // For 2^100 + 2^-100 the sum s is 2^100, yy is 0 and err is 2^-100, so the result is marked
    // inexact.
    const double err = (a - (s - yy)) + (y - yy);
    return {s, err == 0.0};
}

// A point result as an enclosure: the point itself when exact, otherwise its
// two double neighbours.
CertResult<Iv> point_enclosure(PointResult r) {
    if (!std::isfinite(r.value)) return refuse();
    if (r.exact) return Iv::point(r.value);
    return stepped(r.value, r.value);
}

// The exact enclosure of a op b as the models sum, subtract and multiply
// before rounding: points exactly, all zeros (add, sub) or a zero factor
// (mul) as [0, 0], otherwise by outward interval arithmetic.
CertResult<Iv> exact_enclosure(Op op, Iv a, Iv b) {
    if (a.is_point() && b.is_point()) return point_enclosure(point_result(op, a.lo, b.lo));
    switch (op) {
        case Op::Add: return Iv::add(a, b);
        case Op::Sub: return Iv::sub(a, b);
        case Op::Mul: return Iv::mul(a, b);
    }
    return refuse();
}

// Takes a whole CertResult so that calls can be nested; a refusal passes through without being
// rounded.
CertResult<Iv> rounded(CertResult<Iv> exact) {
    if (!exact) return exact;
    return wgsl_correct_result(exact->lo, exact->hi);
}

CertResult<Iv> model_op(Op op, Iv a, Iv b) { return rounded(exact_enclosure(op, a, b)); }

// The ulp does not shrink with magnitude, and the largest magnitude of an interval sits at one of
// its ends, so this bounds the ulp of every value between them.
CertResult<double> largest_ulp(double a, double b) {
    auto ua = model_ulp(a);
    if (!ua) return ua;
    auto ub = model_ulp(b);
    if (!ub) return ub;
    return std::fmax(*ua, *ub);
}

// [sqrt(lo) one step below, sqrt(hi) one step above] of a positive interval.
CertResult<Iv> root_enclosure(Iv x) {
    // The double square root is correctly rounded, so one step outward at each end is enough to
    // enclose the true root.
    const double lo = step_below_positive(std::sqrt(x.lo));
    const double hi = next_up(std::sqrt(x.hi));
    if (lo == INFINITY || !std::isfinite(hi)) return refuse();
    return Iv{lo, hi};
}

// x times the point c: the point product when x is a point, [0, 0] for a
// zero x, otherwise two products stepped outward.
CertResult<Iv> scaled(Iv x, double c) {
    if (x.is_point()) return point_enclosure(point_result(Op::Mul, x.lo, c));
    if (x.is_zero()) return Iv{0.0, 0.0};
    const double a = x.lo * c;
    const double b = x.hi * c;
    if (!std::isfinite(a) || !std::isfinite(b)) return refuse();
    return stepped(std::fmin(a, b), std::fmax(a, b));
}

Iv hull(Iv a, Iv b) noexcept { return {std::fmin(a.lo, b.lo), std::fmax(a.hi, b.hi)}; }

CertResult<Iv> srgb_power_branch(Iv x) {
    // The power is modelled as exp2(e * log2(x)), with an allowance at each step, because the
    // accuracy of pow follows from those parts.
    auto e = wgsl_div(Iv::point(1.0), Iv::point(kSrgbExponentDivisor));
    if (!e) return e;
    const double lo = std::fmax(x.lo, kSrgbFloor);
    const double hi = std::fmax(x.hi, kSrgbFloor);
    if (lo > hi) return refuse();
    auto log_lo = log2_point_interval(lo);
    if (!log_lo) return log_lo;
    auto log_hi = log2_point_interval(hi);
    if (!log_hi) return log_hi;
    // log2 increases, so the outer bounds at the two ends enclose the whole range.
    const Iv l{log_lo->lo, log_hi->hi};
    double w = kLog2AbsoluteError;
    // Near 1 the logarithm approaches zero and an ulp bound would be too tight, so the absolute
    // allowance applies within [0.5, 2]; elsewhere 3 ulp are used. x = 0.25 takes the ulp case.
    if (!(lo >= 0.5 && hi <= 2.0)) {
        auto u = largest_ulp(l.lo, l.hi);
        if (!u) return refuse(u.error());
        w = 3.0 * *u;
    }
    auto l_wide = widen(l, w);
    if (!l_wide) return l_wide;
    auto p = wgsl_mul(*e, *l_wide);
    if (!p) return p;
    auto exp_lo = exp2_point_interval(p->lo);
    if (!exp_lo) return exp_lo;
    auto exp_hi = exp2_point_interval(p->hi);
    if (!exp_hi) return exp_hi;
    const Iv ex{exp_lo->lo, exp_hi->hi};
    auto u = largest_ulp(ex.lo, ex.hi);
    if (!u) return refuse(u.error());
    // The exp2 allowance depends on its argument p, not on the result: a p of -2 costs 2 * 2 + 3 =
    // 7 ulp of the larger end.
    auto ex_wide = widen(ex, (2.0 * std::fmax(std::fabs(p->lo), std::fabs(p->hi)) + 3.0) * *u);
    if (!ex_wide) return ex_wide;
    auto g = rounded(scaled(*ex_wide, kSrgbScale));
    if (!g) return g;
    // A point keeps the exactness test of the subtraction; an interval is simply stepped outward.
    if (g->is_point()) return rounded(point_enclosure(point_result(Op::Sub, g->lo, kSrgbOffset)));
    return rounded(stepped(g->lo - kSrgbOffset, g->hi - kSrgbOffset));
}

}  // namespace

CertResult<double> model_ulp(double bound) {
    const float f = round_to_f32(bound);
    // Zero, or a bound that rounds to it, takes the smallest subnormal as its ulp, so the
    // allowance does not vanish there.
    if (f == 0.0f) return kModelSmallestSubnormal;
    return f32_ulp(f);
}

CertResult<Iv> wgsl_correct_result(double lo, double hi) {
    if (lo > hi || !std::isfinite(lo) || !std::isfinite(hi)) return refuse();
    const float c = round_to_f32(lo);
    // An exact f32 result must be returned by every implementation, so 0.5 stays [0.5, 0.5] with
    // no widening. Subnormals are left out because they may be flushed.
    if (lo == hi && f32_zero_or_normal(c) &&
        std::bit_cast<std::uint64_t>(static_cast<double>(c)) == std::bit_cast<std::uint64_t>(lo))
        return Iv{lo, lo};
    // Other bounds may round either way, so each goes to the neighbour beyond its nearest f32. The
    // point 1 + 2^-30 rounds to 1 and becomes [1 - 2^-24, 1 + 2^-23].
    const float e = round_to_f32(hi);
    if (!std::isfinite(c) || !std::isfinite(e)) return refuse();
    // Still needed after the point case above, since zero bounds must not be stepped into the
    // subnormals.
    if (lo == 0.0 && hi == 0.0) return Iv{0.0, 0.0};
    // The step's direction follows the sign of the rounded bound.
    double l = c == 0.0f ? -kModelSmallestSubnormal : static_cast<double>(f32_step_down(c));
    double u = e == 0.0f ? kModelSmallestSubnormal : static_cast<double>(f32_step_up(e));
    // Flush outward: an implementation may flush a subnormal result to zero.
    if (l != 0.0 && std::fabs(l) < kF32SmallestNormal) l = l < 0.0 ? -kF32SmallestNormal : 0.0;
    // The upper end only moves up: 2^-130 becomes 2^-126, and -2^-130 becomes 0. The lower end
    // mirrors this.
    if (u != 0.0 && std::fabs(u) < kF32SmallestNormal) u = u > 0.0 ? kF32SmallestNormal : 0.0;
    // Stepping up from the largest finite f32 gives infinity, so a result that close to overflow
    // is refused.
    if (!std::isfinite(l) || !std::isfinite(u) || !(l <= u)) return refuse();
    return Iv{l, u};
}

CertResult<Iv> wgsl_add(Iv a, Iv b) { return model_op(Op::Add, a, b); }
CertResult<Iv> wgsl_sub(Iv a, Iv b) { return model_op(Op::Sub, a, b); }

CertResult<Iv> wgsl_mul(Iv a, Iv b) {
    // A zero factor makes the product exactly zero, which avoids the outward steps of interval
    // multiplication. Two points go to model_op, where the exactness test handles them.
    if (!(a.is_point() && b.is_point()) && (a.is_zero() || b.is_zero())) return Iv{0.0, 0.0};
    return model_op(Op::Mul, a, b);
}

CertResult<Iv> wgsl_div(Iv a, Iv b) {
    const bool finite = std::isfinite(b.lo) && std::isfinite(b.hi);
    // The divisor must keep one sign and stay within the magnitudes for which WGSL states an
    // accuracy for division; this also excludes zero.
    const bool positive = b.lo >= kF32SmallestNormal && b.hi <= kF32LargestDivisor;
    const bool negative = b.lo >= -kF32LargestDivisor && b.hi <= -kF32SmallestNormal;
    if (!finite || !(positive || negative)) return refuse();
    auto r = rounded(Iv::div(a, b));
    if (!r) return r;
    // A zero numerator stays exactly zero instead of picking up the ulp allowance.
    if (r->is_zero()) return Iv{0.0, 0.0};
    auto u = largest_ulp(r->lo, r->hi);
    if (!u) return refuse(u.error());
    const double w = 2.5 * *u;
    // The extra step on each side covers the double rounding of the widening itself.
    return Iv{next_down(r->lo - w), next_up(r->hi + w)};
}

CertResult<Iv> wgsl_inverse_sqrt(Iv x) {
    if (!(x.lo > 0.0)) return refuse();
    auto s = root_enclosure(x);
    if (!s) return s;
    auto r = rounded(Iv::div(Iv::point(1.0), *s));
    if (!r) return r;
    // Ends that are subnormal in f32, or that would round to zero, are refused, as the relative
    // allowance below has no meaning for them.
    if (!f32_zero_or_normal(round_to_f32(r->lo)) || !f32_zero_or_normal(round_to_f32(r->hi)) ||
        !(r->lo > kF32HalfSmallestSubnormal) || !(r->hi > kF32HalfSmallestSubnormal))
        return refuse();
    auto u = largest_ulp(r->lo, r->hi);
    if (!u) return refuse(u.error());
    auto out = widen(*r, 2.0 * *u);
    // The widened lower bound must stay positive, because wgsl_sqrt and wgsl_normalize3 divide by
    // this result.
    if (!out || !(out->lo > 0.0)) return refuse();
    return out;
}

CertResult<Iv> wgsl_sqrt(Iv x) {
    auto r = wgsl_inverse_sqrt(x);
    if (!r) return r;
    // WGSL derives sqrt from inverseSqrt, so the allowances of both steps add up. For x = 4 the
    // first step gives about 0.5 and the second about 2.
    return wgsl_div(Iv::point(1.0), *r);
}

CertResult<Iv> wgsl_dot3(const Iv3& a, const Iv3& b) {
    Iv p[3];
    for (int k = 0; k < 3; ++k) {
        auto pk = wgsl_mul(a[k], b[k]);
        if (!pk) return pk;
        p[k] = *pk;
    }
    // First grouping, (p0 + p1) + p2; the second below adds p1 and p2 first. Rounded sums are not
    // associative, so both are needed.
    auto s = wgsl_add(p[0], p[1]);
    if (!s) return s;
    auto left = wgsl_add(*s, p[2]);
    if (!left) return left;
    auto t = wgsl_add(p[1], p[2]);
    if (!t) return t;
    auto right = wgsl_add(p[0], *t);
    if (!right) return right;
    Iv e[3];
    for (int k = 0; k < 3; ++k) {
        // Unrounded products, summed and rounded once, cover an implementation that fuses the
        // additions.
        auto ek = Iv::mul(a[k], b[k]);
        if (!ek) return ek;
        e[k] = *ek;
    }
    auto e01 = Iv::add(e[0], e[1]);
    if (!e01) return e01;
    auto exact = rounded(Iv::add(*e01, e[2]));
    if (!exact) return exact;
    return hull(hull(*left, *right), *exact);
}

CertResult<Iv3> wgsl_cross3(const Iv3& a, const Iv3& b) {
    // Index pairs in cyclic order: component 0 is a[1] * b[2] - a[2] * b[1].
    constexpr int kFirst[3] = {1, 2, 0};
    constexpr int kSecond[3] = {2, 0, 1};
    Iv3 out;
    for (int k = 0; k < 3; ++k) {
        auto p = wgsl_mul(a[kFirst[k]], b[kSecond[k]]);
        if (!p) return refuse(p.error());
        auto q = wgsl_mul(a[kSecond[k]], b[kFirst[k]]);
        if (!q) return refuse(q.error());
        auto c = wgsl_sub(*p, *q);
        if (!c) return refuse(c.error());
        out[k] = *c;
    }
    return out;
}

CertResult<Iv3> wgsl_normalize3(const Iv3& v) {
    auto d = wgsl_dot3(v, v);
    if (!d) return refuse(d.error());
    // A vector whose squared length may be zero has no direction and is refused.
    if (!(d->lo > 0.0)) return refuse();
    auto r = wgsl_inverse_sqrt(*d);
    if (!r) return refuse(r.error());
    // The length comes from the reciprocal of inverseSqrt, and each component is divided by it.
    // (3, 0, 4) has squared length 25, length about 5 and result about (0.6, 0, 0.8).
    auto n = wgsl_div(Iv::point(1.0), *r);
    if (!n) return refuse(n.error());
    if (!(n->lo > 0.0)) return refuse();
    Iv3 out;
    for (int k = 0; k < 3; ++k) {
        auto c = wgsl_div(v[k], *n);
        if (!c) return refuse(c.error());
        out[k] = *c;
    }
    return out;
}

CertResult<Iv> wgsl_mix(Iv x, Iv y, Iv t) {
    // x·(1 - t) + y·t as the kernel writes it.
    auto o = t.is_point() ? point_enclosure(point_result(Op::Sub, 1.0, t.lo)) : stepped(1.0 - t.hi, 1.0 - t.lo);
    // 1 - t is rounded before it is used as a factor, as the shader would store it; the fused
    // variant further down skips this rounding.
    auto o_rounded = rounded(o);
    if (!o_rounded) return o_rounded;
    auto xo = wgsl_mul(x, *o_rounded);
    if (!xo) return xo;
    auto yt = wgsl_mul(y, t);
    if (!yt) return yt;
    auto a = wgsl_add(*xo, *yt);
    if (!a) return a;
    // x + t·(y - x).
    auto d = wgsl_sub(y, x);
    if (!d) return d;
    auto td = wgsl_mul(t, *d);
    if (!td) return td;
    auto f = wgsl_add(x, *td);
    if (!f) return f;
    // The exact value, for an implementation that fuses.
    auto one_minus_t = Iv::sub(Iv::point(1.0), t);
    if (!one_minus_t) return one_minus_t;
    auto ex = Iv::mul(x, *one_minus_t);
    if (!ex) return ex;
    auto ey = Iv::mul(y, t);
    if (!ey) return ey;
    auto m = rounded(Iv::add(*ex, *ey));
    if (!m) return m;
    return hull(hull(*a, *f), *m);
}

CertResult<Iv> wgsl_acos(Iv x) {
    // Rounding in a normalised direction can carry a component just past 1, so the argument is cut
    // to [-1, 1] first.
    Iv c;
    if (x.hi <= -1.0)
        c = Iv::point(-1.0);
    else if (x.lo >= 1.0)
        c = Iv::point(1.0);
    else
        c = Iv{std::fmax(x.lo, -1.0), std::fmin(x.hi, 1.0)};
    Iv sq{0.0, 0.0};
    if (!c.is_zero()) {
        // The three products enclose the square even when c straddles zero, though loosely: [-0.5,
        // 0.25] gives 0.0625, 0.25 and -0.125, hence about [-0.125, 0.25].
        const double p[3] = {c.hi * c.hi, c.lo * c.lo, c.lo * c.hi};
        for (double v : p)
            if (!std::isfinite(v)) return refuse();
        auto s = stepped(std::fmin(std::fmin(p[0], p[1]), p[2]), std::fmax(std::fmax(p[0], p[1]), p[2]));
        if (!s) return s;
        sq = *s;
    }
    auto m = stepped(1.0 - sq.hi, 1.0 - sq.lo);
    if (!m) return m;
    // An argument reaching -1 or 1 leaves no positive lower bound for 1 - x² and is refused, so
    // angles right at 0 or pi are not enclosed.
    if (!(m->lo > 0.0)) return refuse();
    auto s = root_enclosure(*m);
    if (!s) return s;
    // acos x = atan2(sqrt(1 - x²), x); the first argument is positive, so
    // only the divisor of the chosen case must exclude zero (x = 0 included).
    auto theta = atan2_by_magnitudes(*s, c);
    if (!theta) return theta;
    if (!f32_zero_or_normal(round_to_f32(theta->lo)) || !f32_zero_or_normal(round_to_f32(theta->hi)))
        return refuse();
    auto u = largest_ulp(theta->lo, theta->hi);
    if (!u) return refuse(u.error());
    // The absolute allowance takes over for small angles, where 4096 ulp would be less than it.
    return widen(*theta, std::fmax(4096.0 * *u, kAcosAbsoluteError));
}

CertResult<Iv> wgsl_trig(std::uint8_t kind, Iv x) {
    if (x.hi < x.lo || !std::isfinite(x.lo) || !std::isfinite(x.hi)) return refuse();
    auto a = trig_point_interval(kind, x.lo);
    if (!a) return a;
    auto b = trig_point_interval(kind, x.hi);
    if (!b) return b;
    // Sine and cosine have slopes of at most one in magnitude, so no value inside the interval
    // departs from an end value by more than the width. This covers a peak between the ends, as at
    // pi / 2 in [1.5, 1.6].
    const double w = next_up(x.hi - x.lo);
    // Each subtraction gets its own outward step, because each one rounds in double.
    const double lo = next_down(next_down(std::fmin(a->lo, b->lo) - w) - kTrigAbsoluteError);
    const double hi = next_up(next_up(std::fmax(a->hi, b->hi) + w) + kTrigAbsoluteError);
    return finite_iv(lo, hi);
}

CertResult<Iv> wgsl_srgb(Iv x) {
    // The linear and power pieces need x wholly on one side of the threshold. An interval that
    // straddles it is refused, since the shader could take either branch.
    if (x.hi <= kSrgbThreshold) return rounded(scaled(x, kSrgbSlope));
    if (x.lo > kSrgbThreshold) return srgb_power_branch(x);
    return refuse();
}

}  // namespace qv::trace::geometry_cert
