// The terrain a batch blends into: a height texture bound with its mapping
// buries the parts of a mesh below the terrain; without one the fallback
// terrain lies at height 0.
#include <gtest/gtest.h>

#include "gpu/webgpu/buffers.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "mesh_scene.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::mesh_render {
namespace {

using gpu::testing::GpuTest;
namespace mt = testing;

class TerrainContextTest : public GpuTest {
protected:
    static constexpr std::uint32_t kSize = 16;
    static constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;

    // The red channel at the centre after one blended draw of a ground quad.
    float centre_red(MeshInstancedRenderer& r) {
        const mt::BatchData ground =
            mt::make_batch(device(), mt::flat_quad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, {0, 1, 0}), {mt::kRowMajorIdentity});
        BatchDrawParams params;
        params.view = mt::top_down_view();
        params.color = {1.0f, 0.0f, 0.0f, 1.0f};
        params.terrain_blend = {1.0f, 0.5f, 0.5f, 0.0f};
        const mt::Targets t = mt::make_targets(device(), kSize, kFormat);
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
        {
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, mt::clearing_pass(t));
            r.reset_draw_batch_uniforms();
            r.draw_batch_params(pass, queue(), params, nullptr, ground.view());
        }
        mt::submit_and_wait(device(), queue(), encoder);
        return mt::read_rgba(device(), queue(), t.color, kFormat)[(kSize / 2 * kSize + kSize / 2) * 4];
    }
};

TEST_P(TerrainContextTest, AHeightmapAboveTheMeshBuriesItAndNoContextRestoresTheFlatFallback) {
    auto made = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device(), kFormat, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_LessEqual, false, nullptr);
    ASSERT_TRUE(made.ok());
    MeshInstancedRenderer& r = *made;

    const gpu::Texture height = gpu::create_texture(device(), gpu::texture_2d("test.height", 1, 1, WGPUTextureFormat_R32Float,
                                                                              WGPUTextureUsage_TextureBinding |
                                                                                  WGPUTextureUsage_CopyDst))
                                    .value();
    const float ten = 10.0f;
    gpu::write_texture(queue(), {height}, gpu::bytes_of(ten), {0, 4, 1}, {1, 1, 1});

    // The ground sits on the fallback terrain, halfway through the fade:
    // half of its lit 0.9 over black.
    const float flat = centre_red(r);
    EXPECT_NEAR(flat, 0.45f, 1.5f / 255.0f);

    ASSERT_TRUE(r.set_terrain_context(device(), queue(),
                                      TerrainBlendContext{gpu::whole_view(height), {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f, 0.0f}})
                    .ok());
    EXPECT_EQ(r.terrain_context.height_to_world, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(centre_red(r), 0.0f);  // ten units under the terrain: faded out entirely

    ASSERT_TRUE(r.set_terrain_context(device(), queue(), std::nullopt).ok());
    EXPECT_EQ(r.terrain_context.height_to_world, (std::array<float, 4>{}));
    EXPECT_EQ(centre_red(r), flat);
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(TerrainContextTest);

}  // namespace
}  // namespace qv::render::mesh_render
