/*
 * Draws small scenes with MeshInstancedRenderer on a real device, reads the pixels back and
 * compares them with shading worked out by hand. The expected grey is 0.2 + 0.7 * max(n.l, 0),
 * with shadow scaling only the second term. A draw runs from mesh and instance upload, or from
 * ready-made batch buffers, through a render pass to submit_and_wait and read_rgba. Other cases
 * cover the slot cursors, the growth of the instance buffer, the inputs PBR refuses and the
 * row-major to column-major conversion.
 */
#include "render/mesh_render/mesh_instanced_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "mesh_scene.hpp"
#include "render/shadows/uniforms.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::mesh_render {
namespace {

using namespace testing;
using gpu::testing::GpuTest;

constexpr std::uint32_t kSize = 32;
// Eight bits per channel, hence the tolerance of 1/255, one step, in the pixel checks.
constexpr WGPUTextureFormat kTarget = WGPUTextureFormat_RGBA8Unorm;

// The GPU cases are parameterised, and the macro at the end of the file picks the backends they
// run on.
class InstancedRendererTest : public GpuTest {
protected:
    MeshInstancedRenderer make_renderer(std::optional<WGPUTextureFormat> depth = WGPUTextureFormat_Depth32Float) {
        auto renderer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
            device(), kTarget, depth, 1, WGPUCompareFunction_LessEqual, true, nullptr);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // be used in a function that returns one.
        EXPECT_TRUE(renderer.ok()) << (renderer.ok() ? "" : renderer.error().display());
        return std::move(renderer).value();
    }

    // The pixel's colour from an Rgba8Unorm read-back.
    static std::array<float, 3> pixel(const std::vector<float>& image, std::uint32_t x, std::uint32_t y) {
        // Rows of kSize pixels with four floats each: pixel (8, 16) starts at (16 * 32 + 8) * 4 =
        // 2080. Alpha is not returned.
        const std::size_t at = (std::size_t{y} * kSize + x) * 4;
        return {image[at], image[at + 1], image[at + 2]};
    }
};

// Row-major: a half turn about x (up becomes down), moved by dx.
std::array<float, 16> flipped_and_moved(float dx) { return {1, 0, 0, dx, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}; }

TEST_P(InstancedRendererTest, DefaultsShadeUpwardFacesAt90AndDownwardFacesAt20PercentOfBase) {
    MeshInstancedRenderer r = make_renderer();
    // Covers x from -0.9 to -0.1. The second instance, moved by 1, covers 0.1 to 0.9, so the two
    // do not touch.
    const Quad quad = flat_quad(-0.9f, -0.1f, -0.5f, 0.5f, 0.0f, {0, 1, 0});
    ASSERT_TRUE(r.set_mesh(device(), queue(), quad.vertices, quad.indices).ok());
    // The turned copy shows its back to the camera, so it appears only if back faces are drawn.
    // Its normal points away from the light, which leaves the 0.2 floor.
    const std::vector<std::array<float, 16>> instances = {kRowMajorIdentity, flipped_and_moved(1.0f)};
    ASSERT_TRUE(r.upload_instances_from_rowmajor(device(), queue(), instances).ok());
    r.uniforms.view = top_down_view();

    const Targets t = make_targets(device(), kSize, kTarget);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    {
        // The block ends the pass before submit_and_wait finishes the encoder, as WebGPU does not
        // allow finishing with a pass still open.
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
        r.render(pass, queue(), 2);
    }
    submit_and_wait(device(), queue(), encoder);
    const auto image = read_rgba(device(), queue(), t.color, kTarget);
    // Pixel 8 has its centre at x = 8.5 / 32 * 2 - 1 = -0.47, inside the first quad, and pixel 24
    // lies at 0.53, inside the second.
    for (float c : pixel(image, 8, 16)) EXPECT_NEAR(c, 0.9f, 1.0f / 255.0f);   // up, left
    for (float c : pixel(image, 24, 16)) EXPECT_NEAR(c, 0.2f, 1.0f / 255.0f);  // down, right
    // Row 2 is at z = 0.84, beyond the quads' edge at 0.5, so the clear colour remains.
    for (float c : pixel(image, 16, 2)) EXPECT_EQ(c, 0.0f);                    // background
}

