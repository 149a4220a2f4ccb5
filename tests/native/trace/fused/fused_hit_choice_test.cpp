// The fused kernel's closest hit between the hybrid scene's own geometry
// and the fused primitives: a test-only compute entry on the fused kernel's
// text traces one ray through a mesh triangle and a splat or a LiDAR point,
// in front of or behind each other, and reads the hit and its albedo.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "points/splat/bvh.hpp"
#include "points/splat/page_decode.hpp"
#include "shaders/fused_sources.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::points::splat {
namespace {

// One ray from z = -5 along +z through the origin, where the fused
// primitive sits; the triangle (if any) lies across the ray at z = triangle_z.
const char* kHitChoiceProbe = R"(
@group(0) @binding(20) var<storage, read_write> probe_out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn hit_choice_probe() {
    fusion_deterministic = true;
    let hit = intersect_hybrid(Ray(vec3<f32>(0.0, 0.0, -5.0), 1e-3, vec3<f32>(0.0, 0.0, 1.0), 1e30));
    let albedo = get_surface_properties(hit);
    probe_out[0] = vec4<f32>(f32(hit.hit), f32(hit.hit_type), hit.t, f32(fusion_self_kind));
    probe_out[1] = vec4<f32>(albedo, fusion_self_bias);
}
)";

enum class Fused { Splat, Point };

struct HitChoiceCase {
    const char* name;
    Fused fused;
    bool triangle;
    float triangle_z;
    // What the ray sees: the hit type (0 mesh, 4 splat, 5 LiDAR point), its
    // distance and albedo, and the self-intersection bias it leaves.
    float hit_type;
    float t;
    std::array<float, 3> albedo;
    float self_bias;
};

constexpr std::array<float, 3> kMeshAlbedo{0.7f, 0.7f, 0.8f};
constexpr std::array<float, 3> kFusedColour{0.9f, 0.2f, 0.4f};

FusionNode leaf(std::uint32_t kind, std::uint32_t a) {
    FusionNode node;
    node.aabb_min = {-1.0f, -1.0f, -1.0f};
    node.aabb_max = {1.0f, 1.0f, 1.0f};
    node.a = a;
    node.b = FusionNode::kLeafFlag | (kind << 28) | 1u;
    return node;
}

class FusedHitChoice : public gpu::testing::GpuTest {
protected:
    Result<gpu::ComputePipeline> probe_pipeline() {
        auto kernel = shaders::fused_kernel();
        if (!kernel) return unexpected(kernel.error());
        gpu::ShaderModule module = make_shader(*kernel + kHitChoiceProbe);
        return gpu::create_compute_pipeline(device(),
                                            {.label = "hit choice probe", .compute = {module, "hit_choice_probe"}});
    }

    std::vector<float> trace(const gpu::ComputePipeline& pipeline, const HitChoiceCase& c) {

        // The hybrid scene: one triangle across the ray, or none; every lane
        // of the hybrid traversal on (its terrain is off in the terrain block).
        const std::vector<float> vertices{-1.0f, -1.0f, c.triangle_z, 0.0f, 1.0f, -1.0f, c.triangle_z, 0.0f,
                                          0.0f,  1.0f,  c.triangle_z, 0.0f};
        const std::vector<std::uint32_t> indices{0, 1, 2};
        std::vector<std::uint32_t> hybrid(8, 0u);
        hybrid[2] = 3;                   // vertices
        hybrid[3] = c.triangle ? 3 : 0;  // indices
        hybrid[5] = 0;                   // hybrid traversal

        // The fused scene: the top level is one leaf of page 0 (resident in
        // slot 0 of its kind), then one single-leaf tree per slot.
        const std::uint32_t kind = c.fused == Fused::Splat ? 1u : 2u;
        const std::vector<FusionNode> nodes{leaf(kind, 0), leaf(1, 0), leaf(2, 0)};
        std::vector<std::uint32_t> uniform(28, 0u);
        const std::uint32_t counts[8] = {1, 1, 1, 1, 1, 1, 4, 0};
        std::memcpy(&uniform[0], counts, sizeof counts);
        const float optics[4] = {4.0f, 1.0f, 1e-3f, 12.0f};
        const float sampling[4] = {1.0f, 0.25f, 0.5f, 1e-3f};
        const float surface[4] = {2.0f, 1.0f, 0.0f, 0.0f};
        std::memcpy(&uniform[8], optics, 16);
        std::memcpy(&uniform[12], sampling, 16);
        std::memcpy(&uniform[16], surface, 16);
        std::vector<std::uint32_t> pages(8, 0u);  // page 0 in slot 0
        // A splat of sigma 0.5 whose degree-0 colour is kFusedColour, and a
        // sphere of radius 0.5 of that colour.
        std::vector<FusionSplat> splats(4);
        std::vector<FusionInvCov> icovs(4);
        splats[0].pos_opacity = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 3; ++k) splats[0].sh0_degree[k] = (kFusedColour[k] - 0.5f) / 0.2820948f;
        icovs[0].m0 = {4.0f, 0.0f, 0.0f, 4.0f};
        icovs[0].m1 = {0.0f, 4.0f, 0.0f, 0.0f};
        std::vector<FusionPoint> points(4);
        points[0].pos_radius = {0.0f, 0.0f, 0.0f, 0.5f};
        points[0].color = kFusedColour;
        points[0].normal_oct = 0xffffffffu;

