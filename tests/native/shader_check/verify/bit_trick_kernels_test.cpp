// The bit-trick kernels' result ranges: the kernels' values between the ends
// of a range lie inside it although the kernels are not monotone to the last
// bit, a range reaching the reciprocal's non-finite top has no bound, and
// (with QUARVEX_SLOW_TESTS=1) a scan of every positive normal argument
// confirms the rise the ranges are widened by.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "shader_check/verify/bit_trick_kernels.hpp"
#include "shader_check/verify/determinism_summary.hpp"

namespace qv::shader_check::verify::ir::bit_trick_kernels_test {
namespace {

using domain::Interval;
using value::Value;

float bits(std::uint32_t u) { return std::bit_cast<float>(u); }
Value f(float lo, float hi) { return Value::of_float(*Interval::make(lo, hi)); }

struct Window {
    std::uint32_t first;
    std::uint32_t last;
};

// Every argument of the window, against the range of the window's ends.
void expect_window_covered(const Window& w, bool reciprocal, bool& some_value_beyond_the_ends) {
    const float lo = bits(w.first), hi = bits(w.last);
    const auto range = reciprocal ? engine::deterministic_rcp_interval(f(lo, hi), std::nullopt)
                                  : engine::deterministic_inverse_sqrt_interval(f(lo, hi));
    ASSERT_TRUE(range) << lo << " " << hi;
    const float at_lo = reciprocal ? engine::bit_trick_reciprocal(lo) : engine::bit_trick_inverse_sqrt(lo);
    const float at_hi = reciprocal ? engine::bit_trick_reciprocal(hi) : engine::bit_trick_inverse_sqrt(hi);
    for (std::uint32_t u = w.first; u <= w.last; ++u) {
        const float v = reciprocal ? engine::bit_trick_reciprocal(bits(u)) : engine::bit_trick_inverse_sqrt(bits(u));
        EXPECT_TRUE(range->lo <= v && v <= range->hi) << std::hex << u << ": " << v << " outside "
                                                      << domain::render(*range);
        if (v < std::fmin(at_lo, at_hi) || v > std::fmax(at_lo, at_hi)) some_value_beyond_the_ends = true;
    }
}

TEST(KernelRanges, ValuesBetweenTheEndsAreCovered) {
    // Windows where a value inside lies beyond both ends' values.
    bool beyond = false;
    expect_window_covered({0x0080144Au, 0x0080144Du}, true, beyond);
    EXPECT_TRUE(beyond) << "the reciprocal window no longer shows the kernel's rise";
    beyond = false;
    expect_window_covered({0x0080000Du, 0x00800010u}, false, beyond);
    EXPECT_TRUE(beyond) << "the inverse square root window no longer shows the kernel's rise";
    // Ordinary ranges, every argument.
    for (const Window w : {Window{0x3F800000u, 0x3F801000u}, Window{0x40000000u, 0x40000800u},
                           Window{0x00800000u, 0x00801000u}, Window{0x7EF30000u, 0x7EF311C2u}}) {
        expect_window_covered(w, true, beyond);
        expect_window_covered(w, false, beyond);
    }
}

TEST(KernelRanges, TheReciprocalsTopHasNoBound) {
    // At 0x7EF311C3 the seed is 0 and so is the result; above it the seed's
    // subtraction wraps and the kernel is not finite: no finite range holds
    // a range that reaches there.
    EXPECT_EQ(engine::bit_trick_reciprocal(bits(0x7EF311C3u)), 0.0f);
    const float beyond = bits(0x7EF311C4u);
    EXPECT_FALSE(std::isfinite(engine::bit_trick_reciprocal(beyond)));
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(1, 3e38f), std::nullopt));
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(-3e38f, -1), std::nullopt));
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(-3e38f, 3e38f), 0.5f));
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(beyond, beyond), std::nullopt));
    const auto to_the_top = engine::deterministic_rcp_interval(f(1, bits(0x7EF311C3u)), std::nullopt);
    ASSERT_TRUE(to_the_top);
    EXPECT_LE(to_the_top->lo, 0.0f);
    EXPECT_TRUE(to_the_top->may_neg_zero);
}

