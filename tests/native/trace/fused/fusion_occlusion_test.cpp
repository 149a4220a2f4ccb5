// The fused scene's records and helpers in the occlusion text: the structs
// have the host records' layouts, and a test-only compute entry over crafted
// records shows page requests, deterministic acceptance, sphelet and surfel
// coverage, packed colours and fog transmittance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "points/splat/fused_layout.hpp"
#include "points/splat/page_decode.hpp"
#include "shaders/assembly.hpp"
#include "shaders/fused_sources.hpp"
#include "shaders/library.hpp"
#include "support/gpu_fixture.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::splat {
namespace {

// The two record blocks the occlusion text is assembled after, then the text.
std::string occlusion_with_blocks() {
    auto shading = shaders::extract_block(shaders::required_text(shaders::kLightingPath), "struct ShadingParamsGPU {",
                                          "\n}", "shading");
    auto fog = shaders::extract_block(shaders::required_text(shaders::kVolumetricPath), "struct VolumetricParams {",
                                      "\n}", "fog");
    EXPECT_TRUE(shading && fog);
    return (shading ? *shading : "") + "\n" + (fog ? *fog : "") + "\n" +
           std::string(shaders::required_text(shaders::kUnifiedOcclusionPath));
}

TEST(FusionOcclusionRecords, MatchTheHostLayouts) {
    const std::string text = occlusion_with_blocks();
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionNode").size, sizeof(FusionNode));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionSplat").size, sizeof(FusionSplat));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionInvCov").size, sizeof(FusionInvCov));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionPoint").size, sizeof(FusionPoint));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionPoint").members[2].offset, offsetof(FusionPoint, normal_oct));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionNode").members[3].offset, offsetof(FusionNode, b));
    const auto uniforms = ::qv::testing::wgsl_struct_layout(text, "FusionUniforms");
    EXPECT_EQ(uniforms.size, kFusionUniformBytes);
    EXPECT_EQ(uniforms.members.back().offset, 80u);
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "VolumetricParams").size, kVolumetricParamBytes);
}

const char* kOcclusionProbe = R"(
@group(0) @binding(0) var<storage, read_write> probe_out: array<vec4<f32>>;
@group(0) @binding(1) var<storage, read> probe_points: array<FusionPoint>;

@compute @workgroup_size(64)
fn occlusion_probe(@builtin(global_invocation_id) id: vec3u) {
    let i = id.x;
    var missed = 0.0;
    var resident = 0.0;
    if (i < 10u) {
        missed = select(0.0, 1.0, fusion_page_slot(1u) == FUSION_NOT_RESIDENT);
        resident = select(0.0, 1.0, fusion_page_slot(0u) == 3u);
    }
    fusion_deterministic = true;
    let seen = fusion_accept(fusion_ray_seed(vec3<f32>(f32(i)), vec3<f32>(0.0, 0.0, 1.0), 0u, 0u), i,
                             f32(i) / 64.0);
    fusion_deterministic = false;
    probe_out[i] = vec4<f32>(missed, resident, select(0.0, 1.0, seen), f32(fusion_miss_events));
    if (i == 0u) {
        let sphere = fusion_sphelet(probe_points[0], vec3<f32>(0.0, 0.0, -5.0), vec3<f32>(0.0, 0.0, 1.0), 0.0, 100.0);
        let disc = fusion_sphelet(probe_points[1], vec3<f32>(0.1, 0.0, -5.0), vec3<f32>(0.0, 0.0, 1.0), 0.0, 100.0);
        probe_out[64] = vec4<f32>(sphere, disc);
        let colour = fusion_unpack_color(fusion_pack_color(vec3<f32>(1.0, 0.25, 20.0)));
        probe_out[65] = vec4<f32>(colour,
                                  fusion_media_transmittance(vec3<f32>(0.0), vec3<f32>(1.0, 0.0, 0.0), 0.0, 10.0));
    }
}
)";

class FusionOcclusionProbe : public gpu::testing::GpuTest {};

