// Division with a bound on the divisor's magnitude, comparisons of ranges,
// and the vector rules the determinism helpers are answered by: hand-computed
// results, the cases that give no value, and sampled quotients lying inside
// the guarded division's result.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "range_values.hpp"
#include "shader_check/verify/evaluator_ops.hpp"
#include "shader_check/verify/transfer_functions.hpp"

namespace qv::shader_check::verify::ir::transfer_functions_test {
namespace {

using domain::Interval;
using value::Value;
using shader_check::wgsl::BinaryOperator;

using namespace range_values;

// [lo, hi] up to a few units of outward rounding on each end.
::testing::AssertionResult about(const std::optional<Value>& v, float lo, float hi) {
    if (!v || !v->as_float()) return ::testing::AssertionFailure() << "not a float";
    const Interval& x = *v->as_float();
    const float tolerance = 1e-5f * std::fmax(1.0f, std::fmax(std::fabs(lo), std::fabs(hi)));
    if (x.lo <= lo && x.hi >= hi && lo - x.lo <= tolerance && x.hi - hi <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << domain::render(x) << " is not about [" << lo << ", " << hi << "]";
}

struct DivideCase {
    const char* name;
    Value dividend;
    Value divisor;
    std::optional<float> magnitude;
    std::optional<Value> expected;
};

class GuardedDivide : public ::testing::TestWithParam<DivideCase> {};

TEST_P(GuardedDivide, GivesTheQuotient) {
    const DivideCase& c = GetParam();
    EXPECT_TRUE(same(engine::divide_values(c.dividend, c.divisor, c.magnitude), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, GuardedDivide,
    ::testing::Values(
        DivideCase{"no_bound_divisor_reaching_zero", f(1, 2), f(-1, 1), std::nullopt, full()},
        DivideCase{"bound_outside_the_divisor", f(1, 2), f(-0.1f, 0.1f), 0.5f, full()},
        DivideCase{"zero_bound_is_not_used", f(1, 2), f(-1, 1), 0.0f, full()},
        DivideCase{"negative_bound_is_not_used", f(1, 2), f(-1, 1), -1.0f, full()},
        DivideCase{"nan_bound_is_not_used", f(1, 2), f(-1, 1), std::nanf(""), full()},
        DivideCase{"infinite_bound_is_not_used", f(1, 2), f(-1, 1), INFINITY, full()},
        DivideCase{"divisor_may_be_nan", f(1, 2), may_nan(-1, 1), 0.5f, full()},
        DivideCase{"divisor_may_be_infinite", f(1, 2), may_pos_inf(-1, 1), 0.5f, full()},
        DivideCase{"empty_divisor", f(1, 2), f(Interval::empty()), 0.5f, full()},
        DivideCase{"vec3_by_vec2", lanes({f(1, 2), f(1, 2), f(1, 2)}), lanes({f(1, 2), f(1, 2)}), std::nullopt,
                   std::nullopt},
        DivideCase{"integers", Value::of_int(1, 2), Value::of_int(1, 2), std::nullopt, std::nullopt},
        DivideCase{"a_lane_that_is_not_a_float", lanes({f(1, 2), Value::of_int(1, 2)}), f(1, 1), std::nullopt,
                   std::nullopt}),
    [](const ::testing::TestParamInfo<DivideCase>& info) { return std::string(info.param.name); });

// Quotients are rounded outward by a few units in the last place.
struct ApproximateDivideCase {
    const char* name;
    Value dividend;
    Value divisor;
    std::optional<float> magnitude;
    std::vector<std::pair<float, float>> expected;  // per lane
};

class GuardedDivideLanes : public ::testing::TestWithParam<ApproximateDivideCase> {};

TEST_P(GuardedDivideLanes, GivesAboutTheQuotient) {
    const ApproximateDivideCase& c = GetParam();
    const auto q = engine::divide_values(c.dividend, c.divisor, c.magnitude);
    ASSERT_TRUE(q);
    if (q->as_float()) {
        ASSERT_EQ(c.expected.size(), 1u);
        EXPECT_TRUE(about(q, c.expected[0].first, c.expected[0].second));
        EXPECT_FALSE(q->as_float()->has_non_finite_flag());
        return;
    }
    ASSERT_TRUE(q->as_composite());
    ASSERT_EQ(q->as_composite()->lanes.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_TRUE(about(q->as_composite()->lanes[i], c.expected[i].first, c.expected[i].second)) << i;
        EXPECT_FALSE(q->as_composite()->lanes[i].as_float()->has_non_finite_flag()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, GuardedDivideLanes,
    ::testing::Values(
        ApproximateDivideCase{"positive_part_only", f(1, 2), f(0.25f, 1), 0.5f, {{1, 4}}},
        ApproximateDivideCase{"negative_part_only", f(1, 2), f(-1, 0.25f), 0.5f, {{-4, -1}}},
        ApproximateDivideCase{"plain_positive_divisor", f(1, 2), f(2, 4), std::nullopt, {{0.25f, 1}}},
        ApproximateDivideCase{"vector_by_scalar", lanes({f(1, 2), f(2, 4), f(-2, -1)}), f(2, 2), std::nullopt,
                              {{0.5f, 1}, {1, 2}, {-1, -0.5f}}},
        ApproximateDivideCase{"vector_by_vector", lanes({f(1, 2), f(2, 4)}), lanes({f(2, 2), f(-1, 1)}), 1.0f,
                              {{0.5f, 1}, {-4, 4}}},
        ApproximateDivideCase{"scalar_by_vector", f(1, 1), lanes({f(2, 2), f(4, 4)}), std::nullopt,
                              {{0.5f, 0.5f}, {0.25f, 0.25f}}}),
    [](const ::testing::TestParamInfo<ApproximateDivideCase>& info) { return std::string(info.param.name); });

TEST(GuardedDivideParts, BothSidesOfTheBound) {
    const auto q = engine::divide_values(f(1, 2), f(-1, 1), 0.5f);
    EXPECT_TRUE(about(q, -4, 4));
    ASSERT_TRUE(q && q->as_float());
    EXPECT_TRUE(q->as_float()->may_neg_zero);
    EXPECT_FALSE(q->as_float()->has_non_finite_flag());
    // Quotients with a divisor beyond the bound lie inside the result.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<float> dividend(1.0f, 2.0f), divisor(0.5f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float b = (i % 2 ? 1.0f : -1.0f) * divisor(rng);
        const float v = dividend(rng) / b;
        EXPECT_TRUE(q->as_float()->lo <= v && v <= q->as_float()->hi) << v;
    }
    // A positive subnormal bound is a bound.
    const auto tiny = engine::divide_values(f(1, 1), f(1e-40f, 1), 1e-40f);
    ASSERT_TRUE(tiny && tiny->as_float());
    EXPECT_TRUE(tiny->as_float()->may_pos_inf || tiny->as_float()->hi >= 1e38f);
}

struct CompareCase {
    const char* name;
    Value left;
    Value right;
    BinaryOperator op;
    bool can_false;
    bool can_true;
};

class Comparisons : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Comparisons, DecideWhatThePairCanGive) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(engine::compare_values(c.left, c.right, c.op), Value::of_bool(c.can_false, c.can_true));
}

INSTANTIATE_TEST_SUITE_P(
    Transfer, Comparisons,
    ::testing::Values(
        CompareCase{"less_apart", f(0, 1), f(2, 3), BinaryOperator::Less, false, true},
        CompareCase{"less_overlapping", f(0, 2), f(1, 3), BinaryOperator::Less, true, true},
        CompareCase{"less_touching", f(0, 2), f(2, 3), BinaryOperator::Less, true, true},
        CompareCase{"less_equal_touching", f(0, 2), f(2, 3), BinaryOperator::LessEqual, false, true},
        CompareCase{"greater_apart", f(2, 3), f(0, 1), BinaryOperator::Greater, false, true},
        CompareCase{"greater_reversed", f(0, 1), f(2, 3), BinaryOperator::Greater, true, false},
        CompareCase{"greater_equal_touching", f(2, 3), f(0, 2), BinaryOperator::GreaterEqual, false, true},
        CompareCase{"equal_points", f(1, 1), f(1, 1), BinaryOperator::Equal, false, true},
        CompareCase{"equal_apart", f(0, 1), f(2, 3), BinaryOperator::Equal, true, false},
        CompareCase{"not_equal_overlapping", f(0, 2), f(1, 1), BinaryOperator::NotEqual, true, true},
        CompareCase{"not_equal_apart", f(0, 1), f(2, 3), BinaryOperator::NotEqual, false, true},
        CompareCase{"not_equal_points", f(1, 1), f(1, 1), BinaryOperator::NotEqual, true, false},
        CompareCase{"integer_greater", Value::of_int(3, 5), Value::of_int(0, 2), BinaryOperator::Greater, false, true},
        CompareCase{"integer_less_equal", Value::of_int(0, 2), Value::of_int(2, 9), BinaryOperator::LessEqual, false,
                    true},
        CompareCase{"integer_against_float", Value::of_int(3, 5), f(0, 2), BinaryOperator::Greater, true, true},
        CompareCase{"vectors", lanes({f(0, 1)}), lanes({f(2, 3)}), BinaryOperator::Less, true, true},
        CompareCase{"not_a_comparison", f(0, 1), f(2, 3), BinaryOperator::Add, true, true},
        // A comparison with NaN is false (and "not equal" true).
        CompareCase{"less_of_may_be_nan", may_nan(0, 1), f(2, 3), BinaryOperator::Less, true, true},
        CompareCase{"not_equal_of_may_be_nan", may_nan(1, 1), f(1, 1), BinaryOperator::NotEqual, true, true}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

const Value kX = lanes({f(1, 1), f(0, 0), f(0, 0)});
const Value kY = lanes({f(0, 0), f(1, 1), f(0, 0)});

TEST(VectorRules, CrossProducts) {
    const std::vector<Value> axes{kX, kY};
    EXPECT_TRUE(same(engine::cross_value(axes), lanes({f(0, 0), f(0, 0), f(raw(1, 1))})));
    const std::vector<Value> widths{kX, lanes({f(0, 0), f(1, 1), f(0, 0), f(0, 0)})};
    EXPECT_FALSE(engine::cross_value(widths));
    const std::vector<Value> one{kX};
    EXPECT_FALSE(engine::cross_value(one));
}

TEST(VectorRules, SquaredNormsAndDistances) {
    EXPECT_TRUE(same(engine::squared_norm(lanes({f(1, 2), f(-3, 3)})), f(raw(1, 13))));
    EXPECT_TRUE(same(engine::squared_norm(lanes({})), f(Interval::zero())));
    EXPECT_FALSE(engine::squared_norm(f(1, 2)));
    EXPECT_FALSE(engine::squared_norm(lanes({f(1, 2), Value::of_int(0, 1)})));

    const std::vector<Value> equal{lanes({f(2, 2), f(3, 3)}), lanes({f(2, 2), f(3, 3)})};
    EXPECT_TRUE(same(engine::distance_value(equal), f(0, 0)));
    const std::vector<Value> apart{lanes({f(0, 0), f(0, 0)}), lanes({f(3, 3), f(-4, 4)})};
    EXPECT_TRUE(about(engine::distance_value(apart), 0, 5));
    const std::vector<Value> infinite{lanes({may_pos_inf(0, 1)}), lanes({f(0, 0)})};
    EXPECT_FALSE(engine::distance_value(infinite));
    const std::vector<Value> huge{lanes({f(-3e38f, 3e38f)}), lanes({f(3e38f, 3e38f)})};
    EXPECT_FALSE(engine::distance_value(huge));
    const std::vector<Value> widths{lanes({f(0, 0)}), lanes({f(0, 0), f(0, 0)})};
    EXPECT_FALSE(engine::distance_value(widths));
}

TEST(VectorRules, ProductsFmaAndMix) {
    const std::vector<Value> chain{f(2, 3), lanes({f(1, 1), f(-1, 2)}), f(0.5f, 0.5f)};
    EXPECT_TRUE(same(engine::mul_chain_value(chain), lanes({f(raw(1, 1.5f)), f(raw(-1.5f, 3, false, false, false, true))})));
    const std::vector<Value> single{f(2, 3)};
    EXPECT_TRUE(same(engine::mul_chain_value(single), f(2, 3)));
    EXPECT_FALSE(engine::mul_chain_value(std::span<const Value>()));
    const std::vector<Value> mismatched{lanes({f(1, 1), f(1, 1)}), lanes({f(1, 1)})};
    EXPECT_FALSE(engine::mul_chain_value(mismatched));

    const std::vector<Value> fma{f(2, 2), lanes({f(1, 1), f(3, 3)}), f(1, 1)};
    EXPECT_TRUE(same(engine::fma_value(fma), lanes({f(raw(3, 3)), f(raw(7, 7))})));
    const std::vector<Value> mix{f(0, 0), f(10, 10), f(0.5f, 0.5f)};
    const auto m = engine::mix_value(mix);
    EXPECT_TRUE(about(m, 5, 5));
    const std::vector<Value> two{f(0, 0), f(1, 1)};
    EXPECT_FALSE(engine::fma_value(two));
    EXPECT_FALSE(engine::mix_value(two));
}

TEST(VectorRules, LibrarySquareRoot) {
    const auto root = engine::sqrt_like_value(f(-4, 9));
    EXPECT_TRUE(about(root, 0, 3));
    ASSERT_TRUE(root && root->as_float());
    EXPECT_EQ(root->as_float()->lo, 0.0f);
    EXPECT_TRUE(root->as_float()->may_neg_zero);
    EXPECT_TRUE(same(engine::sqrt_like_value(f(-4, -1)), f(0, 0)));
    EXPECT_FALSE(engine::sqrt_like_value(may_pos_inf(0, 9)));
    EXPECT_FALSE(engine::sqrt_like_value(may_nan(0, 9)));
    EXPECT_FALSE(engine::sqrt_like_value(lanes({f(0, 9)})));
}

TEST(VectorRules, ReciprocalsAndDivisionsThroughTheKernel) {
    const std::vector<Value> reaching_zero{lanes({f(1, 2), f(-1, 1)})};
    EXPECT_FALSE(engine::vector_rcp_value(reaching_zero));
    const std::vector<Value> scalar{f(2, 4)};
    const auto r = engine::vector_rcp_value(scalar);
    ASSERT_TRUE(r && r->as_composite());
    ASSERT_EQ(r->as_composite()->lanes.size(), 1u);
    EXPECT_TRUE(about(r->as_composite()->lanes[0], 0.25f, 0.5f));
    EXPECT_TRUE(same(engine::vector_rcp_value(std::vector<Value>{lanes({})}), lanes({})));

    const std::vector<Value> division{lanes({f(1, 1), f(1, 1)}), lanes({f(-1, 1), f(2, 4)})};
    const std::vector<std::optional<float>> bounds{std::nullopt, 0.5f};
    const auto q = engine::vector_div_value(division, bounds);
    ASSERT_TRUE(q && q->as_composite());
    ASSERT_EQ(q->as_composite()->lanes.size(), 2u);
    const Interval& first = *q->as_composite()->lanes[0].as_float();
    EXPECT_NEAR(first.lo, -2.0f, 1e-5f);
    EXPECT_NEAR(first.hi, 2.0f, 1e-5f);
    EXPECT_TRUE(first.may_neg_zero);
    const Interval& second = *q->as_composite()->lanes[1].as_float();
    EXPECT_NEAR(second.lo, 0.25f, 1e-5f);
    EXPECT_NEAR(second.hi, 0.5f, 1e-5f);
    // Without the divisor's bound the lane reaching zero gives nothing.
    const std::vector<std::optional<float>> unbounded{std::nullopt, std::nullopt};
    EXPECT_FALSE(engine::vector_div_value(division, unbounded));
    EXPECT_FALSE(engine::vector_div_value(division, std::vector<std::optional<float>>{std::nullopt}));
    const std::vector<Value> by_scalar{lanes({f(1, 1), f(2, 2)}), f(2, 4)};
    const auto s = engine::vector_div_value(by_scalar, unbounded);
    ASSERT_TRUE(s && s->as_composite());
    EXPECT_NEAR(s->as_composite()->lanes[1].as_float()->hi, 1.0f, 1e-5f);
    const std::vector<Value> by_integer{f(1, 1), Value::of_int(1, 2)};
    EXPECT_FALSE(engine::vector_div_value(by_integer, unbounded));
}

TEST(VectorRules, RangeTestIgnoresTheFlags) {
    EXPECT_TRUE(engine::lanes_within(may_nan(0.2f, 0.8f), 0, 1));
    EXPECT_TRUE(engine::lanes_within(lanes({f(0, 1), f(0.5f, 0.5f)}), 0, 1));
    EXPECT_FALSE(engine::lanes_within(lanes({f(0, 1), f(0.5f, 1.5f)}), 0, 1));
    EXPECT_TRUE(engine::lanes_within(lanes({}), 0, 1));
    EXPECT_FALSE(engine::lanes_within(Value::of_int(0, 1), 0, 1));
    EXPECT_FALSE(engine::lanes_within(lanes({lanes({f(0, 1)})}), 0, 1));
}


// Sampled points of the argument boxes: the rules' results hold the values.
TEST(VectorRules, SampledPointsLieInTheResults) {
    const float box[3][2] = {{-1, 2}, {0.5f, 3}, {-4, -1}};
    const float other[3][2] = {{0, 1}, {-2, 2}, {1, 5}};
    const auto vec = [](const float (&b)[3][2]) {
        return lanes({f(b[0][0], b[0][1]), f(b[1][0], b[1][1]), f(b[2][0], b[2][1])});
    };
    const std::vector<Value> pair{vec(box), vec(other)};
    const Value cross = *engine::cross_value(pair);
    const Value norm = *engine::squared_norm(pair[0]);
    const Value distance = *engine::distance_value(pair);
    const Value root = *engine::sqrt_like_value(f(-2, 7));
    const std::vector<Value> triple{pair[0], pair[1], f(0.25f, 0.75f)};
    const Value fma = *engine::fma_value(triple);
    const Value mix = *engine::mix_value(triple);
    const Value chain = *engine::mul_chain_value(triple);
    const auto in = [](const Value& v, std::size_t lane, double x) {
        const auto bounds = ops::float_lanes(v);
        const Interval& b = (*bounds)[lane];
        const float y = static_cast<float>(x);
        return !b.has_non_finite_flag() && b.lo <= y && y <= b.hi;
    };
    std::mt19937_64 rng(207);
    const auto draw = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int i = 0; i < 2000; ++i) {
        double a[3], b[3];
        for (int k = 0; k < 3; ++k) a[k] = draw(box[k][0], box[k][1]), b[k] = draw(other[k][0], other[k][1]);
        const double t = draw(0.25f, 0.75f);
        EXPECT_TRUE(in(cross, 0, a[1] * b[2] - a[2] * b[1]) && in(cross, 1, a[2] * b[0] - a[0] * b[2]) &&
                    in(cross, 2, a[0] * b[1] - a[1] * b[0]));
        EXPECT_TRUE(in(norm, 0, a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
        EXPECT_TRUE(in(distance, 0, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                              (a[2] - b[2]) * (a[2] - b[2]))));
        const double r = draw(-2, 7);
        EXPECT_TRUE(in(root, 0, r > 0 ? std::sqrt(r) : 0.0));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(in(fma, k, a[k] * b[k] + t));
            EXPECT_TRUE(in(mix, k, a[k] * (1 - t) + b[k] * t));
            EXPECT_TRUE(in(chain, k, a[k] * b[k] * t));
        }
    }
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::transfer_functions_test
