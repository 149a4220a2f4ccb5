// The G-buffer's four targets on a real device: the formats, sizes and
// usages the effects and their owner rely on, and a refused size.
#include <gtest/gtest.h>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/gbuffer.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;

// Creates G-buffers from the config that effects_gbuffer_config builds and checks what each
// texture reports through texture_facts, once for a valid size and once for sizes with a zero
// side. The tests are parameterised by backend, and GetParam() decides whether the depth target
// must be drawable.
class GBufferTest : public GpuTest {};

TEST_P(GBufferTest, EffectsConfigMakesFourTargetsOfTheViewportSize) {
    auto gbuffer = GBuffer::create(device(), effects_gbuffer_config(160, 90));
    // Has to stop the test on failure, since everything below reaches through the result with ->.
    ASSERT_TRUE(gbuffer.ok()) << gbuffer.error().message();
    struct Target {
        const gpu::resources::TrackedTexture* texture;
        WGPUTextureFormat format;
        bool copy_source;
        bool always_drawable;
    };
    // The rows point into gbuffer, which outlives the loop.
    for (const Target t : {Target{&gbuffer->depth(), WGPUTextureFormat_R32Float, false, false},
                           Target{&gbuffer->normal(), WGPUTextureFormat_RGBA16Float, true, true},
                           Target{&gbuffer->material(), WGPUTextureFormat_RGBA8Unorm, true, true},
                           Target{&gbuffer->velocity(), WGPUTextureFormat_RG16Float, true, true}}) {
        const gpu::TextureFacts facts = gpu::texture_facts(t.texture->texture());
        EXPECT_EQ(facts.format, t.format);
        // Unequal sides make a swapped width and height show up.
        EXPECT_EQ(facts.size, (gpu::Extent3D{160, 90, 1}));
        EXPECT_EQ(facts.mip_levels, 1u);
        EXPECT_EQ(facts.samples, 1u);
        EXPECT_NE(facts.usage & WGPUTextureUsage_TextureBinding, 0u);
        EXPECT_NE(facts.usage & WGPUTextureUsage_CopyDst, 0u);
        // GL ES cannot draw into R32Float; Vulkan draws every target.
        if (t.always_drawable || GetParam() == gpu::Backend::Vulkan) {
            // For depth on another backend this bit is neither required nor forbidden.
            EXPECT_NE(facts.usage & WGPUTextureUsage_RenderAttachment, 0u);
        }
        // Compared in both directions: the depth target must lack CopySrc, and the other three
        // must have it.
        EXPECT_EQ((facts.usage & WGPUTextureUsage_CopySrc) != 0, t.copy_source);
    }
    EXPECT_EQ(gbuffer->width(), 160u);
    EXPECT_EQ(gbuffer->height(), 90u);
    EXPECT_EQ(gbuffer->depth().spec().label, "gbuffer_depth");
    EXPECT_EQ(gbuffer->material().spec().label, "gbuffer_material");
}

TEST_P(GBufferTest, EmptySideIsRefusedWithAnError) {
    // One side is zero at a time, so a check that looked at only the width would still let 8 x 0
    // through and fail here.
    for (const auto& [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}}) {
        auto gbuffer = GBuffer::create(device(), effects_gbuffer_config(w, h));
        ASSERT_FALSE(gbuffer.ok()) << w << " x " << h;
        EXPECT_EQ(gbuffer.error().kind(), ErrorKind::InvalidArgument);
    }
}

QV_GPU_TEST_ON_BACKENDS(GBufferTest);

}  // namespace
}  // namespace qv::render::screen_space
