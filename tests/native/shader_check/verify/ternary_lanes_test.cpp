// Float builtins of three operands lane by lane: the two clamps, mix, fma
// with its fused and unfused evaluations, broadcasting and shape refusals.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shader_check/verify/ternary_lanes.hpp"

namespace qv::shader_check::verify::ir::ops::ternary_lanes_test {
namespace {

using value::Interval;
using value::Value;

Interval raw(float lo, float hi, bool nan = false, bool pos_inf = false, bool neg_inf = false, bool neg_zero = false) {
    return Interval{lo, hi, nan, pos_inf, neg_inf, neg_zero};
}
Value flt(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }
Value exact(float lo, float hi) { return Value::of_float(raw(lo, hi)); }
Value lanes(std::vector<Value> v) { return Value::of_composite(std::move(v)); }
std::string shown(const std::optional<Value>& v) { return v ? v->render() : "no value"; }

struct TernaryCase {
    const char* name;
    TernaryOp op;
    Value x;
    Value y;
    Value z;
    std::optional<Value> expected;
};

class Ternary : public ::testing::TestWithParam<TernaryCase> {};

TEST_P(Ternary, GivesTheIntervalOrNoValue) {
    const TernaryCase& c = GetParam();
    EXPECT_EQ(shown(binary3(c.op, c.x, c.y, c.z)), shown(c.expected));
}

const Value kFull = Value::of_float(Interval::full());
Value with_flags(Interval a, bool nan, bool pos_inf) {
    a.may_nan = nan;
    a.may_pos_inf = pos_inf;
    return Value::of_float(a);
}

INSTANTIATE_TEST_SUITE_P(
    Lanes, Ternary,
    ::testing::Values(
        TernaryCase{"clamp_unit", TernaryOp::CheckedClamp, flt(-5, 5), flt(0, 0), flt(1, 1), flt(0, 1)},
        TernaryCase{"clamp_overlapping_bounds", TernaryOp::CheckedClamp, flt(-5, 5), flt(0, 2), flt(1, 3), kFull},
        TernaryCase{"clamp_overlapping_normal_bounds", TernaryOp::CheckedClamp, flt(-5, 5), flt(0.5f, 2), flt(1, 3), kFull},
        TernaryCase{"contract_clamp_overlapping_bounds", TernaryOp::ContractClamp, flt(-5, 5), flt(0.5f, 2), flt(1, 3),
                    flt(0.5f, 3)},
        TernaryCase{"clamp_equal_points", TernaryOp::CheckedClamp, flt(-5, 5), flt(1, 1), flt(1, 1), flt(1, 1)},
        TernaryCase{"clamp_vec3_scalar_bounds", TernaryOp::CheckedClamp, lanes({flt(-1, 0.5f), flt(2, 3), flt(0.25f, 0.5f)}),
                    flt(0, 0), flt(1, 1), lanes({flt(0, 0.5f), flt(1, 1), flt(0.25f, 0.5f)})},
        TernaryCase{"clamp_vec3_vec4", TernaryOp::CheckedClamp, lanes({flt(0, 1), flt(0, 1), flt(0, 1)}),
                    lanes({flt(0, 0), flt(0, 0), flt(0, 0), flt(0, 0)}), lanes({flt(1, 1), flt(1, 1), flt(1, 1), flt(1, 1)}),
                    std::nullopt},
        TernaryCase{"clamp_integers", TernaryOp::CheckedClamp, Value::of_int(0, 9), Value::of_int(1, 1),
                    Value::of_int(2, 2), std::nullopt},
        TernaryCase{"mix_nan_t", TernaryOp::Mix, flt(0, 1), flt(2, 3), with_flags(raw(0, 1), true, false), kFull},
        TernaryCase{"fma_infinite_b", TernaryOp::Fma, flt(0, 1), with_flags(raw(0, 1), false, true), flt(0, 1), kFull},
        TernaryCase{"fma_points", TernaryOp::Fma, flt(2, 2), flt(3, 3), flt(1, 1), exact(7, 7)},
        TernaryCase{"fma_subnormal_addend", TernaryOp::Fma, flt(0, 0), flt(0, 0), flt(1e-40f, 2e-40f),
                    Value::of_float(raw(0, 2e-40f, false, false, false, true))},
        TernaryCase{"unit_lerp", TernaryOp::UnitLerp, flt(1, 1), flt(3, 3), flt(0.5f, 0.5f), exact(2, 2)},
        TernaryCase{"matrix_against_scalars", TernaryOp::ContractClamp,
                    lanes({lanes({flt(-1, -1), flt(2, 2)}), lanes({flt(0.5f, 0.5f)})}), flt(0, 0), flt(1, 1),
                    lanes({lanes({flt(0, 0), flt(1, 1)}), lanes({flt(0.5f, 0.5f)})})},
        TernaryCase{"empty_composites", TernaryOp::Mix, lanes({}), flt(0, 0), lanes({}), lanes({})},
        TernaryCase{"empty_against_one_lane", TernaryOp::Mix, lanes({}), lanes({flt(0, 0)}), flt(0, 0), std::nullopt},
        TernaryCase{"bool_lane", TernaryOp::Mix, lanes({Value::of_bool(true, true)}), flt(0, 0), flt(0, 0), std::nullopt}),
    [](const ::testing::TestParamInfo<TernaryCase>& info) { return std::string(info.param.name); });

// The addend is flushed before both evaluations: a positive subnormal lower
// bound becomes +0 and its range gains -0; a negative subnormal one stays.
TEST(IntervalFma, FlushesTheAddendBeforeBothEvaluations) {
    const Interval positive = Interval::point(1).fma(Interval::point(0), raw(1e-40f, 2e-40f));
    EXPECT_EQ(positive.lo, 0.0f);
    EXPECT_FALSE(std::signbit(positive.lo));
    EXPECT_TRUE(positive.may_neg_zero);
    const Interval negative = Interval::point(1).fma(Interval::point(0), raw(-1e-40f, 0));
    EXPECT_TRUE(negative.may_neg_zero);
    EXPECT_LE(negative.lo, 0.0f);
    EXPECT_FALSE(negative.has_non_finite_flag());
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::ops::ternary_lanes_test
