/*
 * Takes the process-wide GPU context through creation, sharing, refusal and device loss. try_ctx
 * creates the context when there is none and afterwards returns the same pointer, while
 * existing_ctx only looks. Problems that do not fail a call are read back from the degradation
 * records. Each test sets its environment before its first try_ctx, because the backend pin and
 * the deterministic flag are read during creation.
 */
#include "gpu/context/gpu_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "foundation/core/degradation.hpp"
#include "gpu/double_float/selftest.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/callback_failures.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::gpu::context {
namespace {

// Every test here runs in a process of its own (the suites' names say so),
// so the context and the latched flags start unset in every one.

bool has_degradation(std::string_view kind, std::string_view name) {
    // Kind and name must match in the same record; the consequence text is not compared.
    for (const auto& d : degradations_snapshot()) {
        if (d.kind == kind && d.name == name) return true;
    }
    return false;
}

TEST(GpuContextFreshProcess, IsCreatedOnceAndSharedOnLavapipe) {
    ::setenv("WGPU_BACKENDS", "vulkan", 1);
    // Looking for the context must not create it.
    EXPECT_EQ(existing_ctx(), nullptr);
    auto first = try_ctx();
    ASSERT_TRUE(first.ok()) << first.error().display();
    auto second = try_ctx();
    ASSERT_TRUE(second.ok());
    // These are pointers, so equality means one shared object and not two equal contexts.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(existing_ctx(), *first);
    const GpuContext& ctx = **first;
    EXPECT_TRUE(ctx.software_fallback) << "lavapipe is a CPU adapter";
    // This is the value outside deterministic mode; the deterministic test below expects "fxc".
    EXPECT_EQ(ctx.dx12_compiler, "wgpu-default");
    EXPECT_EQ(CapabilitySet::wanted_names(ctx.caps.wanted).size(), 10u);
    // Every wanted feature is either granted or recorded as absent.
    for (const auto& row : optional_feature_table()) {
        // Comparing two booleans for inequality demands exactly one of them. It fails when a
        // granted feature is also recorded as absent, and when a missing one goes unrecorded.
        EXPECT_NE(ctx.caps.granted.contains(row.feature), has_degradation("capability_absent", row.key)) << row.key;
    }
    auto limits = ctx.device_context.limits();
    ASSERT_TRUE(limits.ok());
    EXPECT_GE(limits->max_storage_buffers_per_shader_stage, 8u);
}

TEST(GpuContextFreshProcess, UncapturedErrorsBecomeDegradations) {
    auto ctx = try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    auto buffer = gpu::create_buffer((*ctx)->device(), gpu::uniform_buffer("uncaptured test", 16));
    ASSERT_TRUE(buffer.ok()) << buffer.error().display();
    // A queue write is not checked on the spot: past the buffer's end, it is
    // the device's own (uncaptured) error.
    const std::uint32_t words[4] = {1, 2, 3, 4};
    // The buffer holds 16 bytes and the write starts at 4096. Offset and size are both multiples
    // of 4, as WebGPU requires, so the range is the only thing wrong.
    gpu::write_buffer((*ctx)->queue(), *buffer, 4096, gpu::bytes_of(words));
    // The queue has to drain before the records are read.
    gpu::poll((*ctx)->device(), gpu::PollMode::UntilIdle);
    EXPECT_TRUE(has_degradation("uncaptured_gpu_error", "wgpu"));
    EXPECT_TRUE(try_ctx().ok()) << "an uncaptured error does not end the context";
}

TEST(GpuContextFreshProcess, WhatTheDevicesHandlersThrewBecomesADegradation) {
    ASSERT_TRUE(try_ctx().ok());
    // As the GPU layer keeps them: thrown inside its callbacks, where nobody
    // could catch them.
    gpu::keep_unclaimed_failure(std::make_exception_ptr(std::bad_alloc()));
    // A second failure shows that several are folded into one record: the text of the first, then
    // a count of the others.
    gpu::keep_unclaimed_failure(std::make_exception_ptr(std::runtime_error("second")));
    EXPECT_TRUE(try_ctx().ok()) << "a handler's failure does not end the context";
    const auto records = degradations_snapshot();
    const auto found = std::find_if(records.begin(), records.end(),
                                    [](const Degradation& d) { return d.kind == "gpu_callback_failed"; });
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->name, "wgpu");
    EXPECT_EQ(found->consequence,
              "a handler of the GPU device failed: Cannot allocate memory (os error 12) (and 1 more failures)");
    // Taking the failures empties the store, so the same ones are not reported again.
    EXPECT_EQ(gpu::take_unclaimed_callback_failures().count, 0u) << "the context took them";
}

