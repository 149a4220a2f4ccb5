/*
 * Tests how the self-test picks a product variant and how its result is kept for the process. The
 * evaluation takes a function that returns the canary outputs for a variant, so no device is
 * needed: the tests start from exact host results and spoil chosen entries. The cell tests pass in
 * ready-made outcomes and check which are stored. They also count degradation records, which are
 * shared by the whole process.
 */
#include "gpu/double_float/selftest.hpp"

#include <gtest/gtest.h>

#include "foundation/core/degradation.hpp"
#include "gpu/double_float/operands.hpp"

namespace qv::gpu::double_float {
namespace {

// The self-test cell tests each run in a process of their own (the suite's
// name says so), so the cell starts empty in every one.

// What a device with exact transforms returns for the canary pairs.
std::vector<HarnessOutput> exact_outputs(TwoProdVariant variant) {
    std::vector<HarnessOutput> outputs;
    // Ten pairs cover the canary table; from index 9 on, the same pair repeats.
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto [a, b] = canary_pair(i);
        outputs.push_back({two_sum(a, b), two_prod(variant, a, b)});
    }
    return outputs;
}

std::string hash_of(const std::string& label) { return "hash of " + label; }

// Makes a canary runner whose outputs are exact unless the callback alters them. The callback
// receives the variant, so a test can spoil one product and leave the other intact. It is captured
// by value because the returned runner outlives this call.
CanaryRunner runner(std::function<void(TwoProdVariant, std::vector<HarnessOutput>&)> spoil = {}) {
    return [spoil](TwoProdVariant variant) -> Result<CanaryRun> {
        auto outputs = exact_outputs(variant);
        if (spoil) spoil(variant, outputs);
        return CanaryRun{"dirar.dd.two_prod." + std::string(report_name(variant)), std::move(outputs)};
    };
}

std::size_t count_degradations(std::string_view kind) {
    std::size_t n = 0;
    // The comparison adds 0 or 1 for each record.
    for (const auto& d : degradations_snapshot()) n += d.kind == kind;
    return n;
}

// Both variants would pass with these outputs, so the result shows that Fma is preferred and that
// nothing is rejected on the way.
TEST(SelftestEvaluation, AnExactDeviceGetsTheFmaProduct) {
    auto result = evaluate_selftest(runner(), false, "vulkan", "lavapipe", hash_of);
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_TRUE(result->passed);
    EXPECT_EQ(result->backend, "vulkan");
    EXPECT_EQ(result->adapter, "lavapipe");
    EXPECT_EQ(result->two_prod_variant, TwoProdVariant::Fma);
    EXPECT_EQ(result->shader_label, "dirar.dd.two_prod.fma");
    EXPECT_EQ(result->shader_hash, "hash of dirar.dd.two_prod.fma");
    EXPECT_EQ(result->canary_count, 10u);
    EXPECT_EQ(result->mismatch_count, 0u);
    EXPECT_TRUE(result->rejected_variants.empty());
    EXPECT_TRUE(result->failure_details.empty());
}

TEST(SelftestEvaluation, AnInexactFusedProductFallsBackToTheSplitProduct) {
    auto spoil = [](TwoProdVariant variant, std::vector<HarnessOutput>& outputs) {
        // One wrong low part among ten canaries is enough to reject a variant.
        if (variant == TwoProdVariant::Fma) outputs[6].product.lo = 0.0f;  // the residual lost
    };
    auto result = evaluate_selftest(runner(spoil), false, "vulkan", "lavapipe", hash_of);
    ASSERT_TRUE(result.ok()) << result.error().text;
    EXPECT_EQ(result->two_prod_variant, TwoProdVariant::Split);
    EXPECT_EQ(result->shader_label, "dirar.dd.two_prod.split");
    // The rejected variant is listed, but the details stay empty because the self-test passed as a
    // whole.
    EXPECT_EQ(result->rejected_variants, std::vector<TwoProdVariant>{TwoProdVariant::Fma});
    EXPECT_TRUE(result->failure_details.empty());
}

TEST(SelftestEvaluation, MismatchDetailsNameTheCanaryInputsAndBothPairs) {
    // A device that keeps the sign of -0 + +0 and flushes the fused residual.
    auto spoil = [](TwoProdVariant variant, std::vector<HarnessOutput>& outputs) {
        // The sum is spoiled for both variants, since either one passing would make the whole
        // self-test succeed.
        outputs[9].primary = {-0.0f, 0.0f};
        if (variant == TwoProdVariant::Split) outputs[0].product = {1.0f, 0.0f};
    };
    auto result = evaluate_selftest(runner(spoil), false, "vulkan", "lavapipe", hash_of);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().conclusive);
    // Details follow the order of the variants, Fma first, and then the canary index, so product 0
    // of Split comes before its sum 9. Values are bit patterns: 1 times 2^-24 is 33800000 on the
    // host, while the altered output says 3f800000.
    EXPECT_EQ(result.error().text,
              "double-float exactness self-test failed on all product variants: "
              "two_sum[9] input=80000000/00000000 gpu=80000000/00000000 host=00000000/00000000; "
              "two_prod_Split[0] input=3f800000/33800000 gpu=3f800000/00000000 host=33800000/00000000; "
              "two_sum[9] input=80000000/00000000 gpu=80000000/00000000 host=00000000/00000000");
}

