/*
 * Checks the capability rules that need no device, array limits by backend and the choice of a
 * sample count, then reads the capabilities of the process's own device.
 */
#include "gpu/context/device_caps.hpp"

#include <gtest/gtest.h>

namespace qv::gpu::context {
namespace {

TEST(DeviceCaps, ArrayCapabilitiesFollowTheBackend) {
    struct Case {
        gpu::Backend backend;
        std::uint32_t device_layers;
        std::uint32_t layers, samplers;
        bool vertex_arrays;
    };
    // The layer count is the smaller of the device's limit and the backend's ceiling: Vulkan turns
    // 4096 into 2048 but leaves 256. The sampler count and vertex support do not change between
    // the two Vulkan rows.
    const Case cases[] = {
        {gpu::Backend::Vulkan, 4096, 2048, 32, true}, {gpu::Backend::Vulkan, 256, 256, 32, true},
        {gpu::Backend::Dx12, 2048, 1024, 32, true},   {gpu::Backend::Metal, 2048, 512, 16, true},
        {gpu::Backend::Gl, 2048, 256, 8, false},      {gpu::Backend::BrowserWebGpu, 4096, 32, 8, false},
    };
    for (const auto& c : cases) {
        const auto a = array_capabilities(c.backend, c.device_layers);
        EXPECT_EQ(a.max_texture_array_layers, c.layers);
        EXPECT_EQ(a.max_sampler_array_size, c.samplers);
        EXPECT_EQ(a.vertex_shader_array_support, c.vertex_arrays);
    }
}

TEST(DeviceCaps, MaxSamplesTakesTheLargestOfEightFourTwo) {
    EXPECT_EQ(max_samples_from(true, true, true), 8u);
    EXPECT_EQ(max_samples_from(false, true, true), 4u);
    EXPECT_EQ(max_samples_from(false, false, true), 2u);
    // One sample means no multisampling, so the result is never 0.
    EXPECT_EQ(max_samples_from(false, false, false), 1u);
}

// The device type checked at the end requires the shared context to have chosen a CPU adapter.
TEST(DeviceCaps, FromTheProcessDeviceOnLavapipe) {
    auto caps = DeviceCaps::from_current_device();
    ASSERT_TRUE(caps.ok()) << caps.error().display();
    EXPECT_EQ(caps->device_name, caps->adapter_name);
    EXPECT_GE(caps->max_samples, 4u) << "every WebGPU device renders RGBA8 sRGB with 4 samples";
    EXPECT_TRUE(caps->msaa_supported);
    EXPECT_EQ(caps->device_type, "cpu");
}

}  // namespace
}  // namespace qv::gpu::context