TEST(GpuContextFreshProcess, ADeviceLossPoisonsEveryLaterCallAndTheFirstLossWins) {
    ASSERT_TRUE(try_ctx().ok());
    report_device_loss(gpu::DeviceLostReason::Unknown, "gone");
    report_device_loss(gpu::DeviceLostReason::Destroyed, "again");
    // Asking twice shows that the poison stays and is not used up by the first error. Both answers
    // name the first loss, "gone", and not "again".
    for (int i = 0; i < 2; ++i) {
        auto ctx = try_ctx();
        ASSERT_FALSE(ctx.ok());
        EXPECT_EQ(ctx.error().display(), "Device error: GPU context poisoned: device lost (Unknown): gone");
    }
    EXPECT_TRUE(has_degradation("device_lost", "Unknown"));
    EXPECT_NE(existing_ctx(), nullptr) << "readers of the existing context still see it";
}

TEST(GpuContextFreshProcess, AFailedCreationIsNotLatched) {
    ::setenv("WGPU_BACKENDS", "vulkan,gl", 1);
    // Each backend in the list is known, but a pin must name exactly one, so creation stops with
    // an error.
    auto failed = try_ctx();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(),
              "Unrecognized or ambiguous WGPU_BACKENDS value 'vulkan,gl'. Exactly one backend is required: "
              "vulkan|dx12|metal|gl|webgpu");
    EXPECT_EQ(existing_ctx(), nullptr);
    ::setenv("WGPU_BACKENDS", " Vulkan ", 1);
    // The variable is read again on this attempt. Had the first failure been stored, the corrected
    // value would have no effect.
    EXPECT_TRUE(try_ctx().ok());
}

TEST(GpuContextFreshProcess, NoAdapterNamesTheBackendsAndThePin) {
    ::setenv("WGPU_BACKENDS", "metal", 1);
    auto ctx = try_ctx();
    ASSERT_FALSE(ctx.ok());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message stays free. Metal exists only on Apple platforms, so elsewhere
    // the pin leaves no adapter.
    EXPECT_EQ(ctx.error().message().rfind(
                  "No suitable GPU adapter found (backends tried: Backends(METAL); WGPU_BACKENDS/WGPU_BACKEND set "
                  "to 'metal'). A hardware adapter was not found",
                  0),
              0u)
        << ctx.error().message();
}

TEST(GpuContextFreshProcess, OpenGlEsContextWhenPinned) {
    ::setenv("WGPU_BACKEND", "gl", 1);
    ::unsetenv("WGPU_BACKENDS");
    // The list variable was cleared because it would take precedence over the single one.
    auto ctx = try_ctx();
    if (!ctx.ok()) GTEST_SKIP() << "no OpenGL ES adapter here: " << ctx.error().display();
    auto info = gpu::adapter_info((*ctx)->adapter);
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->backend, gpu::Backend::Gl);
}

TEST(DeterministicContextFreshProcess, RefusesToStartWithoutAPin) {
    ::setenv("QUARVEX_DETERMINISTIC", "on", 1);
    ::unsetenv("WGPU_BACKENDS");
    ::unsetenv("WGPU_BACKEND");
    // Both variables are cleared, since either could supply the pin that deterministic mode
    // demands.
    auto ctx = try_ctx();
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().message(),
              "QUARVEX_DETERMINISTIC is set but WGPU_BACKENDS/WGPU_BACKEND does not name a single backend "
              "(metal|vulkan|dx12|gl|webgpu). Deterministic mode requires an explicit backend pin BEFORE any GPU "
              "context creation.");
}

