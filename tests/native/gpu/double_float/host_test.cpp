/*
 * Checks the host's double-float arithmetic, which the device tests take as their reference. The
 * exact transforms are compared with known bit patterns or with double arithmetic wide enough to
 * hold the true result. The composed operations run over generated and adversarial operand pairs,
 * and a tally holds their worst error against the cited bound. The operand generators, the tally
 * and the name tables are tested as well, because the device proofs rely on them.
 */
#include "gpu/double_float/host.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "gpu/double_float/operands.hpp"

namespace qv::gpu::double_float {
namespace {

// Builds a float from its bit pattern, which names subnormals and neighbouring values exactly
// where a decimal literal would be hard to check.
float f(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

::testing::AssertionResult SameBits(DD actual, DD expected) {
    if (same_bits(actual, expected)) return ::testing::AssertionSuccess();
    // Prints bit patterns, since decimal output at default precision would show neighbouring
    // floats as the same number.
    return ::testing::AssertionFailure() << std::hex << "got (" << bits(actual.hi) << ", " << bits(actual.lo)
                                         << ") expected (" << bits(expected.hi) << ", " << bits(expected.lo) << ")";
}

// One addition with its expected pair; the text is printed when the case fails.
struct SumCase {
    const char* what;
    float a, b;
    DD expected;
};

TEST(TwoSum, ExactSumsIncludingSignedZerosAndSubnormals) {
    // 1 + 2^-24 lies halfway between two floats and rounds to the even 1.0, which leaves 2^-24 as
    // the tail. Subnormals and the smallest normals share one spacing, so their bit patterns add
    // like integers: 0x00400000 + 0x00400001 = 0x00800001, with nothing left over.
    const SumCase cases[] = {
        {"1 + 2^-24 keeps the tail", 1.0f, 0x1p-24f, {1.0f, 0x1p-24f}},
        {"1 - 1", 1.0f, -1.0f, {0.0f, 0.0f}},
        {"-0 + +0 is +0", -0.0f, 0.0f, {0.0f, 0.0f}},
        {"cancelling subnormals", f(0x00000005), f(0x80000005), {0.0f, 0.0f}},
        {"subnormals carrying into the smallest normal", f(0x00400000), f(0x00400001), {f(0x00800001), 0.0f}},
        {"negative subnormals", f(0x80000003), f(0x80000004), {f(0x80000007), 0.0f}},
        {"subnormal and large normal: the subnormal is the tail", f(0x00012345), 1e20f, {1e20f, f(0x00012345)}},
        {"subnormal and zero", f(0x00000009), -0.0f, {f(0x00000009), 0.0f}},
    };
    for (const auto& c : cases) EXPECT_TRUE(SameBits(two_sum(c.a, c.b), c.expected)) << c.what;
}

TEST(TwoProd, BothVariantsAreExactAndGiveThePositiveZeroPair) {
    const std::pair<float, float> exact_cases[] = {
        {f(0x00012345), f(0x5d123456)},  // subnormal x normal
        {f(0x5d123456), f(0x807fffff)},  // normal x negative subnormal
        {f(0x7e801234), f(0x00804321)},  // huge x tiny normal
        {1.0f + 0x1p-23f, 1.0f - 0x1p-24f},
        {3e38f, 0.5f},
    };
    for (TwoProdVariant variant : {TwoProdVariant::Fma, TwoProdVariant::Split}) {
        for (const auto& [a, b] : exact_cases) {
            // Two 24-bit significands give a product of at most 48 bits, which a double holds
            // exactly. The double product is therefore the true value, and the high and low parts
            // must add up to it without any error.
            const DD p = two_prod(variant, a, b);
            EXPECT_EQ(static_cast<double>(a) * static_cast<double>(b),
                      static_cast<double>(p.hi) + static_cast<double>(p.lo))
                << report_name(variant) << " " << a << " x " << b;
        }
        // Underflows to -0 in both parts; the pair is still (+0, +0).
        EXPECT_TRUE(SameBits(two_prod(variant, -1e-30f, 1e-30f), DD{0.0f, 0.0f})) << report_name(variant);
        // Plain multiplication gives -0 for these inputs, so the positive pair has to be produced
        // deliberately.
        EXPECT_TRUE(SameBits(two_prod(variant, -0.0f, 0.0f), DD{0.0f, 0.0f})) << report_name(variant);
    }
}

TEST(SplitScaled, ExtremeMagnitudesSplitWithoutOverflowOrLoss) {
    // The usual split multiplies by 4097, and 3e38 times 4097 is beyond the float range, so large
    // inputs need scaling first. The small inputs check the other end, where the low half could
    // lose bits below the subnormal limit.
    for (float a : {3e38f, -2e31f, 1e-35f, f(0x00800001)}) {
        const DD s = split_scaled(a);
        EXPECT_TRUE(std::isfinite(s.hi) && std::isfinite(s.lo)) << a;
        EXPECT_EQ(static_cast<double>(s.hi) + static_cast<double>(s.lo), static_cast<double>(a)) << a;
    }
}

// A tie is a low part of exactly half a unit of the high. It can be written with either neighbour
// as the high, and the function picks the even one: 1 + 2^-23 + 2^-24 becomes (1 + 2^-22) - 2^-24.
// The value stays the same, only the pair changes.
TEST(CanonicalizeTie, MovesOnlyAHalfUnitTieAgainstAnOddHigh) {
    const float odd = f(0x3f800001);  // 1 + 2^-23; half its unit is 2^-24
    EXPECT_TRUE(SameBits(canonicalize_tie({odd, 0x1p-24f}), DD{f(0x3f800002), -0x1p-24f}));
    EXPECT_TRUE(SameBits(canonicalize_tie({odd, -0x1p-24f}), DD{1.0f, 0x1p-24f}));
    EXPECT_TRUE(SameBits(canonicalize_tie({1.0f, 0x1p-25f}), DD{1.0f, 0x1p-25f})) << "even high";
    EXPECT_TRUE(SameBits(canonicalize_tie({odd, 0x1p-26f}), DD{odd, 0x1p-26f})) << "not a tie";
    // At biased exponent 24 the unit of the high is 2^-126, so half of it, 2^-127, is already
    // subnormal. The low here is 2^-149, far below a tie, and the pair must stay as it is.
    EXPECT_TRUE(SameBits(canonicalize_tie({f(0x0c000001), f(0x00000001)}), DD{f(0x0c000001), f(0x00000001)}))
        << "biased exponent 24";
}

TEST(DdSqrt, OfZeroIsZero) {
    for (TwoProdVariant variant : {TwoProdVariant::Fma, TwoProdVariant::Split}) {
        // A zero high decides the result alone, and the low of 1e-10 is dropped. The next case
        // turns -0 into +0, where the ordinary square root would keep the sign.
        EXPECT_TRUE(SameBits(dd_sqrt(variant, {0.0f, 1e-10f}), DD{0.0f, 0.0f}));
        EXPECT_TRUE(SameBits(dd_sqrt(variant, {-0.0f, 0.0f}), DD{0.0f, 0.0f}));
    }
}

TEST(HostOperations, StayWithinTheCitedBoundsOnGeneratedAndAdversarialPairs) {
    for (DdOperation operation : {DdOperation::Add, DdOperation::Mul, DdOperation::Div, DdOperation::Sqrt}) {
        for (TwoProdVariant variant : {TwoProdVariant::Fma, TwoProdVariant::Split}) {
            ProofTally tally;
            const auto op = static_cast<std::uint32_t>(operation);
            for (std::uint32_t i = 0; i < 20000; ++i) {
                for (const OperandPair& pair : {generated_pair(i, op), adversarial_pair(i)}) {
                    const DD host = harness_operation(op, variant, pair.a, pair.b);
                    // The host result is passed as both sides, so the bits cannot differ. A
                    // mismatch counted here would come from a non-finite value, such as an
                    // infinite reference.
                    tally.add(host, host, reference_value(operation, pair));
                }
            }
            EXPECT_EQ(tally.mismatches, 0u) << python_name(operation);
            EXPECT_LE(tally.max_err_u2, cited_bound_u2(operation))
                << python_name(operation) << " " << report_name(variant);
        }
    }
}

TEST(HostOperations, CodesAboveThreeAdd) {
    const OperandPair pair = adversarial_pair(5);
    EXPECT_TRUE(SameBits(harness_operation(7, TwoProdVariant::Split, pair.a, pair.b), dd_add(pair.a, pair.b)));
}

TEST(Operands, GeneratedPairsFollowTheOperationsExponentRules) {
    for (std::uint32_t i = 0; i < 4000; ++i) {
        const OperandPair mul = generated_pair(i, 1);
        // Exponents that nearly cancel keep the product between 2^-1 and 2^3, far from overflow
        // and from a tail lost to underflow.
        EXPECT_LE(std::abs(std::ilogb(mul.a.hi) + std::ilogb(mul.b.hi)), 1) << i;
        const OperandPair div = generated_pair(i, 2);
        // An exponent gap of at most 4 keeps the quotient between 2^-5 and 2^5.
        EXPECT_LE(std::abs(std::ilogb(div.a.hi) - std::ilogb(div.b.hi)), 4) << i;
        const OperandPair add = generated_pair(i, 0);
        // Each operand is joined into a double before the two are added, so the low parts count in
        // the cancellation. From the high parts alone the sum could not be judged to 2^-44.
        const double sum = (static_cast<double>(add.a.hi) + add.a.lo) + (static_cast<double>(add.b.hi) + add.b.lo);
        if (i % 4 == 0) {
            EXPECT_LT(std::fabs(sum), std::ldexp(std::fabs(add.a.hi), -44)) << "near-total cancellation at " << i;
        }
        // Operands must be normalised: a low of at most half a unit of the high is never more than
        // 2^-24 of its size.
        for (const DD& v : {mul.a, mul.b, div.a, div.b, add.a, add.b})
            EXPECT_TRUE(std::isnormal(v.hi) && std::fabs(v.lo) <= std::ldexp(std::fabs(v.hi), -24)) << i;
    }
}

TEST(Operands, CanaryPairsEndWithNegativeAndPositiveZero) {
    EXPECT_EQ(bits(canary_pair(0).second), 0x33800000u);
    EXPECT_EQ(bits(canary_pair(7).first), bits(12345.5f));
    EXPECT_EQ(bits(canary_pair(7).second), bits(-12344.75f));
    // Index 9 is the last distinct pair. The larger indices tried here give the same (-0, +0)
    // instead of reading past a table.
    for (std::uint32_t i : {9u, 10u, 4000000000u}) {
        EXPECT_EQ(bits(canary_pair(i).first), 0x80000000u);
        EXPECT_EQ(bits(canary_pair(i).second), 0x00000000u);
    }
}

TEST(ProofTally, CountsDifferingBitsAndNonFiniteValues) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    ProofTally tally;
    tally.add({1.0f, 0.0f}, {1.0f, 0.0f}, 1.0);
    EXPECT_EQ(tally.mismatches, 0u);
    EXPECT_EQ(tally.max_err_u2, 0.0);
    // With u = 2^-24, a difference of 2^-48 from a reference of 1.0 is a relative error of exactly
    // one u^2.
    tally.add({1.0f, 0x1p-48f}, {1.0f, 0.0f}, 1.0);  // one u^2 off, and other bits
    EXPECT_EQ(tally.mismatches, 1u);
    EXPECT_DOUBLE_EQ(tally.max_err_u2, 1.0);
    tally.add({std::numeric_limits<float>::quiet_NaN(), 0.0f}, {1.0f, 0.0f}, 1.0);
    EXPECT_EQ(tally.mismatches, 2u);
    // A NaN counts as an infinite error, so it cannot slip under a bound through a comparison that
    // is false for NaN.
    EXPECT_EQ(tally.max_err_u2, kInf);
    // Starts from a new tally, because the first already holds an infinite error. Both pairs are
    // finite and equal here, so only the infinite reference can cause the mismatch.
    ProofTally reference_overflow;
    reference_overflow.add({1.0f, 0.0f}, {1.0f, 0.0f}, kInf);
    EXPECT_EQ(reference_overflow.mismatches, 1u);
}

TEST(Names, OfVariantsAndOperations) {
    EXPECT_EQ(report_name(TwoProdVariant::Split), "split");
    EXPECT_EQ(diagnostic_name(TwoProdVariant::Fma), "Fma");
    EXPECT_EQ(product_function_name(TwoProdVariant::Fma), "two_prod_fma");
    EXPECT_EQ(operation_named("sqrt"), DdOperation::Sqrt);
    // Operation names are matched with their letter case, and an unknown name gives an empty
    // optional, not an error.
    EXPECT_EQ(operation_named("ADD"), std::nullopt);
    EXPECT_EQ(diagnostic_name(DdOperation::Div), "Div");
}

}  // namespace
}  // namespace qv::gpu::double_float
