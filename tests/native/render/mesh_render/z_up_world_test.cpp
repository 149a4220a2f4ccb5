// A terrain context whose world has its heights along z (the terrain
// renderer's own space): the terrain lookup, the contact darkening and the
// wind heading follow that frame, while meshes stay modelled y-up.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/webgpu/buffers.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "mesh_scene.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::mesh_render {
namespace {

using gpu::testing::GpuTest;
namespace mt = testing;

// Looks straight down the z axis: clip (x, y) = world (x, y), depth
// 0.5 - 0.25 z.
constexpr foundation::math::Mat4 kZUpTopDown = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0.5f, 1};

// A quad over [-h, h]^2 of the world's xy plane at height z, facing +z.
mt::Quad z_up_ground(float h, float z) {
    mt::Quad q;
    const std::array<float, 3> up = {0, 0, 1};
    q.vertices = {{{-h, -h, z}, up}, {{h, -h, z}, up}, {{h, h, z}, up}, {{-h, h, z}, up}};
    q.indices = {0, 1, 2, 0, 2, 3};
    return q;
}

class ZUpWorldTest : public GpuTest {
protected:
    static constexpr std::uint32_t kSize = 32;
    static constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;

    MeshInstancedRenderer make_renderer() {
        return MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
                   device(), kFormat, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_LessEqual, true, nullptr)
            .value();
    }

    // Binds a flat terrain at height 0 (one texel) in the given frame.
    void bind_flat_terrain(MeshInstancedRenderer& r, bool z_up) {
        height_ = gpu::create_texture(device(), gpu::texture_2d("test.height", 1, 1, WGPUTextureFormat_R32Float,
                                                                 WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst))
                      .value();
        const float zero = 0.0f;
        gpu::write_texture(queue(), {height_}, gpu::bytes_of(zero), {0, 4, 1}, {1, 1, 1});
        ASSERT_TRUE(r.set_terrain_context(device(), queue(),
                                          TerrainBlendContext{gpu::whole_view(height_), {0.5f, 0.5f, 0.5f, 0.5f},
                                                              {1.0f, 0.0f, 0.0f, 0.0f}, z_up})
                        .ok());
    }

    std::vector<float> draw(MeshInstancedRenderer& r, const BatchDrawParams& params, const mt::BatchData& batch) {
        const mt::Targets t = mt::make_targets(device(), kSize, kFormat);
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
        {
            gpu::RenderPass pass = gpu::begin_render_pass(encoder, mt::clearing_pass(t));
            r.reset_draw_batch_uniforms();
            r.draw_batch_params(pass, queue(), params, nullptr, batch.view());
        }
        mt::submit_and_wait(device(), queue(), encoder);
        return mt::read_rgba(device(), queue(), t.color, kFormat);
    }

    static float red(const std::vector<float>& image, std::uint32_t x, std::uint32_t y) {
        return image[(std::size_t{y} * kSize + x) * 4];
    }

    // Lit from straight above in the Z-up world.
    static BatchDrawParams z_up_params() {
        BatchDrawParams p;
        p.view = kIdentity4;
        p.proj = kZUpTopDown;
        p.color = {1.0f, 0.0f, 0.0f, 1.0f};
        p.light_dir = {0.0f, 0.0f, -1.0f};
        return p;
    }

    gpu::Texture height_;
};

