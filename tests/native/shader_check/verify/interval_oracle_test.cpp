// The interval rules against exact arithmetic (GNU MPFR): for random
// operands drawn inside random intervals (subnormals, zeros of both signs and
// values near the overflow bound among them), the correctly rounded single
// result lies in the rule's interval, also with inputs and outputs flushed to
// zero, and also two units either side for the operations a GPU computes
// less exactly; and the hull of the results met, widened as the rule's
// precision says (three units for those), lies in the interval.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "shader_check/verify/domain.hpp"

namespace qv::shader_check::verify::domain {
namespace {

// An interval with its fields as given, no rule applied.
Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}

constexpr int kIntervals = 10000;
constexpr int kSamplesPerInterval = 10;  // 100,000 operand tuples per operation
constexpr mpfr_prec_t kBits = 1100;      // exact for every sum and product of singles here

class Exact {
public:
    Exact() { mpfr_init2(x_, kBits); }
    explicit Exact(float v) : Exact() { mpfr_set_flt(x_, v, MPFR_RNDN); }
    ~Exact() { mpfr_clear(x_); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    mpfr_ptr get() { return x_; }
    float nearest() const { return mpfr_get_flt(x_, MPFR_RNDN); }
    float down() const { return mpfr_get_flt(x_, MPFR_RNDD); }
    float up() const { return mpfr_get_flt(x_, MPFR_RNDU); }

private:
    mpfr_t x_;
};

enum class Op { Add, Sub, Mul, Square, Mix, Div, Sqrt, InverseSqrt };

const char* op_name(Op op) {
    switch (op) {
        case Op::Add: return "add";
        case Op::Sub: return "sub";
        case Op::Mul: return "mul";
        case Op::Square: return "square";
        case Op::Mix: return "mix";
        case Op::Div: return "div";
        case Op::Sqrt: return "sqrt";
        case Op::InverseSqrt: return "inverse_sqrt";
    }
    return "?";
}

int arity(Op op) {
    switch (op) {
        case Op::Square:
        case Op::Sqrt:
        case Op::InverseSqrt: return 1;
        case Op::Mix: return 3;
        default: return 2;
    }
}

bool loose(Op op) { return op == Op::Div || op == Op::Sqrt || op == Op::InverseSqrt; }

Interval apply(Op op, const Interval& a, const Interval& b, const Interval& c) {
    switch (op) {
        case Op::Add: return a.add(b);
        case Op::Sub: return a.sub(b);
        case Op::Mul: return a.mul(b);
        case Op::Square: return a.square();
        case Op::Mix: return a.mix(b, c);
        case Op::Div: return a.div(b);
        case Op::Sqrt: return a.sqrt();
        case Op::InverseSqrt: return a.inverse_sqrt();
    }
    return Interval::full();
}

// The exact result, rounded as `round` says.
float exact(Op op, float x, float y, float t, float (Exact::*round)() const) {
    Exact r, a(x), b(y), w(t);
    switch (op) {
        case Op::Add: mpfr_add(r.get(), a.get(), b.get(), MPFR_RNDN); break;
        case Op::Sub: mpfr_sub(r.get(), a.get(), b.get(), MPFR_RNDN); break;
        case Op::Mul: mpfr_mul(r.get(), a.get(), b.get(), MPFR_RNDN); break;
        case Op::Square: mpfr_sqr(r.get(), a.get(), MPFR_RNDN); break;
        case Op::Mix: {
            Exact one_minus_t, left, right;
            mpfr_ui_sub(one_minus_t.get(), 1, w.get(), MPFR_RNDN);
            mpfr_mul(left.get(), a.get(), one_minus_t.get(), MPFR_RNDN);
            mpfr_mul(right.get(), b.get(), w.get(), MPFR_RNDN);
            mpfr_add(r.get(), left.get(), right.get(), MPFR_RNDN);
            break;
        }
        case Op::Div: mpfr_div(r.get(), a.get(), b.get(), MPFR_RNDN); break;
        case Op::Sqrt: mpfr_sqrt(r.get(), a.get(), MPFR_RNDN); break;
        case Op::InverseSqrt: mpfr_rec_sqrt(r.get(), a.get(), MPFR_RNDN); break;
    }
    return (r.*round)();
}

bool is_subnormal(float x) { return x != 0.0f && std::fabs(x) < std::numeric_limits<float>::min(); }
float flushed(float x) { return is_subnormal(x) ? std::copysign(0.0f, x) : x; }

bool contains(const Interval& r, float v) {
    if (std::isnan(v)) return r.may_nan;
    if (v == INFINITY) return r.may_pos_inf;
    if (v == -INFINITY) return r.may_neg_inf;
    if (v == 0.0f && std::signbit(v)) return r.may_neg_zero;
    return r.lo <= v && v <= r.hi;
}

// Single values in their total order (-0.0 just below +0.0).
std::uint32_t order_key(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}
float from_order_key(std::uint32_t key) {
    return std::bit_cast<float>((key & 0x80000000u) ? key & 0x7FFFFFFFu : ~key);
}

class Draw {
public:
    explicit Draw(std::uint64_t seed) : rng_(seed) {}

    float value() {
        const auto sign = (rng_() & 1u) ? 0x80000000u : 0u;
        switch (pick(8)) {
            case 0: return std::bit_cast<float>(sign | static_cast<std::uint32_t>(1 + pick(0x7FFFFF)));  // subnormal
            case 1: return std::bit_cast<float>(sign);                                                    // ±0
            case 2: return std::bit_cast<float>(sign | static_cast<std::uint32_t>(0x7F000000u + pick(0x800000)));  // near overflow
            case 3: return std::bit_cast<float>(sign | static_cast<std::uint32_t>(0x00800000u + pick(0x1000000)));  // smallest normals
            case 4:
            case 5: return std::bit_cast<float>(sign | static_cast<std::uint32_t>(0x3C000000u + pick(0x7000000)));  // ordinary
            default: return std::bit_cast<float>(sign | static_cast<std::uint32_t>(pick(0x7F800000)));  // any finite
        }
    }