        const std::vector<std::uint32_t> zeros(32, 0u);
        gpu::Buffer frame = make_buffer(128, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Buffer out = make_buffer(32, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        gpu::Buffer hybrid_buffer = make_buffer(32, WGPUBufferUsage_Uniform, hybrid.data());
        gpu::Buffer vertex_buffer = make_buffer(48, WGPUBufferUsage_Storage, vertices.data());
        gpu::Buffer index_buffer = make_buffer(16, WGPUBufferUsage_Storage, indices.data());
        gpu::Buffer uniform_buffer = make_buffer(112, WGPUBufferUsage_Uniform, uniform.data());
        gpu::Buffer bvh = make_buffer(nodes.size() * sizeof(FusionNode), WGPUBufferUsage_Storage, nodes.data());
        gpu::Buffer page_buffer = make_buffer(32, WGPUBufferUsage_Storage, pages.data());
        gpu::Buffer splat_buffer = make_buffer(splats.size() * 80, WGPUBufferUsage_Storage, splats.data());
        gpu::Buffer icov_buffer = make_buffer(icovs.size() * 32, WGPUBufferUsage_Storage, icovs.data());
        gpu::Buffer point_buffer = make_buffer(points.size() * 32, WGPUBufferUsage_Storage, points.data());
        gpu::Buffer terrain_block = make_buffer(96, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Buffer curvature = make_buffer(32, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Texture heights = make_texture(2, 2, WGPUTextureFormat_R16Float, WGPUTextureUsage_TextureBinding);
        gpu::Texture minmax = make_texture(2, 2, WGPUTextureFormat_RG16Float, WGPUTextureUsage_TextureBinding);
        gpu::Texture albedo = make_texture(2, 2, WGPUTextureFormat_RGBA8Unorm, WGPUTextureUsage_TextureBinding);
        gpu::TextureView height_view = make_view(heights);
        gpu::TextureView minmax_view = make_view(minmax);
        gpu::TextureView albedo_view = make_view(albedo);

        auto group0 = gpu::create_bind_group(device(), "hit choice probe", gpu::bind_group_layout_of(pipeline, 0),
                                             {gpu::buffer_entry(0, frame), gpu::buffer_entry(20, out)});
        auto group1 = gpu::create_bind_group(
            device(), "hit choice probe", gpu::bind_group_layout_of(pipeline, 1),
            {gpu::buffer_entry(1, hybrid_buffer), gpu::buffer_entry(2, vertex_buffer),
             gpu::buffer_entry(3, index_buffer), gpu::buffer_entry(5, uniform_buffer), gpu::buffer_entry(6, bvh),
             gpu::buffer_entry(7, page_buffer), gpu::buffer_entry(8, splat_buffer),
             gpu::buffer_entry(9, icov_buffer), gpu::buffer_entry(10, point_buffer)});
        auto group2 = gpu::create_bind_group(device(), "hit choice probe", gpu::bind_group_layout_of(pipeline, 2),
                                             {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view),
                                              gpu::buffer_entry(3, terrain_block), gpu::buffer_entry(10, curvature),
                                              gpu::view_entry(16, albedo_view)});
        EXPECT_TRUE(group0.ok()) << group0.error().display();
        EXPECT_TRUE(group1.ok()) << group1.error().display();
        EXPECT_TRUE(group2.ok()) << group2.error().display();
        if (!group0.ok() || !group1.ok() || !group2.ok()) return {};
        gpu::Buffer staging = make_buffer(32, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "hit choice probe");
                pass.set_pipeline(pipeline);
                pass.set_bind_group(0, *group0);
                pass.set_bind_group(1, *group1);
                pass.set_bind_group(2, *group2);
                pass.dispatch(1, 1);
            }
            gpu::copy_buffer_to_buffer(encoder, out, 0, staging, 0, 32);
        });
        auto bytes = gpu::map_read(device(), staging, 0, 32);
        EXPECT_TRUE(bytes.ok());
        std::vector<float> values(8);
        if (bytes.ok()) std::memcpy(values.data(), bytes->data(), 32);
        return values;
    }
};

// Both fused primitives meet the ray at z = -0.5 (t = 4.5): the splat on
// its one-sigma shell, the sphere on its surface. A triangle at z = -2 (t
// = 3) is nearer; one at z = 2 (t = 7) lies behind them.
const HitChoiceCase kCases[] = {
    {"triangle_before_splat", Fused::Splat, true, -2.0f, 0.0f, 3.0f, kMeshAlbedo, 0.0f},
    {"triangle_behind_splat", Fused::Splat, true, 2.0f, 4.0f, 4.5f, kFusedColour, 1.0f},
    {"triangle_before_point", Fused::Point, true, -2.0f, 0.0f, 3.0f, kMeshAlbedo, 0.0f},
    {"triangle_behind_point", Fused::Point, true, 2.0f, 5.0f, 4.5f, kFusedColour, 0.5f},
    {"point_alone", Fused::Point, false, 0.0f, 5.0f, 4.5f, kFusedColour, 0.5f},
};

TEST_P(FusedHitChoice, TheNearerOfTheMeshAndTheFusedPrimitiveWins) {
    auto pipeline = probe_pipeline();
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    for (const HitChoiceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> o = trace(*pipeline, c);
        ASSERT_EQ(o.size(), 8u);
        EXPECT_EQ(o[0], 1.0f);
        EXPECT_EQ(o[1], c.hit_type);
        EXPECT_NEAR(o[2], c.t, 1e-4f);
        // The surface the next rays leave: the hit's own kind.
        EXPECT_EQ(o[3], c.hit_type);
        // A fused hit's albedo is its packed colour (16 bits over 0..8).
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[4 + k], c.albedo[k], 2e-4f) << k;
        // Two sigmas of a splat, one radius of a point; none for the mesh.
        EXPECT_NEAR(o[7], c.self_bias, 1e-5f);
    }
}

QV_GPU_TEST_ON_BACKENDS(FusedHitChoice);

}  // namespace
}  // namespace qv::points::splat