TEST_P(ZUpWorldTest, TheTerrainLiesAlongZAndContactDarkensOnlyFacesAcrossIt) {
    MeshInstancedRenderer r = make_renderer();
    BatchDrawParams blend = z_up_params();
    blend.terrain_blend = {1.0f, 0.5f, 0.5f, 0.0f};  // fades over heights -0.5 to 0.5 around the terrain
    const auto at_height = [&](float z) { return mt::make_batch(device(), z_up_ground(1.0f, z), {mt::kRowMajorIdentity}); };
    const std::uint32_t c = kSize / 2;

    // Read y-up, world y is the height: the centre pixel's y, just below 0.
    const float y = 1.0f - (static_cast<float>(c) + 0.5f) / kSize * 2.0f;
    const float t = (y + 0.5f) / 1.0f;
    const float y_up_fade = 0.9f * t * t * (3.0f - 2.0f * t);

    struct Case {
        bool z_up;
        float z;
        float expected;
    };
    // With heights along z a quad two units under the flat terrain is gone,
    // one on it half faded and one two units above it whole; read y-up, the
    // same quads cross the terrain at the image's centre row whatever their z.
    for (const Case& k : {Case{true, -2.0f, 0.0f}, Case{true, 0.0f, 0.45f}, Case{true, 2.0f, 0.9f},
                          Case{false, -2.0f, y_up_fade}, Case{false, 2.0f, y_up_fade}}) {
        bind_flat_terrain(r, k.z_up);
        EXPECT_EQ(r.terrain_context.up_axis[0], k.z_up ? 1.0f : 0.0f);
        EXPECT_NEAR(red(draw(r, blend, at_height(k.z)), c, c), k.expected, 2.0f / 255.0f) << k.z_up << " " << k.z;
    }

    // Contact darkening spares faces that look along the vertical: the
    // ground quad (facing +z) is untouched in the Z-up world, and read y-up
    // it counts as a wall right on the terrain.
    BatchDrawParams contact = z_up_params();
    contact.terrain_contact = {1.0f, 3.0f, 1.0f, 1.0f};
    bind_flat_terrain(r, true);
    EXPECT_NEAR(red(draw(r, contact, at_height(0.0f)), c, c), 0.9f, 2.0f / 255.0f);
    bind_flat_terrain(r, false);
    EXPECT_LT(red(draw(r, contact, at_height(0.0f)), c, c), 0.1f);
    EXPECT_TRUE(reports_.take_errors().empty());
}

TEST_P(ZUpWorldTest, WindBlowsAlongTheTerrainHeadingWhateverTheInstanceTurn) {
    MeshInstancedRenderer r = make_renderer();
    bind_flat_terrain(r, true);
    // A flag at the top of a unit-high mesh (y up), lying in the mesh's xz
    // plane; two instances stand it up (mesh y -> world z), the second also
    // turned a quarter about its up axis.
    mt::Quad flag;
    const std::array<float, 3> mesh_up = {0, 1, 0};
    flag.vertices = {{{-0.1f, 1, -0.1f}, mesh_up}, {{0.1f, 1, -0.1f}, mesh_up}, {{0.1f, 1, 0.1f}, mesh_up},
                     {{-0.1f, 1, 0.1f}, mesh_up}};
    flag.indices = {0, 1, 2, 0, 2, 3};
    const std::array<float, 16> upright = {1, 0, 0, -0.5f, 0, 0, 1, 0.5f, 0, 1, 0, 0, 0, 0, 0, 1};
    const std::array<float, 16> turned = {0, 0, -1, -0.5f, 1, 0, 0, -0.5f, 0, 1, 0, 0, 0, 0, 0, 1};
    const mt::BatchData batch = mt::make_batch(device(), flag, {upright, turned});

    BatchDrawParams wind = z_up_params();
    wind.wind_phase = {1.5707964f, 0.0f, 0.0f, 0.0f};  // the sway at its crest, no gusts, no damping
    wind.wind_vec_bounds = {0.5f, 0.0f, 0.0f, 1.0f};    // heading 0 (batch x), amplitude 0.5, mesh height 1
    wind.wind_bend_fade = {0.0f, 1.0f, 0.0f, 0.0f};
    const auto image = draw(r, wind, batch);
    // Both flags moved half a unit toward world +x: from column 8 to 16.
    const std::uint32_t upper = kSize / 4, lower = 3 * kSize / 4;
    EXPECT_GT(red(image, kSize / 2, upper), 0.5f);
    EXPECT_GT(red(image, kSize / 2, lower), 0.5f);
    EXPECT_EQ(red(image, kSize / 4, upper), 0.0f);
    EXPECT_EQ(red(image, kSize / 4, lower), 0.0f);
    EXPECT_TRUE(reports_.take_errors().empty());
}

QV_GPU_TEST_ON_BACKENDS(ZUpWorldTest);

}  // namespace
}  // namespace qv::render::mesh_render
