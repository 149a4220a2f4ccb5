// The sample counts the layer lets through to the device: those WebGPU
// implementations may offer for multisampled targets, and no others.
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/webgpu/textures.hpp"

namespace qv::gpu {
namespace {

// Runs without a device: validate_texture_spec and is_valid_sample_count are both asked about each
// count and have to give the same answer.
TEST(SampleCountTest, TexturesMayNameEveryPowerOfTwoUpToSixteen) {
    struct Case {
        std::uint32_t samples;
        bool accepted;
    };
    // 0 and 32 lie just outside the accepted range; 3 and 6 lie inside it but are not powers of
    // two.
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, true},
                          {6, false}, {8, true}, {16, true}, {32, false}};
    for (const Case& c : cases) {
        // The rest of the spec is the same for every case, so a change of outcome can only come
        // from the sample count.
        TextureSpec spec = texture_2d("msaa target", 8, 8, WGPUTextureFormat_RGBA16Float,
                                      WGPUTextureUsage_RenderAttachment);
        spec.samples = c.samples;
        const auto outcome = validate_texture_spec(spec);
        EXPECT_EQ(outcome.ok(), c.accepted) << c.samples << " samples";
        EXPECT_EQ(is_valid_sample_count(c.samples), c.accepted) << c.samples << " samples";
        if (!c.accepted) {
            EXPECT_EQ(outcome.error().kind(), ErrorKind::InvalidArgument);
            EXPECT_NE(outcome.error().message().find("may have 1, 2, 4, 8 or 16 samples"), std::string::npos)
                << outcome.error().message();
        }
    }
}

TEST(SampleCountTest, MultisampledTexturesStayPlainRenderTargets) {
    // Eight samples are accepted for a single-layer texture in the test above, so the refusal here
    // is owed to the second layer.
    TextureSpec sampled_array = texture_2d_array("msaa array", 8, 8, 2, WGPUTextureFormat_RGBA8Unorm,
                                                 WGPUTextureUsage_RenderAttachment);
    sampled_array.samples = 8;
    EXPECT_FALSE(validate_texture_spec(sampled_array).ok());
    // A depth format with one layer may be multisampled, so the rule is not limited to colour
    // formats.
    TextureSpec depth = texture_2d("msaa depth", 8, 8, WGPUTextureFormat_Depth32Float,
                                   WGPUTextureUsage_RenderAttachment);
    depth.samples = 2;
    EXPECT_TRUE(validate_texture_spec(depth).ok());
}

}  // namespace
}  // namespace qv::gpu
