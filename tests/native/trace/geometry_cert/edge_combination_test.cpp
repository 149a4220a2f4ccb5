// Validated edge sums joining the sun gradient: the running aggregate of the
// chunks, the host's f32 totals with their rounding bounds, the addition to
// the smooth gradient and the division by the replicate count.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trace/geometry_cert/edge_combination.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace gc = qv::trace::geometry_cert;

namespace {

// Gives each lane the interval [v - r, v + r] with its ends computed in double, so an r of 1e-6
// still counts beside an f32 value. An r of 0 gives point intervals that contain exactly v.
std::array<gc::Iv, 3> combination_around(std::array<float, 3> v, double r) {
    return {gc::Iv{v[0] - r, v[0] + r}, gc::Iv{v[1] - r, v[1] + r}, gc::Iv{v[2] - r, v[2] + r}};
}

}  // namespace

TEST(EdgeAggregate, NoChunksLeaveItZeroAndTheCombinationStillRuns) {
    gc::EdgeAggregate a;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.sums[k].lo, 0.0);
        EXPECT_EQ(a.sums[k].hi, 0.0);
        EXPECT_EQ(a.error_bounds[k], 0.0);
        EXPECT_EQ(a.host_totals[k], 0.0f);
    }
    EXPECT_EQ(a.chunks, 0u);
    auto g = gc::combine_smooth_and_validated_edge({0.5f, -0.25f, 0.0f}, a);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ(g.value().values[0], 0.5f);
    EXPECT_EQ(g.value().values[1], -0.25f);
    EXPECT_EQ(g.value().values[2], 0.0f);
    // An f32 sum that is exact still gets 2^-1074, the smallest positive double, as its bound: the
    // zero error is stepped up once and not reported as 0.
    EXPECT_EQ(g.value().bounds[0], 0x1p-1074);
}

TEST(EdgeAggregate, AnExactlyZeroChunkKeepsTheIntervalsAtZero) {
    gc::EdgeAggregate a;
    // The -0.0f in the last lane compares equal to 0, so it lies inside [0, 0] and must not be
    // refused.
    ASSERT_TRUE(gc::accumulate_validated_chunk(a, {gc::Iv{0, 0}, gc::Iv{0, 0}, gc::Iv{0, 0}}, {0.0f, 0.0f, -0.0f}).ok());
    EXPECT_EQ(a.chunks, 1u);
    for (int k = 0; k < 3; ++k) {
        // Adding zero to zero may not step the ends outward. One step would already give -2^-1074
        // here and fail the exact comparison.
        EXPECT_EQ(a.sums[k].lo, 0.0);
        EXPECT_EQ(a.sums[k].hi, 0.0);
    }
}

TEST(EdgeAggregate, OneChunkOfExactSumsGivesItsSumsWithTwoStepsOfBoundAndTwoChunksAddInF32) {
    gc::EdgeAggregate a;
    const std::array<float, 3> first{0.375f, -1.5f, 3.0e-3f};
    ASSERT_TRUE(gc::accumulate_validated_chunk(a, combination_around(first, 1e-6), first).ok());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.host_totals[k], first[k]) << k;
        // 0 + first[k] is exact in f32, so the bound holds no rounding error, just two upward
        // steps from zero: 2 x 2^-1074 = 2^-1073.
        EXPECT_EQ(a.error_bounds[k], 0x1p-1073) << k;
    }
    const std::array<float, 3> second{1.0e-7f, 2.5f, 7.0f};
    ASSERT_TRUE(gc::accumulate_validated_chunk(a, combination_around(second, 1e-6), second).ok());
    EXPECT_EQ(a.chunks, 2u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a.host_totals[k], first[k] + second[k]) << k;
        // The cast makes this addition a double one, so the interval is held against the unrounded
        // sum and not against the f32 total checked above.
        EXPECT_LE(a.sums[k].lo, static_cast<double>(first[k]) + second[k]);
        EXPECT_GE(a.sums[k].hi, static_cast<double>(first[k]) + second[k]);
    }
    // 0.375 + 1e-7 is not an f32: its rounding error joins the bound.
    EXPECT_GT(a.error_bounds[0], 1e-15);
    // f32 values near 0.375 are 2^-25, about 2.98e-8, apart. Adding 1e-7 lands on the third step,
    // 8.94e-8, leaving an error near 1.06e-8, between the two limits.
    EXPECT_LT(a.error_bounds[0], 1e-7);
}

