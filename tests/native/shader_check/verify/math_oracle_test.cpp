// The math built-ins' monotone rules against exact values (GNU MPFR): on a
// table of boxes, the result holds the exact value at sampled points, and its
// ends lie no further outside the exact values at the ends of the box than
// the error a GPU may add there (the box's allowance, from the accuracy WGSL
// requires of the built-in) and two units more: a rule is tight, not merely
// sound.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shader_check/verify/evaluator_ops.hpp"

namespace qv::shader_check::verify::ir::math_oracle_test {
namespace {

using domain::Interval;
using value::Value;
using shader_check::wgsl::MathFunction;

class Big {
public:
    Big() { mpfr_init2(v_, 256); }
    ~Big() { mpfr_clear(v_); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

// The exact function value at x (and y for pow).
void exact_value(MathFunction fun, float x, float y, mpfr_ptr out) {
    Big a, b;
    mpfr_set_flt(a.get(), x, MPFR_RNDN);
    mpfr_set_flt(b.get(), y, MPFR_RNDN);
    switch (fun) {
        case MathFunction::Tan: mpfr_tan(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Acos: mpfr_acos(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Asin: mpfr_asin(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Atan: mpfr_atan(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Exp: mpfr_exp(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Log: mpfr_log(out, a.get(), MPFR_RNDN); break;
        case MathFunction::Pow: mpfr_pow(out, a.get(), b.get(), MPFR_RNDN); break;
        default: mpfr_set_nan(out); break;
    }
}

struct Box {
    const char* name;
    MathFunction fun;
    float lo, hi;              // the argument (the base for pow)
    float exponent_lo = 0.0f;  // pow only
    float exponent_hi = 0.0f;
    // What the built-in may be off by at the box's ends: an absolute error
    // and units in the last place of the result.
    double absolute = 0.0;
    int units = 0;
};

class MathOracle : public ::testing::TestWithParam<Box> {};

TEST_P(MathOracle, HoldsTheExactValuesAndIsTight) {
    const Box& box = GetParam();
    const bool is_pow = box.fun == MathFunction::Pow;
    const Value x = Value::of_float(*Interval::make(box.lo, box.hi));
    const std::optional<Value> e =
        is_pow ? std::optional<Value>(Value::of_float(*Interval::make(box.exponent_lo, box.exponent_hi))) : std::nullopt;
    const auto result = ops::eval_math(box.fun, x, e, std::nullopt);
    ASSERT_TRUE(result && result->as_float());
    const Interval r = *result->as_float();
    ASSERT_FALSE(r.has_non_finite_flag()) << domain::render(r);

    Big v, least, greatest;
    mpfr_set_inf(least.get(), 1);
    mpfr_set_inf(greatest.get(), -1);
    std::mt19937_64 rng(0xf62u);
    std::uniform_real_distribution<float> draw_x(box.lo, box.hi), draw_e(box.exponent_lo, box.exponent_hi);
    const float xs[] = {box.lo, box.hi};
    const float es[] = {box.exponent_lo, box.exponent_hi};
    // The corners give the exact ends (every rule here is monotone in each
    // argument over the boxes of the table).
    for (const float px : xs)
        for (const float pe : es) {
            exact_value(box.fun, px, pe, v.get());
            mpfr_min(least.get(), least.get(), v.get(), MPFR_RNDN);
            mpfr_max(greatest.get(), greatest.get(), v.get(), MPFR_RNDN);
        }
    for (int i = 0; i < 2000; ++i) {
        const float px = draw_x(rng);
        const float pe = is_pow ? draw_e(rng) : 0.0f;
        exact_value(box.fun, px, pe, v.get());
        EXPECT_TRUE(mpfr_cmp_d(v.get(), r.lo) >= 0 && mpfr_cmp_d(v.get(), r.hi) <= 0)
            << box.name << " at " << px << ", " << pe << ": " << mpfr_get_d(v.get(), MPFR_RNDN) << " outside "
            << domain::render(r);
    }
    EXPECT_GE(mpfr_cmp_d(least.get(), r.lo), 0) << box.name << " lower end above the exact least value";
    EXPECT_LE(mpfr_cmp_d(greatest.get(), r.hi), 0) << box.name << " upper end below the exact greatest value";
    mpfr_sub_d(least.get(), least.get(), box.absolute, MPFR_RNDD);
    mpfr_add_d(greatest.get(), greatest.get(), box.absolute, MPFR_RNDU);
    float tight_lo = mpfr_get_flt(least.get(), MPFR_RNDD);
    float tight_hi = mpfr_get_flt(greatest.get(), MPFR_RNDU);
    for (int i = 0; i < box.units + 2; ++i) {
        tight_lo = domain::step_down(tight_lo);
        tight_hi = domain::step_up(tight_hi);
    }
    // A bound next to zero may be replaced by zero itself.
    EXPECT_TRUE(r.lo >= tight_lo || (r.lo == 0.0f && tight_lo <= 1e-37f)) << box.name << " " << domain::render(r);
    EXPECT_LE(r.hi, tight_hi) << box.name << " " << domain::render(r);
}

INSTANTIATE_TEST_SUITE_P(
    Math, MathOracle,
    // tan is sin / cos with 2^-11 on each: (sin + 2^-11) / (cos - 2^-11) at
    // the pole's side. acos, asin and atan: 4096 units of the angle (of pi
    // for the whole domain), or 6.81e-5 where that is worse. exp: 3 + 2|x|
    // units. log: 2^-21 on [0.5, 2], three units elsewhere. pow is
    // exp2(y log2 x): exp2's 3 + 2|y log2 x| units and log2's error times |y|.
    ::testing::Values(Box{"tan_up_to_1_5", MathFunction::Tan, 0.0f, 1.5f, 0, 0, 0.106},
                      Box{"tan_negative", MathFunction::Tan, -1.2f, -0.1f, 0, 0, 0.0049},
                      Box{"acos_unit", MathFunction::Acos, 0.0f, 1.0f, 0, 0, 4.9e-4},
                      Box{"acos_whole_domain", MathFunction::Acos, -1.0f, 1.0f, 0, 0, 9.8e-4},
                      Box{"asin_part", MathFunction::Asin, -0.7f, 0.3f, 0, 0, 2.45e-4},
                      Box{"atan_wide", MathFunction::Atan, -1000.0f, 3.0f, 0, 0, 4.9e-4},
                      Box{"exp_unit", MathFunction::Exp, 0.0f, 1.0f, 0, 0, 0, 5},
                      Box{"exp_negative", MathFunction::Exp, -80.0f, -3.0f, 0, 0, 0, 163},
                      Box{"exp_near_the_top", MathFunction::Exp, 10.0f, 88.0f, 0, 0, 0, 179},
                      Box{"log_to_e", MathFunction::Log, 1.0f, 2.71828175f, 0, 0, 0x1p-21, 3},
                      Box{"log_small", MathFunction::Log, 1e-30f, 0.5f, 0, 0, 0x1p-21, 3},
                      Box{"pow_square_root", MathFunction::Pow, 1.0f, 4.0f, 0.5f, 0.5f, 0, 10},
                      Box{"pow_growing", MathFunction::Pow, 1.5f, 3.0f, 0.25f, 4.0f, 0, 31},
                      Box{"pow_fractional_base", MathFunction::Pow, 0.1f, 0.9f, 1.0f, 2.5f, 0, 48},
                      Box{"pow_negative_exponent", MathFunction::Pow, 2.0f, 8.0f, -3.0f, -0.5f, 0, 57}),
    [](const ::testing::TestParamInfo<Box>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::shader_check::verify::ir::math_oracle_test
