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

namespace qv::points::splat {
namespace {

// The two record blocks the occlusion text is assembled after, then the text.
std::string occlusion_with_blocks() {
    // The struct is cut out of the lighting text by its opening line and the closing brace at the
    // start of a line, so the test reads the declaration the shaders use rather than a copy that
    // could drift from it.
    auto shading = shaders::extract_block(shaders::required_text(shaders::kLightingPath), "struct ShadingParamsGPU {",
                                          "\n}", "shading");
    auto fog = shaders::extract_block(shaders::required_text(shaders::kVolumetricPath), "struct VolumetricParams {",
                                      "\n}", "fog");
    // A missing block is recorded as a failure but does not stop the helper, since a fatal
    // assertion cannot be used in a function that returns a value. The next statement therefore
    // replaces an absent block with an empty string instead of dereferencing it.
    EXPECT_TRUE(shading && fog);
    return (shading ? *shading : "") + "\n" + (fog ? *fog : "") + "\n" +
           std::string(shaders::required_text(shaders::kUnifiedOcclusionPath));
}

TEST(FusionOcclusionRecords, MatchTheHostLayouts) {
    const std::string text = occlusion_with_blocks();
    // The host writes these records as raw arrays, so a size that differs by even one padding word
    // would shift every record after the first when the shader indexes the buffer.
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionNode").size, sizeof(FusionNode));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionSplat").size, sizeof(FusionSplat));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionInvCov").size, sizeof(FusionInvCov));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionPoint").size, sizeof(FusionPoint));
    // Equal sizes do not prove equal order: two four-byte fields could trade places unnoticed. The
    // offsets of the packed normal and of the node's second word are checked for that reason.
    // Members are picked by position, so inserting a field before them in the WGSL struct means
    // changing the index here.
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionPoint").members[2].offset, offsetof(FusionPoint, normal_oct));
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "FusionNode").members[3].offset, offsetof(FusionNode, b));
    const auto uniforms = ::qv::testing::wgsl_struct_layout(text, "FusionUniforms");
    EXPECT_EQ(uniforms.size, kFusionUniformBytes);
    // Five 16-byte groups (counts, pools, optics, sampling, surface) come before the shading
    // block, which puts it at 5 x 16 = 80. The probes below fill the uniform by word index and
    // depend on this order: optics start at word 8 and sampling at word 12.
    EXPECT_EQ(uniforms.members.back().offset, 80u);
    EXPECT_EQ(::qv::testing::wgsl_struct_layout(text, "VolumetricParams").size, kVolumetricParamBytes);
}