TEST_P(InstancedRendererTest, NonUniformlyScaledInstancesShadeWithTheInverseTransposeNormal) {
    // A slope whose normal is (0, 1, 1)/sqrt 2, squashed to a quarter of its
    // height: its surface normal becomes (0, 4, 1)/sqrt 17.
    MeshInstancedRenderer r = make_renderer();
    const float s = 1.0f / std::sqrt(2.0f);
    Quad slope;
    // The corners lie on the plane y = -z, to which (0, 1, 1) is perpendicular.
    slope.vertices = {{{-0.5f, -0.5f, 0.5f}, {0, s, s}},
                      {{0.5f, -0.5f, 0.5f}, {0, s, s}},
                      {{0.5f, 0.5f, -0.5f}, {0, s, s}},
                      {{-0.5f, 0.5f, -0.5f}, {0, s, s}}};
    slope.indices = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(r.set_mesh(device(), queue(), slope.vertices, slope.indices).ok());
    // Element 5 scales y by a quarter. The inverse transpose multiplies the normal's y by 4
    // instead.
    const std::vector<std::array<float, 16>> squash = {{1, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    ASSERT_TRUE(r.upload_instances_from_rowmajor(device(), queue(), squash).ok());
    r.uniforms.view = top_down_view();

    const Targets t = make_targets(device(), kSize, kTarget);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    {
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
        r.render(pass, queue(), 1);
    }
    submit_and_wait(device(), queue(), encoder);
    const auto image = read_rgba(device(), queue(), t.color, kTarget);
    const float n_dot_l = 4.0f / std::sqrt(17.0f);  // light straight down
    const float expected = 0.2f + 0.7f * n_dot_l;
    // Using the matrix itself would give the normal (0, 0.25, 1)/sqrt 1.0625 and a grey of about
    // 0.37, against the expected 0.88. The 0.3 margin below tells the two apart.
    const float with_the_matrix_itself = 0.2f + 0.7f * (0.25f / std::sqrt(1.0625f));
    for (float c : pixel(image, 16, 16)) {
        EXPECT_NEAR(c, expected, 1.0f / 255.0f);
        EXPECT_GT(std::abs(c - with_the_matrix_itself), 0.3f);
    }
}

// Draws the ground through a one-layer shadow map, itself drawn through the
// renderer's shadow pipeline from a light looking straight down (the
// camera's own mapping), with or without an occluder over the left half.
std::vector<float> render_shadowed_ground(const gpu::Device& device, const gpu::Queue& queue, MeshInstancedRenderer& r,
                                          bool with_occluder) {
    // Written as a depth attachment in the first pass and sampled in the second, so it needs both
    // usages.
    const gpu::Texture shadow_map =
        gpu::create_texture(device, gpu::texture_2d_array("test.shadow_map", 64, 64, 1, WGPUTextureFormat_Depth32Float,
                                                          WGPUTextureUsage_RenderAttachment |
                                                              WGPUTextureUsage_TextureBinding))
            .value();
    // At height 1 the occluder has depth 0.25 and the ground 0.5, so from the light the occluder
    // is in front. It covers x from -1 to 0 and is drawn only into the shadow map, never into the
    // image.
    const BatchData occluder = make_batch(device, flat_quad(-1.0f, 0.0f, -1.0f, 1.0f, 1.0f, {0, 1, 0}), {kRowMajorIdentity});
    const BatchData ground = make_batch(device, flat_quad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, {0, 1, 0}), {kRowMajorIdentity});

    render::shadows::CsmUniforms csm = render::shadows::CsmUniforms::defaults();
    // One cascade, reaching far enough to take in the whole scene.
    csm.cascade_count = 1;
    csm.pcf_kernel_size = 3;
    // Small beside the 0.25 depth gap between ground and occluder, so the bias cannot hide the
    // shadow.
    csm.depth_bias = 0.01f;
    // Has to agree with the 64 x 64 texture created above.
    csm.shadow_map_size = 64.0f;
    csm.cascades[0].light_view_proj = top_down_view();
    csm.cascades[0].far_distance = 1000.0f;
    const gpu::Buffer csm_buffer =
        gpu::create_buffer_init(device, {"test.csm", gpu::bytes_of(csm), WGPUBufferUsage_Storage}).value();
    gpu::SamplerSpec compare = gpu::clamped_sampler("test.compare", WGPUFilterMode_Nearest);
    // A point is lit when its depth is at most the stored one. The ground's 0.5 passes against a
    // cleared 1 and fails against the occluder's 0.25.
    compare.compare = WGPUCompareFunction_LessEqual;
    // A single texel that fills binding 3. The layout lists that binding, and WebGPU requires a
    // bind group to supply every entry of its layout.
    const gpu::Texture moments = gpu::create_texture(device, gpu::texture_2d("test.moments", 1, 1,
                                                                             WGPUTextureFormat_RGBA16Float,
                                                                             WGPUTextureUsage_TextureBinding))
                                     .value();
    // Built against the renderer's own layout, so the binding numbers and resource kinds here must
    // follow any change to it.
    const gpu::BindGroup shadow_group =
        gpu::create_bind_group(
            device, "test.shadow_group", r.shadow_bind_group_layout,
            {gpu::buffer_entry(0, csm_buffer),
             gpu::view_entry(1, gpu::create_view(shadow_map, gpu::view_2d_array("test.maps")).value()),
             gpu::sampler_entry(2, gpu::create_sampler(device, compare).value()),
             gpu::view_entry(3, gpu::create_view(moments, gpu::view_2d_array("test.moment_view")).value()),
             gpu::sampler_entry(4, gpu::create_sampler(device, gpu::clamped_sampler("test.moment_sampler",
                                                                                     WGPUFilterMode_Nearest))
                                       .value())})
            .value();

    const Targets t = make_targets(device, kSize, kTarget);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "test");
    {
        gpu::RenderPassSpec shadow_pass;
        shadow_pass.label = "test.shadow_pass";
        gpu::DepthAttachment depth;
        // An attachment takes a single layer, hence a plain 2D view here and an array view of the
        // same texture in the bind group.
        depth.view = gpu::create_view(shadow_map, gpu::view_2d("test.layer0")).value();
        shadow_pass.depth = std::move(depth);
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, shadow_pass);
        // The pass runs even without an occluder, because it is what clears the map to 1. Depths
        // of 0 would put the whole ground in shadow.
        if (with_occluder) r.draw_shadow_batch_params(pass, queue, top_down_view(), kIdentity4, occluder.view());
    }
    {
        // Recorded after the shadow pass in the same encoder, so the map is complete when the
        // ground samples it.
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
        BatchDrawParams params;
        params.view = top_down_view();
        params.light_intensity = 1.0f;
        r.draw_batch_params(pass, queue, params, &shadow_group, ground.view());
    }
    submit_and_wait(device, queue, encoder);
    return read_rgba(device, queue, t.color, kTarget);
}

