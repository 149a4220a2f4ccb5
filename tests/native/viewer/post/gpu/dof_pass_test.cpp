// The depth-of-field pass's textures on a headless device: made for a
// size, remade once for a new one, kept for the same one; and the apply
// that draws from a colour through the intermediate into an output.
#include "viewer/post/gpu/dof_pass.hpp"

#include <gtest/gtest.h>

#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::viewer::post {
namespace {

// Drives the depth-of-field pass on a real device and watches the identity of its two internal
// textures. The pass starts without textures, is given a pair at one size, and is then applied
// twice at another size, where the first apply must replace the pair and the second must reuse it.
// Texture addresses saved between the steps are what tells a replacement from a reuse.
class DofPassTest : public gpu::testing::GpuTest {};

TEST_P(DofPassTest, TexturesAreRemadeOnlyForANewSize) {
    auto pass = DofPass::create(device(), WGPUTextureFormat_RGBA8Unorm);
    ASSERT_TRUE(pass) << pass.error().display();
    EXPECT_FALSE(pass->has_textures());
    ASSERT_TRUE(pass->ensure_textures(800, 600, WGPUTextureFormat_RGBA8Unorm));
    // The addresses of the 800 x 600 pair are kept for comparison only; nothing reads through them
    // after the remake.
    const auto* input = pass->input_texture()->texture().get();
    const auto* intermediate = pass->intermediate_texture()->texture().get();
    EXPECT_EQ(pass->input_texture()->spec().label, "dof.input");
    EXPECT_EQ(pass->intermediate_texture()->spec().label, "dof.intermediate");
    // The usage is compared whole, so an extra flag would fail as well: the input is drawn into
    // and then sampled, and needs no copy usage.
    EXPECT_EQ(pass->input_texture()->usage(),
              static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment));

    // Rendering at 1024 x 768 makes both anew, once; a second apply keeps them.
    auto depth = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.depth", 1024, 768, WGPUTextureFormat_Depth32Float,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_TextureBinding)));
    auto color = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.color", 1024, 768, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_TextureBinding)));
    auto output = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("test.output", 1024, 768, WGPUTextureFormat_RGBA8Unorm,
                                  static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                                WGPUTextureUsage_CopySrc)));
    // Stops here if a texture could not be made, because the frames below dereference all three.
    ASSERT_TRUE(depth && color && output);
    const DofSettings settings;
    const void* remade_input = nullptr;
    const void* remade_intermediate = nullptr;
    for (int frame = 0; frame < 2; ++frame) {
        // No ensure_textures call comes before this at the new size, so the resize has to happen
        // inside apply.
        run_commands([&](const gpu::CommandEncoder& encoder) {
            auto applied = pass->apply(encoder, queue(), color->create_view(), depth->create_view(),
                                       output->create_view(), 0.1f, 1000.0f, 1024, 768, WGPUTextureFormat_RGBA8Unorm,
                                       settings);
            // An ASSERT here would return from the lambda alone and let the test run on, so the
            // failure is recorded without leaving.
            EXPECT_TRUE(applied) << applied.error().display();
        });
        EXPECT_EQ(pass->input_texture()->size(), (gpu::Extent3D{1024, 768, 1}));
        EXPECT_EQ(pass->intermediate_texture()->size(), (gpu::Extent3D{1024, 768, 1}));
        EXPECT_NE(pass->input_texture()->texture().get(), input);
        EXPECT_NE(pass->intermediate_texture()->texture().get(), intermediate);
        // The first frame records the remade pair and the second compares against it. Size checks
        // alone would miss a pass that recreates its textures at the same size in each frame.
        if (frame == 0) {
            remade_input = pass->input_texture()->texture().get();
            remade_intermediate = pass->intermediate_texture()->texture().get();
        } else {
            EXPECT_EQ(pass->input_texture()->texture().get(), remade_input);
            EXPECT_EQ(pass->intermediate_texture()->texture().get(), remade_intermediate);
        }
    }
    // An apply can succeed while the device reports an error separately, so the collected reports
    // must be empty too.
    EXPECT_TRUE(reports_.take_errors().empty());
}

// A TEST_P body runs only for the parameters an instantiation supplies, so the fixture has to be
// named here for the test to run.
QV_GPU_TEST_ON_BACKENDS(DofPassTest);

}  // namespace
}  // namespace qv::viewer::post
