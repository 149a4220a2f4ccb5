// The one-operand rules and pow against exact values (GNU MPFR): for points
// drawn inside random finite intervals (subnormals and zeros of both signs
// among them), the exact value of the function lies within the rule's
// result, or the result admits the NaN or infinity the function gives there.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "shader_check/verify/value.hpp"

namespace qv::shader_check::verify::ir::value::lanes_oracle_test {
namespace {

using Op = Value::UnaryOp;

constexpr int kIntervals = 10000;
constexpr int kSamplesPerInterval = 10;  // 100,000 points per rule
// A single has 24 significant bits, so a product of two takes at most 48 and is exact here. For
// the other functions the rounding error is far below the spacing of the single bounds it is
// compared with.
constexpr mpfr_prec_t kBits = 256;

// The cases are mixed on purpose, since uniform draws would hardly ever hit a subnormal or a zero.
// Two of the six outcomes fall to the default branch.
float draw_float(std::mt19937_64& rng) {
    switch (rng() % 6) {
        // A pattern below 0x00800000 has a zero exponent field, which makes it a subnormal or
        // zero; the top bit then picks the sign.
        case 0: return std::bit_cast<float>(static_cast<std::uint32_t>(rng() % 0x00800000u) | (rng() % 2 ? 0x80000000u : 0u));
        case 1: return rng() % 2 ? 0.0f : -0.0f;
        case 2: return std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng);
        case 3: return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
        default: {
            // Random bits spread the values over all exponents. Patterns for NaN and infinity are
            // replaced by 1, because Interval::make refuses them.
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            return std::isfinite(f) ? f : 1.0f;
        }
    }
}

Interval draw_interval(std::mt19937_64& rng) {
    float a = draw_float(rng);
    // About a third of the intervals are single points, where a rule has the least slack to hide
    // an error.
    float b = rng() % 3 == 0 ? a : draw_float(rng);
    // make requires lo <= hi, so the order is restored before its result is dereferenced. Zeros of
    // opposite sign compare equal and pass in either order.
    if (b < a) std::swap(a, b);
    return *Interval::make(a, b);
}

float draw_inside(std::mt19937_64& rng, const Interval& x) {
    // A quarter of the samples sit on a bound, where monotone functions take their extremes and a
    // result that is too narrow shows first.
    if (rng() % 4 == 0) return rng() % 2 ? x.lo : x.hi;
    return std::uniform_real_distribution<float>(x.lo, x.hi)(rng);
}

// Owns one MPFR number, so that an early return from a failed ASSERT still frees it. Copying is
// deleted because mpfr_t holds a pointer to its digits, and two copies would clear the same
// memory.
class Exact {
public:
    Exact() { mpfr_init2(v_, kBits); }
    ~Exact() { mpfr_clear(v_); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

// The exact value lies in the result, or the result admits what it is.
bool admits(const Interval& r, mpfr_srcptr exact) {
    // NaN has to be settled first: MPFR comparisons return 0 for it, so it would otherwise pass
    // the final range check.
    if (mpfr_nan_p(exact)) return r.may_nan;
    // An infinity must be admitted by the flag of its own sign; the bounds do not count, as they
    // are finite even in the full interval.
    if (mpfr_inf_p(exact)) return mpfr_sgn(exact) > 0 ? r.may_pos_inf : r.may_neg_inf;
    // A result in the subnormal band may be flushed to zero.
    if (mpfr_cmpabs_ui(exact, 0) >= 0 && mpfr_cmp_d(exact, domain::kSmallestNormal) < 0 &&
        mpfr_cmp_d(exact, -domain::kSmallestNormal) > 0 && r.contains_zero())
        return true;
    // Beyond the largest single the GPU result is an infinity.
    if (mpfr_cmp_d(exact, domain::kLargestFiniteAsDouble) > 0 && r.may_pos_inf) return true;
    if (mpfr_cmp_d(exact, -domain::kLargestFiniteAsDouble) < 0 && r.may_neg_inf) return true;
    // The bounds convert from float to double exactly, so this comparison adds no error. Inverted
    // bounds of an empty range reject every finite value.
    return mpfr_cmp_d(exact, r.lo) >= 0 && mpfr_cmp_d(exact, r.hi) <= 0;
}

void exact_unary(Op op, float x, mpfr_ptr out) {
    Exact in;
    // Each float fits in 256 bits, so the input is exact and the function call is the first step
    // that can round.
    mpfr_set_flt(in.get(), x, MPFR_RNDN);
    switch (op) {
        // The cosine alone stands for this operation.
        case Op::CosSin: mpfr_cos(out, in.get(), MPFR_RNDN); break;
        case Op::Tan: mpfr_tan(out, in.get(), MPFR_RNDN); break;
        case Op::Acos: mpfr_acos(out, in.get(), MPFR_RNDN); break;
        case Op::Asin: mpfr_asin(out, in.get(), MPFR_RNDN); break;
        case Op::Atan: mpfr_atan(out, in.get(), MPFR_RNDN); break;
        case Op::Exp: mpfr_exp(out, in.get(), MPFR_RNDN); break;
        case Op::Exp2: mpfr_exp2(out, in.get(), MPFR_RNDN); break;
        case Op::Log: mpfr_log(out, in.get(), MPFR_RNDN); break;
        case Op::Log2: mpfr_log2(out, in.get(), MPFR_RNDN); break;
        case Op::Floor: mpfr_floor(out, in.get()); break;
        case Op::Ceil: mpfr_ceil(out, in.get()); break;
        // Rounding to nearest takes ties to the even integer, so 2.5 gives 2 and 3.5 gives 4.
        case Op::Round: mpfr_rint(out, in.get(), MPFR_RNDN); break;
        case Op::Trunc: mpfr_trunc(out, in.get()); break;
        // mpfr_frac keeps the sign of its input, while the expected value is x - floor(x). For
        // -0.25 it gives -0.25, and adding 1 yields 0.75.
        case Op::Fract: mpfr_frac(out, in.get(), MPFR_RNDN); if (mpfr_sgn(out) < 0) mpfr_add_ui(out, out, 1, MPFR_RNDN); break;
        case Op::Radians:
        case Op::Degrees: {  // x * pi / 180 and x * 180 / pi, with the real pi
            Exact pi;
            mpfr_const_pi(pi.get(), MPFR_RNDN);
            if (op == Op::Radians) {
                mpfr_mul(out, in.get(), pi.get(), MPFR_RNDN);
                mpfr_div_ui(out, out, 180, MPFR_RNDN);
            } else {
                mpfr_mul_ui(out, in.get(), 180, MPFR_RNDN);
                mpfr_div(out, out, pi.get(), MPFR_RNDN);
            }
            break;
        }
        // Computes x / (x + 1). The 1 must match the last argument that the test passes to
        // unary_float.
        case Op::OffsetQuotient: {  // k = 1
            Exact d;
            mpfr_add_ui(d.get(), in.get(), 1, MPFR_RNDN);
            mpfr_div(out, in.get(), d.get(), MPFR_RNDN);
            break;
        }
        // An operation without a case here yields NaN, so its test passes only where the rule's
        // result admits NaN.
        default: mpfr_set_nan(out); break;
    }
}

struct UnaryOracleCase {
    const char* name;
    Op op;
    bool nonnegative;  // the rule applies to non-negative lanes only
};

class UnaryOracle : public ::testing::TestWithParam<UnaryOracleCase> {};

TEST_P(UnaryOracle, ExactValuesLieInTheResult) {
    const UnaryOracleCase& c = GetParam();
    // The seed is fixed and differs by operation, so a failure repeats on the next run and each
    // rule gets its own draws.
    std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(c.op));
    Exact exact;
    int bounded = 0;
    for (int i = 0; i < kIntervals; ++i) {
        Interval x = draw_interval(rng);
        // Takes the magnitudes of both bounds and puts the smaller first, so [-3, 2] becomes [2,
        // 3]. Both are then non-negative and ordered, as make requires.
        if (c.nonnegative) x = *Interval::make(std::fabs(x.lo) < std::fabs(x.hi) ? std::fabs(x.lo) : std::fabs(x.hi),
                                               std::fmax(std::fabs(x.lo), std::fabs(x.hi)));
        const auto result = Value::unary_float(c.op, Value::of_float(x), 1.0f);
        ASSERT_TRUE(result && result->as_float());
        const Interval r = *result->as_float();
        if (!r.has_non_finite_flag()) ++bounded;
        for (int s = 0; s < kSamplesPerInterval; ++s) {
            const float p = draw_inside(rng, x);
            exact_unary(c.op, p, exact.get());
            // The assertion ends the test at the first miss, which keeps one wrong rule from
            // printing thousands of lines.
            ASSERT_TRUE(admits(r, exact.get())) << c.name << " of " << p << " in " << domain::render(x) << " outside "
                                                << domain::render(r);
        }
    }
    // The full interval admits every value, so a rule that always gave up would pass the loop.
    // More than 1,000 of the 10,000 results must therefore be free of non-finite flags.
    EXPECT_GT(bounded, kIntervals / 10) << "too few draws bounded to test anything";
}

// Log and log2 get non-negative lanes that can include zero, where the exact value is -inf and the
// result must carry that flag. The names are used unchanged, so they must be valid GoogleTest
// names.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnaryOracle,
    ::testing::Values(UnaryOracleCase{"cos", Op::CosSin, false}, UnaryOracleCase{"tan", Op::Tan, false},
                      UnaryOracleCase{"acos", Op::Acos, false}, UnaryOracleCase{"asin", Op::Asin, false},
                      UnaryOracleCase{"atan", Op::Atan, false}, UnaryOracleCase{"exp", Op::Exp, false},
                      UnaryOracleCase{"exp2", Op::Exp2, false}, UnaryOracleCase{"log", Op::Log, true},
                      UnaryOracleCase{"log2", Op::Log2, true}, UnaryOracleCase{"floor", Op::Floor, false},
                      UnaryOracleCase{"ceil", Op::Ceil, false}, UnaryOracleCase{"round", Op::Round, false},
                      UnaryOracleCase{"trunc", Op::Trunc, false}, UnaryOracleCase{"fract", Op::Fract, false},
                      UnaryOracleCase{"radians", Op::Radians, false}, UnaryOracleCase{"degrees", Op::Degrees, false},
                      UnaryOracleCase{"offset_quotient", Op::OffsetQuotient, true}),
    [](const ::testing::TestParamInfo<UnaryOracleCase>& info) { return std::string(info.param.name); });

TEST(PowOracle, ExactValuesLieInTheResult) {
    std::mt19937_64 rng(0x5eedf00du);
    Exact base;
    Exact power;
    Exact exponent;
    int bounded = 0;
    for (int i = 0; i < kIntervals; ++i) {
        Interval b = draw_interval(rng);
        // Half of the bases are cut at zero: [-3, 2] becomes [0, 2] and a wholly negative range
        // becomes zero. The rest keep negative values, for which a non-integer exponent gives NaN
        // that the result must admit.
        if (rng() % 2) b = *Interval::make(std::fmax(b.lo, 0.0f), std::fmax(b.hi, 0.0f));
        Interval e = draw_interval(rng);
        // Clamping keeps the bounds ordered, so make succeeds. Exponents within 8 give moderate
        // powers for moderate bases, such as 100^8 = 1e16, which a rule can bound.
        if (rng() % 2) e = *Interval::make(std::clamp(e.lo, -8.0f, 8.0f), std::clamp(e.hi, -8.0f, 8.0f));
        const auto result = Value::binary_float(Value::FloatOp::Pow, Value::of_float(b), Value::of_float(e));
        ASSERT_TRUE(result && result->as_float());
        const Interval r = *result->as_float();
        if (!r.has_non_finite_flag()) ++bounded;
        for (int s = 0; s < kSamplesPerInterval; ++s) {
            const float pb = draw_inside(rng, b);
            const float pe = draw_inside(rng, e);
            mpfr_set_flt(base.get(), pb, MPFR_RNDN);
            mpfr_set_flt(exponent.get(), pe, MPFR_RNDN);
            mpfr_pow(power.get(), base.get(), exponent.get(), MPFR_RNDN);
            ASSERT_TRUE(admits(r, power.get())) << pb << " ^ " << pe << " outside " << domain::render(r);
        }
    }
    EXPECT_GT(bounded, kIntervals / 10);
}

// Both a fused GPU fma (a·b + c rounded once to single) and an unfused one
// (the product rounded to single, then the sum rounded) lie in the interval.
TEST(FmaOracle, FusedAndUnfusedValuesLieInTheResult) {
    std::mt19937_64 rng(0x5eedfaau);
    Exact a;
    Exact b;
    Exact c;
    Exact fused;
    Exact product;
    int bounded = 0;
    for (int i = 0; i < kIntervals; ++i) {
        const Interval ia = draw_interval(rng);
        const Interval ib = draw_interval(rng);
        const Interval ic = draw_interval(rng);
        const Interval r = ia.fma(ib, ic);
        if (!r.has_non_finite_flag()) ++bounded;
        for (int s = 0; s < kSamplesPerInterval; ++s) {
            mpfr_set_flt(a.get(), draw_inside(rng, ia), MPFR_RNDN);
            mpfr_set_flt(b.get(), draw_inside(rng, ib), MPFR_RNDN);
            mpfr_set_flt(c.get(), draw_inside(rng, ic), MPFR_RNDN);
            mpfr_mul(product.get(), a.get(), b.get(), MPFR_RNDN);  // exact at 256 bits
            mpfr_add(fused.get(), product.get(), c.get(), MPFR_RNDN);
            // This is the single rounding of a fused operation. It can turn a large sum into an
            // infinity, which admits then looks up in the flags.
            mpfr_set_flt(fused.get(), mpfr_get_flt(fused.get(), MPFR_RNDN), MPFR_RNDN);
            ASSERT_TRUE(admits(r, fused.get())) << "fused outside " << domain::render(r);
            // The product is rounded on its own, which can change the outcome: with a·b = 4e38 and
            // c = -1e38 the fused value is 3e38, but here the product is already +inf and stays so
            // after the sum.
            mpfr_set_flt(product.get(), mpfr_get_flt(product.get(), MPFR_RNDN), MPFR_RNDN);
            // Reuses the variable for the unfused value, so the fused one must have been checked
            // before this point.
            mpfr_add(fused.get(), product.get(), c.get(), MPFR_RNDN);
            mpfr_set_flt(fused.get(), mpfr_get_flt(fused.get(), MPFR_RNDN), MPFR_RNDN);
            ASSERT_TRUE(admits(r, fused.get()))
                << "unfused " << mpfr_get_d(a.get(), MPFR_RNDN) << " * " << mpfr_get_d(b.get(), MPFR_RNDN) << " + "
                << mpfr_get_d(c.get(), MPFR_RNDN) << " = " << mpfr_get_d(fused.get(), MPFR_RNDN) << " outside "
                << domain::render(r) << " of " << domain::render(ia) << domain::render(ib) << domain::render(ic);
        }
    }
    EXPECT_GT(bounded, kIntervals / 10);
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::value::lanes_oracle_test