TEST_P(FusionOcclusionProbe, PagesAcceptanceCoverageColourAndFog) {
    auto kernel = shaders::fused_kernel();
    ASSERT_TRUE(kernel) << kernel.error().message();
    gpu::ShaderModule module = make_shader(*kernel + kOcclusionProbe);
    auto pipeline =
        gpu::create_compute_pipeline(device(), {.label = "occlusion probe", .compute = {module, "occlusion_probe"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // counts, pools, optics (kappa, LiDAR opacity 1, epsilon, distance),
    // sampling (threshold 0.5), surface, shading.
    std::vector<float> uniform(28, 0.0f);
    uniform[9] = 1.0f;
    uniform[14] = 0.5f;
    std::vector<float> fog(24, 0.0f);
    fog[0] = 0.1f;    // density
    fog[5] = 1e30f;   // max distance
    std::vector<std::uint32_t> pages(12, 0u);
    pages[4] = 3u;                   // page 0 resident in slot 3
    pages[8] = 0xffffffffu;          // page 1 not resident
    std::vector<FusionPoint> points(2);
    points[0].pos_radius = {0.0f, 0.0f, 0.0f, 0.5f};
    points[0].normal_oct = 0xffffffffu;
    points[1].pos_radius = {0.0f, 0.0f, 0.0f, 0.5f};
    points[1].normal_oct = 32768u | (32768u << 16);  // +z

    gpu::Buffer uniform_buffer = make_buffer(112, WGPUBufferUsage_Uniform, uniform.data());
    gpu::Buffer fog_buffer = make_buffer(96, WGPUBufferUsage_Uniform, fog.data());
    gpu::Buffer page_buffer = make_buffer(48, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, pages.data());
    gpu::Buffer point_buffer = make_buffer(64, WGPUBufferUsage_Storage, points.data());
    gpu::Buffer out = make_buffer(66 * 16, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    auto group0 = gpu::create_bind_group(device(), "occlusion probe", gpu::bind_group_layout_of(*pipeline, 0),
                                         {gpu::buffer_entry(0, out), gpu::buffer_entry(1, point_buffer)});
    auto group1 = gpu::create_bind_group(
        device(), "occlusion probe", gpu::bind_group_layout_of(*pipeline, 1),
        {gpu::buffer_entry(5, uniform_buffer), gpu::buffer_entry(7, page_buffer), gpu::buffer_entry(11, fog_buffer)});
    ASSERT_TRUE(group0.ok()) << group0.error().display();
    ASSERT_TRUE(group1.ok()) << group1.error().display();
    gpu::Buffer staging = make_buffer(66 * 16 + 48, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "occlusion probe");
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group0);
            pass.set_bind_group(1, *group1);
            pass.dispatch(1, 1);
        }
        gpu::copy_buffer_to_buffer(encoder, out, 0, staging, 0, 66 * 16);
        gpu::copy_buffer_to_buffer(encoder, page_buffer, 0, staging, 66 * 16, 48);
    });
    auto bytes = gpu::map_read(device(), staging, 0, 66 * 16 + 48);
    ASSERT_TRUE(bytes.ok());
    std::vector<float> o(66 * 4);
    std::memcpy(o.data(), bytes->data(), 66 * 16);
    std::vector<std::uint32_t> words(12);
    std::memcpy(words.data(), bytes->data() + 66 * 16, 48);

    // Ten rays met the non-resident page: ten requests, ten misses, no hit.
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[9], 10u);
    EXPECT_EQ(words[8], 0xffffffffu);
    EXPECT_EQ(words[5], 0u);  // the resident page is touched, not requested
    EXPECT_EQ(words[6], 1u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(o[i * 4 + 0], i < 10 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(o[i * 4 + 1], i < 10 ? 1.0f : 0.0f) << i;
        // Deterministic: seen exactly when p = i / 64 reaches the threshold 0.5 (i = 32 on it).
        EXPECT_EQ(o[i * 4 + 2], i >= 32 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(o[i * 4 + 3], i < 10 ? 1.0f : 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(o[256], 1.0f);  // through the sphere's centre: full coverage
    EXPECT_NEAR(o[257], 4.5f, 1e-5f);
    EXPECT_NEAR(o[258], 1.0f - 0.01f / 0.25f, 1e-3f);  // disc, 0.1 off its centre
    EXPECT_NEAR(o[259], 5.0f, 1e-4f);
    EXPECT_NEAR(o[260], 1.0f, 8.0f / 65535.0f);
    EXPECT_NEAR(o[261], 0.25f, 8.0f / 65535.0f);
    EXPECT_FLOAT_EQ(o[262], 8.0f);  // clamped to the packed range
    EXPECT_NEAR(o[263], std::exp(-1.0f), 1e-6f);
}

QV_GPU_TEST_ON_BACKENDS(FusionOcclusionProbe);

}  // namespace
}  // namespace qv::splat