TEST_P(InstancedRendererTest, ShadowedGroundKeepsTheAmbientFloorAndAFifthOfTheDirectLight) {
    MeshInstancedRenderer r = make_renderer();
    // A probe with nothing in the way. If the ground is not fully lit even now, the device cannot
    // show a difference, and the test is skipped, not failed.
    const auto unshadowed = render_shadowed_ground(device(), queue(), r, false);
    if (std::abs(pixel(unshadowed, 26, 16)[0] - 0.9f) > 0.01f)
        GTEST_SKIP() << "depth comparisons against an array layer cleared to 1 do not pass on this device";
    // The probe's ground draw took a slot, so the cursor is rewound. The shadow cursor needs no
    // reset, since the probe drew no occluder, and both must read 1 after the second run.
    r.draw_slot_cursor = 0;
    const auto image = render_shadowed_ground(device(), queue(), r, true);
    EXPECT_EQ(r.shadow_slot_cursor, 1u);
    EXPECT_EQ(r.draw_slot_cursor, 1u);
    // Pixel 6 lies at x = -0.59, about 19 shadow texels from the occluder's edge at 0, so the
    // 3-wide filter does not blend in lit texels. The result is 0.2 + 0.14 = 0.34.
    for (float c : pixel(image, 6, 16)) EXPECT_NEAR(c, 0.2f + 0.7f * 0.2f, 1.0f / 255.0f);  // under the occluder
    for (float c : pixel(image, 26, 16)) EXPECT_NEAR(c, 0.9f, 1.0f / 255.0f);             // in the light
}