TEST(SelftestEvaluation, ForcedFailureRejectsBothVariants) {
    // The outputs are exact, so the flag alone causes the failure. It still counts as conclusive,
    // which means the cell would keep it.
    auto result = evaluate_selftest(runner(), true, "vulkan", "lavapipe", hash_of);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().conclusive);
    EXPECT_EQ(result.error().text,
              "double-float exactness self-test failed on all product variants: forced Fma candidate failure; "
              "forced Split candidate failure");
}

TEST(SelftestEvaluation, AHarnessErrorIsNotConclusive) {
    CanaryRunner failing = [](TwoProdVariant variant) -> Result<CanaryRun> {
        // Fma never yields outputs, while Split runs and returns a wrong sum.
        if (variant == TwoProdVariant::Fma) return unexpected(Error::readback("DD readback failed: gone"));
        return runner([](TwoProdVariant, std::vector<HarnessOutput>& o) { o[1].primary.hi = 2.0f; })(variant);
    };
    auto result = evaluate_selftest(failing, false, "vulkan", "lavapipe", hash_of);
    ASSERT_FALSE(result.ok());
    // One variant that could not be measured makes the verdict open, even though the other was
    // measured and found wrong. A later attempt may still succeed.
    EXPECT_FALSE(result.error().conclusive);
    // Only the start of the text is compared; the bit patterns after two_sum[1] are left open.
    EXPECT_EQ(result.error().text.rfind("double-float exactness self-test failed on all product variants: Fma "
                                        "candidate error: Readback error: DD readback failed: gone; two_sum[1] ",
                                        0),
              0u)
        << result.error().text;
}

TEST(SelftestCellFreshProcess, AConclusiveFailureIsKeptAndRecordedOnce) {
    int runs = 0;
    auto fail = [&]() -> Result<DdSelftestReport, SelftestFailure> {
        ++runs;
        // The true marks the failure as conclusive, which is what lets the cell store it.
        return unexpected(SelftestFailure{"double-float exactness self-test failed on all product variants: x", true});
    };
    for (int call = 0; call < 2; ++call) {
        auto result = gpu::selftest_from(fail);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), ErrorKind::DegradedCapability);
        EXPECT_EQ(result.error().message(), "double-float exactness self-test failed on all product variants: x");
    }
    // The second call got the same error from the cell without running the function again, and so
    // added no second record.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(count_degradations("precision_selftest_failed"), 1u);
    // The cell holds a value here, and that value is the failure itself.
    EXPECT_FALSE(gpu::latched_selftest()->ok());
}

TEST(SelftestCellFreshProcess, AFailureOfTheHarnessIsNotKeptAndALaterPassIs) {
    auto transient = []() -> Result<DdSelftestReport, SelftestFailure> {
        // The false marks a failure of the harness, which says nothing about the device's
        // arithmetic.
        return unexpected(SelftestFailure{"double-float exactness self-test failed on all product variants: "
                                          "Fma candidate error: e; Split candidate error: e",
                                          false});
    };
    auto failed = gpu::selftest_from(transient);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::DegradedCapability);
    // An empty cell is what allows the next call to run the self-test again. The record also has
    // its own kind, so a harness error is not mistaken for a failed device.
    EXPECT_FALSE(gpu::latched_selftest().has_value());
    EXPECT_EQ(count_degradations("precision_selftest_error"), 1u);
    EXPECT_EQ(count_degradations("precision_selftest_failed"), 0u);

    DdSelftestReport report;
    report.two_prod_variant = TwoProdVariant::Split;
    auto passed = gpu::selftest_from([&]() -> Result<DdSelftestReport, SelftestFailure> { return report; });
    ASSERT_TRUE(passed.ok());
    // This function must not run: the stored pass has to answer, and it must equal the report from
    // the call before.
    auto again = gpu::selftest_from([]() -> Result<DdSelftestReport, SelftestFailure> {
        ADD_FAILURE() << "a filled cell runs nothing";
        return DdSelftestReport{};
    });
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, report);
}

}  // namespace
}  // namespace qv::gpu::double_float
