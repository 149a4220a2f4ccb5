/*
 * Checks the double-float harness from its assembled shader source up to its results on a real
 * device. The device tests build a pipeline for one product variant, dispatch a phase over a range
 * of pair indices, and compare the returned pairs with the host's arithmetic bit for bit. Where
 * exactness matters, the variant comes from the device's own self-test report. The self-test
 * itself is covered last, in suites that need a process whose self-test cell is still empty.
 */
#include "gpu/double_float/harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/core/degradation.hpp"
#include "gpu/double_float/operands.hpp"
#include "gpu/double_float/proof.hpp"
#include "gpu/double_float/selftest.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"
#include "gpu/resources/shader_registry.hpp"

namespace qv::gpu::double_float {
namespace {

using qv::gpu::testing::GpuTest;

// The order of the parts matters to this test: a search result of 0 makes the determinism include
// a prefix, and the entry text must close the source, after the blank line that follows the
// library.
TEST(HarnessSource, IsTheDeterminismIncludeTheSpecialisedLibraryAndTheEntryPoint) {
    const std::string source = assemble_with_entry(TwoProdVariant::Split, "// entry");
    EXPECT_EQ(source.rfind("// src/shaders/includes/determinism.wgsl\n", 0), 0u);
    EXPECT_NE(source.find("\n// src/shaders/double_float/dd.wgsl\n"), std::string::npos);
    EXPECT_NE(source.find("return two_prod_split(a, b);"), std::string::npos);
    EXPECT_NE(source.find("let magnitude = bitcast<f32>(bits & 0x7fffffffu);"), std::string::npos);
    // No marker of the library template may survive once it is specialised for a variant.
    EXPECT_EQ(source.find("__DD_"), std::string::npos);
    EXPECT_TRUE(source.ends_with("}\n\n// entry"));
}

class HarnessOnDevice : public GpuTest {
protected:
    // Moves the pipeline out of its Result, so the calling test owns the one it dispatches.
    HarnessPipeline pipeline(TwoProdVariant variant) {
        auto created = HarnessPipeline::create(device(), variant);
        EXPECT_TRUE(created.ok()) << created.error().display();
        return std::move(*created);
    }
};

TEST_P(HarnessOnDevice, ZeroPairsReturnNothing) {
    auto p = pipeline(TwoProdVariant::Split);
    // The device and queue are empty handles, so a count of zero has to return before either is
    // used.
    auto results = p.dispatch(qv::gpu::Device(), qv::gpu::Queue(), 0, 0, kGeneratedPhase, 0);
    ASSERT_TRUE(results.ok());
    EXPECT_TRUE(results->empty());
}

TEST_P(HarnessOnDevice, CanaryPhaseMatchesTheHostForTheSelectedProduct) {
    // The self-test decides which product this device computes exactly. A fixed variant could fail
    // the bit comparison below on a device whose fused product is inexact.
    auto report = gpu::initialize(device(), queue(), qv::gpu::AdapterInfo{});
    ASSERT_TRUE(report.ok()) << report.error().text;
    auto p = pipeline(report->two_prod_variant);
    auto results = p.dispatch(device(), queue(), 0, 10, kCanaryPhase, 0);
    ASSERT_TRUE(results.ok()) << results.error().display();
    ASSERT_EQ(results->size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i) {
        const auto [a, b] = canary_pair(i);
        // Pair 4 is left out of the sum comparison and pair 2 out of the product comparison; the
        // other nine are compared in each.
        if (i != 4) {
            EXPECT_TRUE(same_bits((*results)[i].primary, two_sum(a, b))) << i;
        }
        if (i != 2) {
            EXPECT_TRUE(same_bits((*results)[i].product, two_prod(p.variant(), a, b))) << i;
        }
    }
    // (-0, +0): both transforms give (+0, +0).
    EXPECT_TRUE(same_bits((*results)[9].primary, DD{0.0f, 0.0f}));
    EXPECT_TRUE(same_bits((*results)[9].product, DD{0.0f, 0.0f}));
}

TEST_P(HarnessOnDevice, EveryOperationOfTheSelectedProductEqualsTheHostBitForBit) {
    auto report = gpu::initialize(device(), queue(), qv::gpu::AdapterInfo{});
    ASSERT_TRUE(report.ok()) << report.error().text;
    {
        auto p = pipeline(report->two_prod_variant);
        const TwoProdVariant variant = p.variant();
        for (DdOperation operation : {DdOperation::Add, DdOperation::Mul, DdOperation::Div, DdOperation::Sqrt}) {
            for (std::uint32_t phase : {kAdversarialPhase, kGeneratedPhase}) {
                // A fresh tally for each operation and phase ties a failure to the names printed
                // with it. 3000 pairs in chunks of 1024 make three dispatches, at offsets 0, 1024
                // and 2048, the last with 952 pairs.
                ProofTally tally;
                // Small chunks, so that offsets past the first chunk are covered.
                auto checked = check_phase(p, device(), queue(), phase, operation, 3000, tally, nullptr, 1024);
                ASSERT_TRUE(checked.ok()) << checked.error().display();
                EXPECT_EQ(tally.mismatches, 0u)
                    << report_name(variant) << " " << python_name(operation) << " phase " << phase;
                // Equal bits only show that device and host agree. The error is measured against a
                // separate reference value, so a mistake common to both would still show here.
                EXPECT_LE(tally.max_err_u2, cited_bound_u2(operation)) << python_name(operation);
            }
        }
    }
}

// Operation code 9 must give the same primary results as code 0, so a code outside the known four
// falls through to addition. Only the primary pair depends on the operation here; the product is
// not compared.
TEST_P(HarnessOnDevice, OperationCodesAboveThreeAdd) {
    auto p = pipeline(TwoProdVariant::Split);
    auto added = p.dispatch(device(), queue(), 0, 16, kAdversarialPhase, 0);
    auto unknown = p.dispatch(device(), queue(), 0, 16, kAdversarialPhase, 9);
    ASSERT_TRUE(added.ok() && unknown.ok());
    for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(same_bits((*added)[i].primary, (*unknown)[i].primary)) << i;
}

// Records the order in which the harness drives its timer.
class RecordingTimer final : public DispatchTimer {
public:
    // Each callback appends its name, so one string comparison checks both which calls were made
    // and their order.
    std::string calls;
    void open(const qv::gpu::CommandEncoder&) override { calls += "open "; }
    void close(const qv::gpu::CommandEncoder&) override { calls += "close "; }
    Result<void> submit(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                              const qv::gpu::CommandEncoder& encoder) override {
        // The encoder arrives unfinished. With a timer in place, finishing it and submitting the
        // commands is the timer's task, and the results read back depend on that having happened.
        calls += "submit ";
        auto commands = qv::gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        qv::gpu::submit(queue, {&*commands});
        return {};
    }
    // The last expected call, so it adds no trailing space to the string.
    void record() override { calls += "record"; }
};

TEST_P(HarnessOnDevice, ATimedDispatchRecordsItsShaderUse) {
    auto p = pipeline(TwoProdVariant::Split);
    RecordingTimer timer;
    // The pipeline already exists when the capture opens, so the label found in the capture comes
    // from the dispatch and not from the creation of the pipeline.
    qv::gpu::resources::shader_registry::open_shader_capture();
    auto results = p.dispatch(device(), queue(), 0, 4, kGeneratedPhase, 0, &timer);
    const auto used = qv::gpu::resources::shader_registry::take_shader_capture();
    ASSERT_TRUE(results.ok()) << results.error().display();
    EXPECT_EQ(timer.calls, "open close submit record");
    ASSERT_TRUE(used.has_value());
    EXPECT_EQ(used->count("dirar.dd.two_prod.split"), 1u);
}

// The test records the validation failure itself, under the label of the Fma pipeline. Creation
// must look that label up and return the recorded text as its error instead of a pipeline.
TEST_P(HarnessOnDevice, ALabelThatFailedValidationIsRefused) {
    record_degradation("validation_error", "dirar.dd.two_prod.fma", "entry point missing");
    auto created = HarnessPipeline::create(device(), TwoProdVariant::Fma);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().display(), "Render error: DD harness pipeline validation failed: entry point missing");
}

// The self-test cell is filled once per process: these tests need a process
// of their own.
class SelftestOnDeviceFreshProcess : public HarnessOnDevice {};

// The first call fills the cell and the second must return an equal report. The order is
// essential: the failure variable is set only after the first call, since a cell that is still
// empty would take the forced failure.
TEST_P(SelftestOnDeviceFreshProcess, TheSelfTestCellKeepsItsFirstReport) {
    qv::gpu::AdapterInfo info;
    info.name = "test adapter";
    info.backend = GetParam();
    auto first = gpu::selftest_on(device(), queue(), info);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_EQ(first->adapter, "test adapter");
    EXPECT_EQ(first->shader_label, "dirar.dd.two_prod." + std::string(report_name(first->two_prod_variant)));
    // The hash in the report must be the one the shader registry holds for the same label, so the
    // label has to be registered by then.
    EXPECT_EQ(first->shader_hash, qv::gpu::resources::shader_registry::shader_hashes_snapshot().at(first->shader_label));
    // Forcing a failure after the cell is filled changes nothing.
    ::setenv(kForceSelftestFailVariable, "", 1);
    auto second = gpu::selftest_on(device(), queue(), info);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, *first);
}

// Here the variable is set before the first call, so the failure reaches an empty cell. In a
// process that had already filled the cell, the stored report would come back instead.
TEST_P(SelftestOnDeviceFreshProcess, AForcedFailureRejectsBothVariants) {
    ::setenv(kForceSelftestFailVariable, "", 1);
    auto result = gpu::selftest_on(device(), queue(), qv::gpu::AdapterInfo{});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::DegradedCapability);
    EXPECT_EQ(result.error().message(),
              "double-float exactness self-test failed on all product variants: forced Fma candidate failure; "
              "forced Split candidate failure");
}

// Each suite runs once per backend, and GetParam() is that backend.
QV_GPU_TEST_ON_BACKENDS(HarnessOnDevice);
QV_GPU_TEST_ON_BACKENDS(SelftestOnDeviceFreshProcess);

}  // namespace
}  // namespace qv::gpu::double_float