TEST_P(InstancedRendererTest, EmptyBatchesTakeNoSlotAndShadowDrawsNeedADepthFormat) {
    // With no depth format there is no shadow pipeline, and the pass below has only a colour
    // target to match.
    MeshInstancedRenderer r = make_renderer(std::nullopt);
    EXPECT_FALSE(static_cast<bool>(r.shadow_pipeline));
    const BatchData ground = make_batch(device(), flat_quad(-1, 1, -1, 1, 0, {0, 1, 0}), {kRowMajorIdentity});
    const gpu::Texture color = gpu::create_texture(device(), gpu::texture_2d("test.c", 4, 4, kTarget,
                                                                             WGPUTextureUsage_RenderAttachment))
                                   .value();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    {
        gpu::RenderPassSpec spec;
        spec.label = "test.pass";
        gpu::ColorAttachment target;
        target.view = gpu::whole_view(color);
        spec.colors.push_back(std::move(target));
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
        // view() returns pointers and counts by value, so zeroing a count leaves the ground batch
        // as it was for the later draw.
        BatchBuffers no_instances = ground.view();
        no_instances.instance_count = 0;
        BatchBuffers no_indices = ground.view();
        no_indices.index_count = 0;
        r.draw_batch_params(pass, queue(), {}, nullptr, no_instances);
        r.draw_batch_params(pass, queue(), {}, nullptr, no_indices);
        // This batch is not empty. It is the missing pipeline that makes the call draw nothing and
        // take no slot.
        r.draw_shadow_batch_params(pass, queue(), kIdentity4, kIdentity4, ground.view());
    }
    submit_and_wait(device(), queue(), encoder);
    EXPECT_EQ(r.draw_slot_cursor, 0u);
    EXPECT_EQ(r.shadow_slot_cursor, 0u);
}

TEST_P(InstancedRendererTest, InstanceBufferGrowsToTwiceTheCountAndNeverShrinks) {
    MeshInstancedRenderer r = make_renderer();
    // Returns the capacity after the upload, counted in instances, not bytes.
    const auto upload = [&](std::size_t n) {
        const std::vector<std::array<float, 16>> transforms(n, kRowMajorIdentity);
        EXPECT_TRUE(r.upload_instances_from_rowmajor(device(), queue(), transforms).ok());
        return r.instance_capacity;
    };
    EXPECT_EQ(r.instance_capacity, 0u);
    // Uploading nothing succeeds without creating a buffer.
    EXPECT_EQ(upload(0), 0u);
    EXPECT_FALSE(r.instance_buffer.has_value());
    EXPECT_EQ(upload(1), 128u);
    EXPECT_EQ(upload(128), 128u);
    // Growth happens only when the count exceeds the capacity. The new size is twice the count
    // with a minimum of 128: 128 still fits, while 129 gives 258.
    EXPECT_EQ(upload(129), 258u);
    // One instance is 16 floats of 4 bytes, or 64 bytes.
    EXPECT_EQ(r.instance_buffer->size(), 258u * 64u);
    EXPECT_EQ(upload(3), 258u);

    // A new renderer is needed because 65 would fit in the 258 already held. As a first upload it
    // allocates 2 * 65 = 130.
    MeshInstancedRenderer fresh = make_renderer();
    const std::vector<std::array<float, 16>> sixty_five(65, kRowMajorIdentity);
    ASSERT_TRUE(fresh.upload_instances_from_rowmajor(device(), queue(), sixty_five).ok());
    EXPECT_EQ(fresh.instance_capacity, 130u);
}