TEST(DeterministicContextFreshProcess, RefusesTheSoftwareRasterizer) {
    ::setenv("QUARVEX_DETERMINISTIC", "1", 1);
    ::setenv("WGPU_BACKENDS", "vulkan", 1);
    // The pin is valid here, so what is refused is the adapter it leads to.
    auto ctx = try_ctx();
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().kind(), ErrorKind::Device);
    // The adapter's name differs between machines, so the message is checked up to the name here
    // and from behind it below.
    EXPECT_EQ(ctx.error().message().rfind("QUARVEX_DETERMINISTIC: only a software rasterizer adapter is available ('", 0),
              0u)
        << ctx.error().message();
    EXPECT_NE(ctx.error().message().find("', Vulkan backend). Such an adapter is a different \"vendor\""),
              std::string::npos);
}

TEST(DeterministicContextFreshProcess, WithTheSoftwareAllowanceTheContextIsCreatedAfterTheSelfTest) {
    ::setenv("QUARVEX_DETERMINISTIC", "1", 1);
    ::setenv("QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE", "true", 1);
    ::setenv("WGPU_BACKENDS", "vulkan", 1);
    auto ctx = try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    EXPECT_EQ((*ctx)->dx12_compiler, "fxc");
    EXPECT_TRUE((*ctx)->software_fallback);
    // The self-test ran on the new device and its report is the process's.
    const auto selftest = gpu::double_float::gpu::latched_selftest();
    // The optional tells whether the self-test ran at all, the result inside it whether it passed.
    ASSERT_TRUE(selftest.has_value());
    ASSERT_TRUE(selftest->ok()) << selftest->error();
    EXPECT_EQ((*selftest)->backend, "vulkan");
    // The label has to end in the variant the report names, whichever product variant was chosen
    // on this adapter.
    EXPECT_EQ((*selftest)->shader_label,
              "dirar.dd.two_prod." + std::string(gpu::double_float::report_name((*selftest)->two_prod_variant)));
    EXPECT_FALSE(poisoned_text().has_value());
}

TEST(DeterministicContextFreshProcess, AFailedSelfTestRefusesTheContextAndPoisonsTheProcess) {
    ::setenv("QUARVEX_DETERMINISTIC", "1", 1);
    ::setenv("QUARVEX_DETERMINISTIC_ALLOW_SOFTWARE", "1", 1);
    ::setenv("WGPU_BACKENDS", "vulkan", 1);
    ::setenv("QUARVEX_DD_FORCE_SELFTEST_FAIL", "", 1);
    auto ctx = try_ctx();
    ASSERT_FALSE(ctx.ok());
    EXPECT_EQ(ctx.error().kind(), ErrorKind::DegradedCapability);
    // Both product variants are tried before the context is refused, and the message lists the
    // failures in that order.
    EXPECT_EQ(ctx.error().message(),
              "double-float exactness self-test failed on all product variants: forced Fma candidate failure; "
              "forced Split candidate failure");
    EXPECT_EQ(existing_ctx(), nullptr);
    std::size_t failures = 0;
    // Adding a bool counts the matches. Two candidates failed, yet one record is expected for the
    // whole self-test.
    for (const auto& d : degradations_snapshot()) failures += d.kind == "precision_selftest_failed";
    EXPECT_EQ(failures, 1u);
    // The released device counts as lost: no later call gets a context.
    ::unsetenv("QUARVEX_DD_FORCE_SELFTEST_FAIL");
    // The forced failure is gone, but the recorded loss answers first. Unlike a bad pin, which can
    // be corrected and tried again, this refusal lasts as long as the process.
    auto again = try_ctx();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(),
              "GPU context poisoned: device lost (Unknown): device released after deterministic admission failed");
    EXPECT_TRUE(has_degradation("device_lost", "Unknown"));
}

}  // namespace
}  // namespace qv::gpu::context
