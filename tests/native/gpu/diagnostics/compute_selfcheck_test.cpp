/*
 * Runs the compute self-check on the shared context's device and queue, and compares the global
 * registry's host-visible byte count before and after, so a buffer still registered shows up as a
 * difference.
 */
#include "gpu/diagnostics/compute_selfcheck.hpp"

#include <gtest/gtest.h>

#include "gpu/context/gpu_context.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::gpu::diagnostics {
namespace {

TEST(ComputeSelfcheck, PassesOnTheProcessDeviceAndGivesItsBuffersBack) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    const auto before = foundation::memory::ResourceRegistry::global().get_metrics();
    auto check = compute_selfcheck((*ctx)->device(), (*ctx)->queue());
    EXPECT_TRUE(check.ok()) << check.error().display();
    const auto after = foundation::memory::ResourceRegistry::global().get_metrics();
    EXPECT_EQ(after.host_visible_bytes, before.host_visible_bytes);
    // A current count that is back at its start cannot show the buffer; the peak still can.
    EXPECT_GT(after.peak_host_visible_bytes, 0u) << "the readback buffer went through the budget";
}

}  // namespace
}  // namespace qv::gpu::diagnostics