TEST(EdgeAggregate, ASubnormalOrOutOfIntervalGpuSumIsRefusedAndLeavesTheAggregate) {
    struct Case {
        const char* name;
        float value;
        gc::Iv interval;
    };
    // The f32 right after 1, so containment is tested with no tolerance. The subnormal 1e-40 and
    // the 0.75 of the reversed case are ordinary numbers between the ends, and are refused for
    // being subnormal and for lo > hi.
    const float one_up = std::nextafter(1.0f, 2.0f);
    const Case cases[] = {
        {"subnormal", 1e-40f, {0.0, 1.0}},
        {"one ulp above", one_up, {0.5, 1.0}},
        {"one ulp below", std::nextafter(0.5f, 0.0f), {0.5, 1.0}},
        {"infinite", std::numeric_limits<float>::infinity(), {0.0, 1.0}},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), {0.0, 1.0}},
        {"reversed interval", 0.75f, {1.0, 0.5}},
    };
    for (const Case& c : cases) {
        gc::EdgeAggregate a;
        // One accepted chunk first gives the aggregate a count of 1 and totals of 1, so a refusal
        // that cleared it would show as well as one that added to it.
        ASSERT_TRUE(gc::accumulate_validated_chunk(a, combination_around({1, 1, 1}, 0.0), {1, 1, 1}).ok());
        const gc::EdgeAggregate before = a;
        // The case sits in the middle lane between two zero lanes that pass, so the refusal comes
        // from that lane.
        auto r = gc::accumulate_validated_chunk(a, {gc::Iv{0, 0}, c.interval, gc::Iv{0, 0}}, {0.0f, c.value, 0.0f});
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), gc::Uncertifiable::UnresolvedRoot) << c.name;
        EXPECT_EQ(a.chunks, before.chunks) << c.name;
        EXPECT_EQ(a.host_totals[0], before.host_totals[0]) << c.name;
    }
}

TEST(EdgeCombination, ASumThatOverflowsF32IsRefused) {
    gc::EdgeAggregate a;
    const float big = 3.0e38f;
    // 3e38 is still below the f32 maximum of about 3.4e38, so the chunk is accepted. Adding the
    // same smooth value gives 6e38, which is not.
    ASSERT_TRUE(gc::accumulate_validated_chunk(a, combination_around({big, 0, 0}, 1e30), {big, 0, 0}).ok());
    auto g = gc::combine_smooth_and_validated_edge({big, 0.0f, 0.0f}, a);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), gc::Uncertifiable::UnresolvedRoot);
    EXPECT_FALSE(gc::combine_smooth_and_validated_edge({1e-40f, 0.0f, 0.0f}, gc::EdgeAggregate{}).ok());
    // The same magnitudes with opposite signs cancel to 0, which shows that the refusal above
    // depends on the sum and not on the size of its terms.
    auto ok = gc::combine_smooth_and_validated_edge({-big, 0.0f, 0.0f}, a);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().values[0], 0.0f);
}

TEST(EdgeCombination, ScalingByOneKeepsTheValuesWithBoundsToTheDivisionModelsEnds) {
    const std::array<float, 3> g{0.75f, -3.0f, 1.0e-3f};
    auto s = gc::scale_validated_sun_gradient(g, 1);
    ASSERT_TRUE(s.ok());
    // The expected bound follows the shader's two steps, a reciprocal and then a product. Even 1 /
    // 1 is an interval with width in the division model, because WGSL does not require division to
    // be correctly rounded.
    auto reciprocal = gc::wgsl_div(gc::Iv::point(1.0), gc::Iv::point(1.0)).value();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.value().values[k], g[k]);
        auto admissible = gc::wgsl_mul(gc::Iv::point(g[k]), reciprocal).value();
        // The bound is the distance from the host value to the farther end of the admissible
        // interval, moved one double up so that rounding the subtraction cannot make it too small.
        const double expected = gc::next_up(std::fmax(std::fabs(g[k] - admissible.lo), std::fabs(admissible.hi - g[k])));
        EXPECT_EQ(s.value().bounds[k], expected) << k;
        EXPECT_GT(s.value().bounds[k], 0x1p-1074) << k;
    }
    auto sixteen = gc::scale_validated_sun_gradient(g, 16);
    ASSERT_TRUE(sixteen.ok());
    // Dividing by 16 changes just the exponent, so -0.1875 is exact and can be compared with
    // equality.
    EXPECT_EQ(sixteen.value().values[1], -3.0f / 16.0f);
    EXPECT_FALSE(gc::scale_validated_sun_gradient(g, 0).ok());
    EXPECT_FALSE(gc::scale_validated_sun_gradient({1e-40f, 0.0f, 0.0f}, 2).ok());
}