    Interval interval() {
        float a = value();
        float b = pick(4) == 0 ? a : value();
        if (order_key(b) < order_key(a)) std::swap(a, b);
        return *Interval::make(a, b);
    }

    float inside(const Interval& r) {
        float x;
        switch (pick(5)) {
            case 0: x = r.lo; break;
            case 1: x = r.hi; break;
            default: {
                const std::uint32_t lo = order_key(r.lo), hi = order_key(r.hi);
                x = from_order_key(lo + static_cast<std::uint32_t>(pick(std::uint64_t{hi} - lo + 1)));
            }
        }
        if (x == 0.0f) x = r.may_neg_zero && pick(2) ? -0.0f : 0.0f;
        return x;
    }

    std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }

private:
    std::mt19937_64 rng_;
};

// r itself and up to two steps either side, stopping at zero.
std::vector<float> within_two_units(float r) {
    std::vector<float> out{r};
    if (!std::isfinite(r) || r == 0.0f) return out;
    float down = r, up = r;
    for (int i = 0; i < 2; ++i) {
        if (down != 0.0f) out.push_back(down = step_down(down));
        if (up != 0.0f) out.push_back(up = step_up(up));
    }
    return out;
}

std::string describe(Op op, const Interval& a, const Interval& b, const Interval& c, float x, float y, float t,
                     float v, const Interval& r) {
    std::string s = std::string(op_name(op)) + " of " + render(a);
    if (arity(op) > 1) s += ", " + render(b);
    if (arity(op) > 2) s += ", " + render(c);
    s += " at (" + render_float(x) + ", " + render_float(y) + ", " + render_float(t) + ") gives " +
         render_float(v) + ", outside " + render(r);
    return s;
}

// The hull of the results met, widened as the rule's precision says, lies
// in the interval as a whole.
void expect_hull_inside(Op op, float lo, float hi, const Interval& r, const std::string& operands) {
    if (!(lo <= hi)) return;  // no finite result met
    Interval hull = raw(lo, hi).flush_subnormals();
    if (loose(op)) hull = expand_ulps(hull);
    if (hull.identical(Interval::full())) return;
    EXPECT_TRUE(r.lo <= hull.lo && hull.hi <= r.hi) << op_name(op) << " of " << operands << ": hull "
                                                    << render(hull) << " is not inside " << render(r);
}

class IntervalOracle : public ::testing::TestWithParam<Op> {};

TEST_P(IntervalOracle, EveryCorrectlyRoundedResultLiesInTheInterval) {
    const Op op = GetParam();
    Draw draw(0x5EED0000u + static_cast<unsigned>(op));
    int misses = 0, checked = 0, bounded = 0;
    for (int i = 0; i < kIntervals && misses < 5; ++i) {
        Interval a = draw.interval();
        // Square roots mostly of ranges they bound: three draws in four mirrored to non-negative.
        if ((op == Op::Sqrt || op == Op::InverseSqrt) && draw.pick(4) != 0)
            a = *Interval::make(std::min(std::fabs(a.lo), std::fabs(a.hi)), std::max(std::fabs(a.lo), std::fabs(a.hi)));
        Interval b = draw.interval();
        Interval c = draw.interval();
        if (op == Op::Mix) c = *Interval::make(std::fabs(c.lo) < 1 ? 0.0f : 0.25f, 0.75f);  // weights in [0, 1]
        const Interval r = apply(op, a, b, c);
        if (!r.identical(Interval::full())) ++bounded;
        float hull_lo = INFINITY, hull_hi = -INFINITY;
        for (int s = 0; s < kSamplesPerInterval; ++s) {
            const float x = draw.inside(a), y = draw.inside(b), t = draw.inside(c);
            std::vector<float> results = {exact(op, x, y, t, &Exact::nearest)};
            const float flushed_result = flushed(exact(op, flushed(x), flushed(y), flushed(t), &Exact::nearest));
            results.push_back(flushed_result);
            for (const float v : results)
                if (std::isfinite(v)) {
                    hull_lo = std::min(hull_lo, v);
                    hull_hi = std::max(hull_hi, v);
                }
            if (loose(op)) {
                std::vector<float> spread;
                for (const float v : results)
                    for (const float w : within_two_units(v)) spread.push_back(w);
                results = spread;
            }
            for (const float v : results) {
                ++checked;
                if (!contains(r, v) && misses++ < 5) ADD_FAILURE() << describe(op, a, b, c, x, y, t, v, r);
            }
        }
        expect_hull_inside(op, hull_lo, hull_hi, r, render(a) + ", " + render(b) + ", " + render(c));
    }
    EXPECT_EQ(misses, 0);
    EXPECT_GE(checked, kIntervals * kSamplesPerInterval * 2);
    // Most draws are bounded: the test does not pass on full intervals alone.
    EXPECT_GT(bounded, kIntervals / 5) << op_name(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Operations, IntervalOracle,
                         ::testing::Values(Op::Add, Op::Sub, Op::Mul, Op::Square, Op::Mix, Op::Div, Op::Sqrt,
                                           Op::InverseSqrt),
                         [](const auto& info) { return std::string(op_name(info.param)); });

}  // namespace
}  // namespace qv::shader_check::verify::domain
