// The sample counts a format takes on the device, as the probe finds them:
// every count it lists makes a multisampled target, every count it leaves
// out is refused by the device, and the counts WebGPU promises are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "gpu/webgpu/format_probe.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

using FormatProbeTest = GpuTest;

TEST_P(FormatProbeTest, ListedSampleCountsAreExactlyTheOnesTheDeviceTakes) {
    for (const WGPUTextureFormat format :
         {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_Depth32Float}) {
        auto counts = supported_sample_counts(device(), format);
        ASSERT_TRUE(counts.ok()) << counts.error().display();
        ASSERT_FALSE(counts->empty());
        EXPECT_EQ(counts->front(), 1u);
        EXPECT_TRUE(std::is_sorted(counts->begin(), counts->end()));
        // WebGPU promises 1 and 4 for these formats on every device.
        EXPECT_NE(std::find(counts->begin(), counts->end(), 4u), counts->end()) << format;
        for (const std::uint32_t samples : {2u, 4u, 8u, 16u}) {
            const bool listed = std::find(counts->begin(), counts->end(), samples) != counts->end();
            TextureSpec spec = texture_2d("probe check", 4, 4, format, WGPUTextureUsage_RenderAttachment);
            spec.samples = samples;
            const auto made = create_texture(device(), spec);
            EXPECT_EQ(made.ok(), listed) << format << " with " << samples << " samples";
        }
    }
    // The probes' refusals were caught, not reported as the device's errors.
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(FormatProbeTest);

}  // namespace
}  // namespace qv::gpu::testing