// One workgroup of 64 invocations, each writing its own vec4. The first ten look up a non-resident
// page and a resident one, which makes the totals in the page table predictable. All 64 then test
// acceptance with probability i / 64, and invocation 0 alone adds two more vec4s for coverage,
// colour and fog. Booleans go through select because the output buffer holds floats. Group 0
// belongs to the probe here, while the kernel's fused bindings stay in group 1.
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
    // The probe is appended to the whole kernel text, so it calls the kernel's own functions and
    // shares its module-scope variables. Its names must not collide with any the kernel declares.
    gpu::ShaderModule module = make_shader(*kernel + kOcclusionProbe);
    auto pipeline =
        gpu::create_compute_pipeline(device(), {.label = "occlusion probe", .compute = {module, "occlusion_probe"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // counts, pools, optics (kappa, LiDAR opacity 1, epsilon, distance),
    // sampling (threshold 0.5), surface, shading.
    std::vector<float> uniform(28, 0.0f);
    // Word 9 is the second float of the optics group, the LiDAR opacity. At 1 the sphelet results
    // below are pure geometric coverage.
    uniform[9] = 1.0f;
    uniform[14] = 0.5f;
    std::vector<float> fog(24, 0.0f);
    // With density 0.1 the ten-unit segment in the probe has optical depth 0.1 x 10 = 1. The huge
    // maximum distance keeps that segment from being cut short.
    fog[0] = 0.1f;    // density
    fog[5] = 1e30f;   // max distance
    std::vector<std::uint32_t> pages(12, 0u);
    // The table is a four-word header followed by four words a page, so page 0 starts at word 4
    // and page 1 at word 8. The first word of an entry is the slot. Slot 3 is used because a
    // lookup that returned a zero by accident would then not pass.
    pages[4] = 3u;                   // page 0 resident in slot 3
    pages[8] = 0xffffffffu;          // page 1 not resident
    std::vector<FusionPoint> points(2);
    points[0].pos_radius = {0.0f, 0.0f, 0.0f, 0.5f};
    // A normal word of all ones selects a sphere. Any other word, as in the second point, is a
    // packed normal and makes a disc.
    points[0].normal_oct = 0xffffffffu;
    points[1].pos_radius = {0.0f, 0.0f, 0.0f, 0.5f};
    // Each 16-bit half maps 0..65535 onto -1..1, so 32768 is the code next to zero: x and y come
    // out near 0 and z near 1. The tiny remainder is one reason the disc is compared with a
    // tolerance.
    points[1].normal_oct = 32768u | (32768u << 16);  // +z

    gpu::Buffer uniform_buffer = make_buffer(112, WGPUBufferUsage_Uniform, uniform.data());
    gpu::Buffer fog_buffer = make_buffer(96, WGPUBufferUsage_Uniform, fog.data());
    // Besides being read by the shader, the table is written by it: requests and touches are
    // counted in place. It needs the copy usage so that the counters can be read back.
    gpu::Buffer page_buffer = make_buffer(48, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, pages.data());
    gpu::Buffer point_buffer = make_buffer(64, WGPUBufferUsage_Storage, points.data());
    gpu::Buffer out = make_buffer(66 * 16, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    auto group0 = gpu::create_bind_group(device(), "occlusion probe", gpu::bind_group_layout_of(*pipeline, 0),
                                         {gpu::buffer_entry(0, out), gpu::buffer_entry(1, point_buffer)});
    // The layout is taken from the pipeline, so the entries have to match the group 1 bindings
    // that the probe reaches: the fused uniforms, the page table and the fog block.
    auto group1 = gpu::create_bind_group(
        device(), "occlusion probe", gpu::bind_group_layout_of(*pipeline, 1),
        {gpu::buffer_entry(5, uniform_buffer), gpu::buffer_entry(7, page_buffer), gpu::buffer_entry(11, fog_buffer)});
    ASSERT_TRUE(group0.ok()) << group0.error().display();
    ASSERT_TRUE(group1.ok()) << group1.error().display();
    // WebGPU lets a mappable read buffer be combined with copy destination usage only, so both
    // results are copied here: 66 x 16 = 1056 bytes of probe output, then the 48 bytes of page
    // table.
    gpu::Buffer staging = make_buffer(66 * 16 + 48, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
    run_commands([&](const gpu::CommandEncoder& encoder) {
        {
            // The pass lives in its own block so that it has ended before the copies are recorded;
            // WebGPU does not allow a buffer copy on the encoder while a pass is open.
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
    // Words 8 to 11 belong to page 1. Its request count is 10 because ten invocations each asked
    // once, and its slot word is still the non-resident marker: asking for a page does not make it
    // resident.
    EXPECT_EQ(words[9], 10u);
    EXPECT_EQ(words[8], 0xffffffffu);
    EXPECT_EQ(words[5], 0u);  // the resident page is touched, not requested
    EXPECT_EQ(words[6], 1u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(o[i * 4 + 0], i < 10 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(o[i * 4 + 1], i < 10 ? 1.0f : 0.0f) << i;
        // Deterministic: seen exactly when p = i / 64 reaches the threshold 0.5 (i = 32 on it).
        EXPECT_EQ(o[i * 4 + 2], i >= 32 ? 1.0f : 0.0f) << i;
        // The miss counter is private to an invocation, so each of the first ten sees 1 rather
        // than a running total. It also shows that looking up the resident page does not count as
        // a miss.
        EXPECT_EQ(o[i * 4 + 3], i < 10 ? 1.0f : 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(o[256], 1.0f);  // through the sphere's centre: full coverage
    // The ray starts at z = -5 and meets the front of the radius 0.5 sphere at 5 - 0.5 = 4.5.
    EXPECT_NEAR(o[257], 4.5f, 1e-5f);
    // Disc coverage falls off as 1 - d^2 / r^2. At d = 0.1 and r = 0.5 that is 1 - 0.01 / 0.25 =
    // 0.96.
    EXPECT_NEAR(o[258], 1.0f - 0.01f / 0.25f, 1e-3f);  // disc, 0.1 off its centre
    // A disc is hit in its own plane, so the distance is the full 5 to z = 0 with no radius taken
    // off.
    EXPECT_NEAR(o[259], 5.0f, 1e-4f);
    // The tolerance is one step of a 16-bit channel that spans 0 to 8. The input 20 in the third
    // channel lies above that span and shows the clamp.
    EXPECT_NEAR(o[260], 1.0f, 8.0f / 65535.0f);
    EXPECT_NEAR(o[261], 0.25f, 8.0f / 65535.0f);
    EXPECT_FLOAT_EQ(o[262], 8.0f);  // clamped to the packed range
    EXPECT_NEAR(o[263], std::exp(-1.0f), 1e-6f);
}

QV_GPU_TEST_ON_BACKENDS(FusionOcclusionProbe);

}  // namespace
}  // namespace qv::points::splat

namespace qv::points::splat {
namespace {

// Eight invocations run, and the first four each answer one question: a shadow ray through the
// point, two shadow rays that leave a surface, and a closest hit. The output sits at binding 20
// because the kernel's frame uniforms already hold binding 0 of the same group. The self-hit
// variables are private to an invocation and must be set before the trace, since the trace reads
// them to decide what to skip.
const char* kTraversalProbe = R"(
@group(0) @binding(20) var<storage, read_write> probe_out: array<vec4<f32>>;

@compute @workgroup_size(8)
fn traversal_probe(@builtin(global_invocation_id) id: vec3u) {
    let i = id.x;
    let d = vec3<f32>(0.0, 0.0, 1.0);
    if (i == 0u) {
        probe_out[0] = vec4<f32>(fusion_shadow_parts(Ray(vec3<f32>(0.0, 0.0, -5.0), 0.0, d, 1e30), 1e30, false), 0.0);
    } else if (i == 1u || i == 2u) {
        // Leaving a splat surface at a grazing angle: n . d = 0.1 stretches
        // the bias of 0.1 by 1 / max(0.1, 0.25) to 0.4.
        fusion_self_kind = FUSION_HIT_SPLAT;
        fusion_self_id = 999u;
        fusion_self_bias = 0.1;
        fusion_self_normal = vec3<f32>(0.0, sqrt(0.99), 0.1);
        let start = select(-0.42, -0.38, i == 1u);
        probe_out[i] = vec4<f32>(fusion_shadow_parts(Ray(vec3<f32>(0.0, 0.0, start), 0.0, d, 1e30), 1e30, false), 0.0);
    } else if (i == 3u) {
        let hit = fusion_closest_hit(Ray(vec3<f32>(0.0, 0.0, -5.0), 0.0, d, 1e30));
        probe_out[3] = vec4<f32>(f32(hit.hit), f32(hit.hit_type), hit.t, select(0.0, 1.0, hybrid_trace_error));
    }
}
)";

// Packs a leaf's second word from the flag, the kind from bit 28 up (1 splat, 2 point) and the
// count in the low bits: kind 2 with one primitive adds 0x20000001 to the flag. All nodes share
// the same box from -1 to 1, so a probe ray along the z axis enters each of them and no box test
// hides a branch.
FusionNode fusion_leaf(std::uint32_t kind, std::uint32_t a, std::uint32_t count) {
    FusionNode node;
    node.aabb_min = {-1.0f, -1.0f, -1.0f};
    node.aabb_max = {1.0f, 1.0f, 1.0f};
    node.a = a;
    node.b = FusionNode::kLeafFlag | (kind << 28) | count;
    return node;
}

FusionNode fusion_interior(std::uint32_t left, std::uint32_t right) {
    FusionNode node = fusion_leaf(0, left, 0);
    // Overwriting the second word also removes the leaf flag, which is what makes the node
    // interior. The right child's index must stay small enough not to set that flag again.
    node.b = right;
    return node;
}

// A top-level tree of `top` nodes, then one page tree per slot (one splat
// slot, one point slot) whose leaf holds the point of point page 0.
std::vector<FusionNode> fusion_scene_nodes(std::vector<FusionNode> top) {
    // The order is fixed: splat slots first, then point slots, directly behind the top-level
    // nodes, where the uniform's first page node points.
    top.push_back(fusion_leaf(1, 0, 0));  // the splat slot's empty tree
    top.push_back(fusion_leaf(2, 0, 1));  // the point slot's tree
    return top;
}

class FusionTraversalProbe : public gpu::testing::GpuTest {
protected:
    // Four outputs of the probe for a scene whose top-level tree has
    // `top_nodes` nodes (0: an empty fused scene).
    std::vector<float> run(const std::vector<FusionNode>& nodes, std::uint32_t top_nodes) {
        auto kernel = shaders::fused_kernel();
        EXPECT_TRUE(kernel) << kernel.error().message();
        // The helper returns a value, so it reports with EXPECT and gives back an empty vector.
        // Callers check for 16 values before indexing.
        if (!kernel) return {};
        gpu::ShaderModule module = make_shader(*kernel + kTraversalProbe);
        auto pipeline = gpu::create_compute_pipeline(device(),
                                                     {.label = "traversal probe", .compute = {module, "traversal_probe"}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        if (!pipeline.ok()) return {};
        // The block mixes integers and floats, so it is kept as words, and the two float groups
        // are copied in bit for bit at word 8 (optics) and word 12 (sampling).
        std::vector<std::uint32_t> uniform(28, 0u);
        // An empty scene passes 0 top-level nodes, yet the node array still holds one leaf before
        // the page trees. Clamping to 1 keeps this index on the splat slot's tree in that case
        // too.
        const std::uint32_t first_page_node = std::max<std::uint32_t>(top_nodes, 1);
        uniform[0] = top_nodes;
        uniform[1] = 2;
        uniform[2] = first_page_node;
        uniform[3] = 1;
        uniform[4] = 1;  // splat slots
        uniform[5] = 1;  // point slots
        uniform[6] = 4;  // primitives per slot
        const float optics[4] = {1.0f, 1.0f, 1e-4f, 1e30f};
        const float sampling[4] = {1.0f, 0.0f, 0.5f, 1e-3f};
        std::memcpy(&uniform[8], optics, 16);
        std::memcpy(&uniform[12], sampling, 16);
        std::vector<std::uint32_t> pages(12, 0u);
        pages[4] = 0;            // point page 0 resident in point slot 0
        pages[8] = 0xffffffffu;  // page 1 not resident
        std::vector<FusionPoint> points(4);
        points[0].pos_radius = {0.0f, 0.0f, 0.0f, 0.05f};
        points[0].normal_oct = 0xffffffffu;
        // These arrays are there to satisfy the bindings. The splat slot's tree has no primitives
        // and page 1 is not resident, so no result below depends on their contents.
        std::vector<FusionSplat> splats(4);
        std::vector<FusionInvCov> icovs(4);

        gpu::Buffer uniform_buffer = make_buffer(112, WGPUBufferUsage_Uniform, uniform.data());
        gpu::Buffer bvh = make_buffer(nodes.size() * sizeof(FusionNode), WGPUBufferUsage_Storage, nodes.data());
        gpu::Buffer page_buffer = make_buffer(48, WGPUBufferUsage_Storage, pages.data());
        gpu::Buffer point_buffer = make_buffer(points.size() * 32, WGPUBufferUsage_Storage, points.data());
        gpu::Buffer splat_buffer = make_buffer(splats.size() * 80, WGPUBufferUsage_Storage, splats.data());
        gpu::Buffer icov_buffer = make_buffer(icovs.size() * 32, WGPUBufferUsage_Storage, icovs.data());
        gpu::Buffer out = make_buffer(64, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        // The kernel's own blocks the traversal reads: the frame uniforms
        // (seeds) and the terrain scene (terrain leaves; none here).
        const std::vector<std::uint32_t> zeros(32, 0u);
        gpu::Buffer frame = make_buffer(128, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Buffer terrain_block = make_buffer(96, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Buffer curvature = make_buffer(32, WGPUBufferUsage_Uniform, zeros.data());
        gpu::Texture heights = make_texture(2, 2, WGPUTextureFormat_R16Float, WGPUTextureUsage_TextureBinding);
        gpu::Texture minmax = make_texture(2, 2, WGPUTextureFormat_RG16Float, WGPUTextureUsage_TextureBinding);
        gpu::TextureView height_view = make_view(heights);
        gpu::TextureView minmax_view = make_view(minmax);
        auto group2 = gpu::create_bind_group(device(), "traversal probe", gpu::bind_group_layout_of(*pipeline, 2),
                                             {gpu::view_entry(1, height_view), gpu::view_entry(2, minmax_view),
                                              gpu::buffer_entry(3, terrain_block), gpu::buffer_entry(10, curvature)});
        EXPECT_TRUE(group2.ok()) << group2.error().display();
        if (!group2.ok()) return {};
        auto group0 = gpu::create_bind_group(device(), "traversal probe", gpu::bind_group_layout_of(*pipeline, 0),
                                             {gpu::buffer_entry(0, frame), gpu::buffer_entry(20, out)});
        auto group1 = gpu::create_bind_group(
            device(), "traversal probe", gpu::bind_group_layout_of(*pipeline, 1),
            {gpu::buffer_entry(5, uniform_buffer), gpu::buffer_entry(6, bvh), gpu::buffer_entry(7, page_buffer),
             gpu::buffer_entry(8, splat_buffer), gpu::buffer_entry(9, icov_buffer), gpu::buffer_entry(10, point_buffer)});
        EXPECT_TRUE(group0.ok()) << group0.error().display();
        EXPECT_TRUE(group1.ok()) << group1.error().display();
        if (!group0.ok() || !group1.ok()) return {};
        gpu::Buffer staging = make_buffer(64, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            {
                gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "traversal probe");
                pass.set_pipeline(*pipeline);
                pass.set_bind_group(0, *group0);
                pass.set_bind_group(1, *group1);
                pass.set_bind_group(2, *group2);
                pass.dispatch(1, 1);
            }
            gpu::copy_buffer_to_buffer(encoder, out, 0, staging, 0, 64);
        });
        auto bytes = gpu::map_read(device(), staging, 0, 64);
        EXPECT_TRUE(bytes.ok());
        // The vector has its full 16 zeros even when mapping fails. The failure has been recorded
        // by then, and the caller can still index the result.
        std::vector<float> values(16);
        if (bytes.ok()) std::memcpy(values.data(), bytes->data(), 64);
        return values;
    }
};

TEST_P(FusionTraversalProbe, ShadowPartsSelfBiasAndTheEmptyScene) {
    // The top level is one leaf: point page 0.
    const std::vector<float> o = run(fusion_scene_nodes({fusion_leaf(2, 0, 1)}), 1);
    ASSERT_EQ(o.size(), 16u);
    // Through the sphelet's centre with LiDAR opacity 1: coverage 1, T_lidar 0.
    EXPECT_EQ(o[0], 1.0f);
    // The second component is the LiDAR transmittance, the one to watch at index 4i + 1 for the
    // later invocations. The first and third stay 1 because nothing but a point lies on the ray.
    EXPECT_EQ(o[1], 0.0f);
    EXPECT_EQ(o[2], 1.0f);
    // The grazing start skips 0.4: the point 0.38 ahead is skipped, 0.42 ahead is not.
    EXPECT_EQ(o[5], 1.0f);
    // The bias is measured to the point's centre, not to its front. From -0.42 the front of the
    // 0.05 sphere is just 0.37 ahead, inside the skipped 0.4, but the centre at 0.42 is beyond it
    // and the point still blocks.
    EXPECT_EQ(o[9], 0.0f);
    // The closest hit is the sphere's front at 5 - 0.05.
    EXPECT_EQ(o[12], 1.0f);
    EXPECT_EQ(o[13], 5.0f);
    EXPECT_NEAR(o[14], 4.95f, 1e-5f);
    EXPECT_EQ(o[15], 0.0f);

    // An empty fused scene occludes nothing and hits nothing.
    const std::vector<float> empty = run(fusion_scene_nodes({fusion_leaf(2, 0, 1)}), 0);
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(std::vector<float>(empty.begin(), empty.begin() + 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(empty[12], 0.0f);
}

TEST_P(FusionTraversalProbe, ATreeDeeperThanTheStackMarksTheFrame) {
    // A chain of interior nodes, each with a leaf of the non-resident page 1
    // beside it: every level leaves one entry on the stack.
    for (const auto& [depth, marked] : std::vector<std::pair<std::uint32_t, float>>{{10, 0.0f}, {60, 1.0f}}) {
        // Indices for depth 10: interior nodes are 0 to 9, the point leaf is 10 and the side
        // leaves are 11 to 20. Node 0 has children 1 and 11, and node 9 has children 10 and 20.
        std::vector<FusionNode> top;
        for (std::uint32_t level = 0; level < depth; ++level)
            top.push_back(fusion_interior(level + 1, depth + 1 + level));
        top.push_back(fusion_leaf(2, 0, 1));  // the point page at the bottom
        for (std::uint32_t level = 0; level < depth; ++level) top.push_back(fusion_leaf(1, 1, 1));
        // The count is taken before the vector is moved from and before the two page trees are
        // added, because the uniform wants the top-level nodes alone: 21 for depth 10, 121 for
        // depth 60.
        const auto count = static_cast<std::uint32_t>(top.size());
        const std::vector<float> o = run(fusion_scene_nodes(std::move(top)), count);
        ASSERT_EQ(o.size(), 16u);
        // Overflow is reported through the error flag. For the deep tree nothing is asserted about
        // the hit, since a traversal that ran out of stack may have dropped the branch that leads
        // to it.
        EXPECT_EQ(o[15], marked) << depth;
        // The shallow tree still reaches the point at its bottom.
        if (marked == 0.0f) {
            EXPECT_EQ(o[13], 5.0f);
        }
    }
}

QV_GPU_TEST_ON_BACKENDS(FusionTraversalProbe);

}  // namespace
}  // namespace qv::points::splat