TEST_P(InstancedRendererTest, PbrNeedsASingleSampleDepthTargetAndASolidMaterial) {
    MeshInstancedRenderer without_depth = make_renderer(std::nullopt);
    // The material and lighting are acceptable here, so the refusal comes from the missing depth
    // target alone.
    auto refused = without_depth.enable_pbr(device(), queue(), {}, {0, 0, 0}, {1, 1, 1});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Render error: PBR meshes require a single-sample Depth32Float target");

    MeshInstancedRenderer r = make_renderer();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        render::material::PbrMaterial material;
        std::array<float, 3> environment;
        std::array<float, 3> light;
    };
    // The defaults are valid, so each material below breaks one rule and its refusal can have only
    // that cause.
    render::material::PbrMaterial metallic;
    metallic.metallic = 1.5f;
    render::material::PbrMaterial nan_base;
    nan_base.base_color[1] = nan;
    render::material::PbrMaterial textured;
    textured.texture_flags = 1;
    const Case cases[] = {
        {"metallic 1.5", metallic, {0, 0, 0}, {1, 1, 1}},
        {"NaN base colour", nan_base, {0, 0, 0}, {1, 1, 1}},
        {"textured", textured, {0, 0, 0}, {1, 1, 1}},
        {"negative light", {}, {0, 0, 0}, {-0.1f, 1, 1}},
        {"infinite environment", {}, {std::numeric_limits<float>::infinity(), 0, 0}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        auto result = r.enable_pbr(device(), queue(), c.material, c.environment, c.light);
        ASSERT_FALSE(result.ok()) << c.what;
        // message() is the bare text, while display(), used above, puts the error kind in front.
        EXPECT_EQ(result.error().message(), "PBR meshes require finite solid materials and nonnegative lighting")
            << c.what;
    }
    // A refused call must leave PBR off, not half set up.
    EXPECT_FALSE(r.pbr.has_value());
}

TEST(InstanceRecords, RowMajorTransformsBecomeColumnMajorRecords) {
    // Three different offsets, so swapped axes would show. Row-major elements 3, 7 and 11 become
    // elements 12, 13 and 14 of the record.
    const std::array<float, 16> translation = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    const auto record = column_major_instance(translation);
    EXPECT_EQ(record[12], 5.0f);
    EXPECT_EQ(record[13], 6.0f);
    EXPECT_EQ(record[14], 7.0f);
    // Element 3 now belongs to the bottom row. A 5 here would mean the matrix was copied without
    // transposing.
    EXPECT_EQ(record[3], 0.0f);
    EXPECT_EQ(column_major_instance(testing::kRowMajorIdentity), kIdentity4);
    EXPECT_EQ(grown_instance_capacity(1), 128u);
    // 64 is the largest count the minimum of 128 still covers at twice its size. From 65 on,
    // doubling decides.
    EXPECT_EQ(grown_instance_capacity(64), 128u);
    EXPECT_EQ(grown_instance_capacity(65), 130u);
}

// Parameterised tests run only for the values their suite is instantiated with. The
// InstanceRecords case is a plain TEST and needs no device.
QV_GPU_TEST_ON_BACKENDS(InstancedRendererTest);

}  // namespace
}  // namespace qv::render::mesh_render
