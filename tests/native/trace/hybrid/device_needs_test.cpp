// A device with fewer storage textures per stage than the tracer's output
// group binds is refused with the limit's name; the process device (its
// limits raised where the adapter offers them) passes.
#include "trace/hybrid/device_needs.hpp"

#include <gtest/gtest.h>

#include "gpu/context/deterministic_limits.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/device.hpp"

namespace qv::trace::hybrid {
namespace {

TEST(HybridDeviceNeeds, TooFewStorageTexturesPerStageAreRefusedByName) {
    for (const std::uint32_t allowed : {0u, 4u, 7u}) {
        gpu::Limits forced = gpu::context::deterministic_limits();
        forced.max_storage_textures_per_shader_stage = allowed;
        auto refused = check_device_limits(forced);
        ASSERT_FALSE(refused.ok()) << allowed;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Device);
        EXPECT_EQ(refused.error().message(),
                  "hybrid path tracer needs 8 storage textures per shader stage but the device allows " +
                      std::to_string(allowed) + " (max_storage_textures_per_shader_stage)");
    }
    gpu::Limits enough = gpu::context::deterministic_limits();
    enough.max_storage_textures_per_shader_stage = 8;
    EXPECT_TRUE(check_device_limits(enough).ok());
}

TEST(HybridDeviceNeeds, TheProcessDeviceOffersTheOutputGroup) {
    auto context = gpu::context::try_ctx();
    ASSERT_TRUE(context.ok()) << context.error().display();
    auto limits = gpu::device_limits((*context)->device());
    ASSERT_TRUE(limits.ok());
    EXPECT_TRUE(check_device_limits(*limits).ok()) << limits->max_storage_textures_per_shader_stage;
}

}  // namespace
}  // namespace qv::trace::hybrid