TEST(KernelRanges, InverseSqrtEndsOutOfOrder) {
    // Next to 1.0000452 the kernel rises by one unit from one argument to
    // the next: the range still holds both values.
    const float lo = bits(0x3F80017Bu), hi = bits(0x3F80017Cu);
    const float at_lo = engine::bit_trick_inverse_sqrt(lo), at_hi = engine::bit_trick_inverse_sqrt(hi);
    ASSERT_GT(at_hi, at_lo);
    const auto range = engine::deterministic_inverse_sqrt_interval(f(lo, hi));
    ASSERT_TRUE(range);
    EXPECT_LE(range->lo, at_lo);
    EXPECT_GE(range->hi, at_hi);
    EXPECT_LT(range->hi - range->lo, 1e-6f);
}

TEST(KernelRanges, MagnitudeBounds) {
    const auto split = engine::deterministic_rcp_interval(f(-1, 1), 0.5f);
    ASSERT_TRUE(split);
    EXPECT_NEAR(split->lo, -2.0f, 1e-6f);
    EXPECT_NEAR(split->hi, 2.0f, 1e-6f);
    EXPECT_TRUE(split->may_neg_zero);
    EXPECT_FALSE(split->has_non_finite_flag());
    // A bound replaces the range's own smallest magnitude.
    const auto raised = engine::deterministic_rcp_interval(f(0.25f, 4), 1.0f);
    ASSERT_TRUE(raised);
    EXPECT_NEAR(raised->hi, 1.0f, 1e-6f);
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(2, 4), 8.0f));
    EXPECT_FALSE(engine::deterministic_rcp_interval(f(0, 0), 1.0f));
    const auto unusable = engine::deterministic_rcp_interval(f(-1, 1), -1.0f);
    ASSERT_TRUE(unusable);  // the smallest normal stands in
    EXPECT_GT(unusable->hi, 8e37f);
}

// The kernels' largest rise over every positive normal argument: for
// arguments a < b, how many units in the last place the result at b can lie
// above the result at a. About 20 s, so only when asked for.
std::int64_t largest_rise(bool reciprocal, std::uint32_t last) {
    float least = INFINITY;
    std::int64_t rise = 0;
    std::uint64_t not_positive_finite = 0;
    for (std::uint32_t u = 0x00800000u; u <= last; ++u) {
        const float v = reciprocal ? engine::bit_trick_reciprocal(bits(u)) : engine::bit_trick_inverse_sqrt(bits(u));
        if (!(std::isfinite(v) && v > 0.0f)) ++not_positive_finite;
        if (v > least)
            rise = std::max<std::int64_t>(rise, static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(v)) -
                                                    std::bit_cast<std::uint32_t>(least));
        least = std::fmin(least, v);
    }
    EXPECT_EQ(not_positive_finite, 0u);
    return rise;
}

TEST(KernelScan, EveryPositiveNormalArgument) {
    const char* slow = std::getenv("QUARVEX_SLOW_TESTS");
    if (!slow || std::string(slow) != "1") GTEST_SKIP() << "set QUARVEX_SLOW_TESTS=1 to scan every argument";
    const std::int64_t rcp = largest_rise(true, 0x7EF311C2u);
    const std::int64_t isqrt = largest_rise(false, 0x7F7FFFFFu);
    std::printf("largest rise: reciprocal %lld, inverse square root %lld units in the last place\n",
                static_cast<long long>(rcp), static_cast<long long>(isqrt));
    EXPECT_LE(rcp, engine::kReciprocalKernelRiseUlps);
    EXPECT_LE(isqrt, engine::kInverseSqrtKernelRiseUlps);
    for (std::uint32_t u = 0x7EF311C4u; u <= 0x7F7FFFFFu; u += 0x1000u)
        EXPECT_FALSE(std::isfinite(engine::bit_trick_reciprocal(bits(u)))) << std::hex << u;
}

}  // namespace
}  // namespace qv::shader_check::verify::ir::bit_trick_kernels_test
