/*
 * Checks the PBR pipeline three ways: its starting values and cached handles, its rendered pixels
 * against the same formulas computed on the host, and the stored maps of its image-based lighting.
 * The rendering tests share one path: records are set on the pipeline and written through the
 * queue, bind groups and pipelines are ensured, a batch is drawn with four groups into a float
 * target, and the pixels are read back. The ensure calls must come before drawing, because they
 * create the groups and pipelines that the draw helper binds without checking. Changing the
 * environment drops its bind group, so the pipeline has to be ensured again after that.
 */
#include "render/mesh_render/pbr_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "gpu/webgpu/samplers.hpp"
#include "render/ibl/renderer.hpp"
#include "render/mesh_render/mesh_instanced_renderer.hpp"
#include "mesh_scene.hpp"
#include "render/shadows/uniforms.hpp"
#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "foundation/math/vector.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::mesh_render {
namespace {

using namespace testing;
using gpu::testing::GpuTest;
using foundation::math::Vec3;

class PbrPipelineTest : public GpuTest {
protected:
    PbrPipelineWithShadows make_pipeline(const render::material::PbrMaterial& material) {
        // EXPECT is used here because GoogleTest's ASSERT macros return from the function without
        // a value, which a function returning a pipeline cannot do. The streamed text puts the
        // creation error into the test log.
        auto made = PbrPipelineWithShadows::create(device(), queue(), material);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().display());
        return std::move(made).value();
    }

    gpu::Sampler material_sampler() {
        return gpu::create_sampler(device(), gpu::sampler_with("test.material", WGPUFilterMode_Linear,
                                                               WGPUAddressMode_Repeat))
            .value();
    }
};

TEST_P(PbrPipelineTest, StartsFromItsRecordsAndCachesPipelinesAndGroups) {
    PbrPipelineWithShadows p = make_pipeline({});
    EXPECT_EQ(p.lighting.light_direction, (Vec3{0.0f, -1.0f, 0.3f}));
    EXPECT_EQ(p.lighting.light_color, (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(p.lighting.light_intensity, 3.0f);
    EXPECT_EQ(p.lighting.camera_position, (Vec3{0.0f, 0.0f, 5.0f}));
    EXPECT_EQ(p.lighting.ibl_intensity, 1.0f);
    EXPECT_EQ(p.lighting.exposure, 1.0f);
    EXPECT_EQ(p.lighting.gamma, 2.2f);
    EXPECT_EQ(p.shading.brdf, 4u);
    EXPECT_EQ(p.shading.roughness, 0.5f);
    EXPECT_EQ(p.shading.metallic, 0.0f);
    EXPECT_EQ(p.uniforms.normal_matrix, kIdentity4);
    EXPECT_EQ(p.shadow_config.csm.cascade_count, 3u);
    EXPECT_EQ(p.shadow_config.technique, render::shadows::ShadowTechnique::PCF);
    EXPECT_TRUE(p.globals_bind_group && p.ibl_bind_group);
    // These three are created lazily: the shadow group and both pipelines appear only once
    // ensure_instanced_pipeline has run, while the globals and environment groups exist from
    // creation.
    EXPECT_FALSE(p.shadow_bind_group || p.pipeline || p.instanced_pipeline);

    {
        auto ensured = p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA8UnormSrgb);
        ASSERT_TRUE(ensured.ok()) << ensured.error().display();
    }
    // The raw handles serve as identities. An equal handle after a second call shows that the
    // cached object was kept, which checking for non-null alone could not show.
    const WGPURenderPipeline plain = p.pipeline.get();
    const WGPURenderPipeline instanced = p.instanced_pipeline.get();
    ASSERT_TRUE(plain && instanced && p.shadow_bind_group);
    ASSERT_TRUE(p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA8UnormSrgb).ok());
    EXPECT_EQ(p.pipeline.get(), plain);
    EXPECT_EQ(p.instanced_pipeline.get(), instanced);
    // The target format decides whether the cache still holds: the same format keeps both
    // pipelines, and another one replaces both and is remembered in target_format.
    ASSERT_TRUE(p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA16Float).ok());
    EXPECT_NE(p.pipeline.get(), plain);
    EXPECT_NE(p.instanced_pipeline.get(), instanced);
    EXPECT_EQ(p.target_format, WGPUTextureFormat_RGBA16Float);
    // The HDR entry needs both a float target and a true second argument. RGBA16Float with false
    // still gives fs_main, and so does RGBA8UnormSrgb with true.
    EXPECT_EQ(pbr_fragment_entry(WGPUTextureFormat_RGBA16Float, true), "fs_hdr");
    EXPECT_EQ(pbr_fragment_entry(WGPUTextureFormat_RGBA32Float, true), "fs_hdr");
    EXPECT_EQ(pbr_fragment_entry(WGPUTextureFormat_RGBA8UnormSrgb, true), "fs_main");
    EXPECT_EQ(pbr_fragment_entry(WGPUTextureFormat_RGBA16Float, false), "fs_main");

    // Without stored views the material binds the defaults; a second call,
    // even with another sampler, keeps the group.
    ASSERT_TRUE(p.ensure_material_bind_group(device(), queue(), material_sampler()).ok());
    // The order is the binding order of the five material slots. default_white stands twice, in
    // the first and fourth slot, so the list cannot be compared as a set.
    const std::array<std::string, 5> defaults = {"default_white", "default_mr", "default_normal", "default_white",
                                                 "default_black"};
    EXPECT_EQ(p.material.bound_sources(), defaults);
    const WGPUBindGroup material_group = p.material.bind_group.get();
    ASSERT_TRUE(p.ensure_material_bind_group(device(), queue(), material_sampler()).ok());
    EXPECT_EQ(p.material.bind_group.get(), material_group);

    // A refused environment keeps the maps and their group.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both handles are taken before the refused calls, so a setter that replaced the renderer or
    // dropped the group before checking its input would show up below.
    const WGPUBindGroup ibl_group = p.ibl_bind_group.get();
    const auto* renderer = p.ibl.renderer.get();
    // One colour has a NaN in a single channel, the other a single negative channel, so every
    // channel has to be checked for being finite and for its sign.
    for (const Vec3& bad : {Vec3{0.5f, nan, 0.5f}, Vec3{-0.1f, 0.0f, 0.0f}}) {
        auto refused = p.set_environment_map(device(), queue(), bad);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().display(), "Render error: PBR environment must be a finite nonnegative RGB image");
        EXPECT_EQ(p.ibl_bind_group.get(), ibl_group);
        EXPECT_EQ(p.ibl.renderer.get(), renderer);
    }
    // Negative zero compares equal to zero, so it passes as nonnegative. A check on the sign bit
    // would wrongly refuse this colour.
    ASSERT_TRUE(p.set_environment_map(device(), queue(), {-0.0f, 1.0f, 1.0f}).ok());
    // An accepted environment drops the old group at once. The next ensure call rebuilds it even
    // though the target format has not changed, so the pipeline cache must not return early past
    // that step.
    EXPECT_FALSE(p.ibl_bind_group);
    ASSERT_TRUE(p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA16Float).ok());
    EXPECT_TRUE(p.ibl_bind_group);
}

// The host rendition of the program's formulas for one surface point.
struct HostShading {
    Vec3 base;
    float metallic;
    float roughness;  // perceptual, already clamped
    // Points the way the light travels, from the light to the surface. shade() negates it to get
    // the direction towards the light: {0.6, -0.8, 0} becomes l = {-0.6, 0.8, 0}.
    Vec3 light_travel;
    // A single number is enough for three channels because the tests leave the light colour at its
    // white default, so only the intensity scales the direct term.
    float radiance;
    Vec3 camera;
    // The split-sum table at (n.v, roughness).
    std::function<std::array<float, 2>(float, float)> brdf_table;

    // Cook-Torrance GGX (alpha = roughness^2) over (1 - F)(1 - metallic)
    // Lambert, times radiance, n.l and the visibility; then the split-sum
    // indirect light of a white uniform environment.
    Vec3 shade(const Vec3& world, const Vec3& n, float visibility) const {
        constexpr float kPi = 3.14159265359f;
        const Vec3 v = foundation::math::normalize(camera - world);
        const Vec3 l = foundation::math::normalize(-light_travel);
        const float n_dot_l = std::max(dot(n, l), 0.0f);
        Vec3 out{};
        Vec3 f0{};
        // Reflectance at normal incidence runs from 0.04 for a dielectric to the base colour for a
        // metal. For base 0.8 and metallic 0.2 it is 0.04 + 0.76 * 0.2 = 0.192.
        for (int c = 0; c < 3; ++c) f0[c] = 0.04f + (base[c] - 0.04f) * metallic;
        // A surface turned away from the light skips the whole direct term, and out stays zero for
        // the indirect part to add to. f0 is computed before this branch because both parts use
        // it.
        if (n_dot_l > 0.0f) {
            const float alpha = roughness * roughness;
            const Vec3 h = foundation::math::normalize(v + l);
            // The floor keeps a view along the surface from making this cosine zero or negative,
            // as it goes into the masking term and the specular denominator.
            const float nv = std::max(dot(n, v), 1e-4f);
            const float nh = std::max(dot(n, h), 0.0f);
            const float vh = std::max(dot(v, h), 0.0f);
            const float a2 = alpha * alpha;
            // With roughness 0.6, alpha is 0.36 and a2 is 0.1296. At n.h = 1, t shrinks to a2 and
            // the distribution peaks at 1 / (pi * 0.1296), about 2.46. The floor on the next line
            // matters only for much smoother surfaces, where t * t nears zero.
            const float t = nh * nh * (a2 - 1.0f) + 1.0f;
            const float d = a2 / std::max(kPi * t * t, 1e-4f);
            const float k = alpha * 0.5f;
            // One masking factor for one direction, used for the view and for the light. It is 1
            // at x = 1 and falls to 0 at x = 0, faster for a larger k.
            const auto g1 = [&](float x) { return x / (x * (1.0f - k) + k); };
            const float g = g1(nv) * g1(n_dot_l);
            // Rounding can push v.h slightly above 1, so the difference is clamped before it is
            // raised to the fifth power.
            const float fresnel_k = std::pow(std::clamp(1.0f - vh, 0.0f, 1.0f), 5.0f);
            for (int c = 0; c < 3; ++c) {
                const float f = f0[c] + (1.0f - f0[c]) * fresnel_k;
                const float specular = f * d * g / std::max(4.0f * nv * n_dot_l, 1e-4f);
                // Light that is reflected specularly cannot also be scattered, hence 1 - f, and a
                // full metal has no diffuse part at all.
                const float diffuse = (1.0f - f) * (1.0f - metallic) * base[c] / kPi;
                out[c] = (diffuse + specular) * radiance * n_dot_l * visibility;
            }
        }
        // Computed anew, without the small floor used above, because here the cosine is a table
        // coordinate and must stay within 0 to 1. This part also runs when the direct branch was
        // skipped.
        const float nv = std::clamp(dot(n, v), 0.0f, 1.0f);
        const auto ab = brdf_table(nv, roughness);
        const float k5 = std::pow(1.0f - nv, 5.0f);
        for (int c = 0; c < 3; ++c) {
            // Roughness limits how far reflectance rises at grazing angles. For roughness 0.6 and
            // f0 = 0.192 the ceiling is max(0.4, 0.192) = 0.4 instead of 1.
            const float f = f0[c] + (std::max(1.0f - roughness, f0[c]) - f0[c]) * k5;
            // In a uniform white environment both the diffuse and the specular lookups give 1, so
            // no map is sampled here. Visibility is left out on purpose: a shadow blocks the
            // direct light only.
            out[c] += (1.0f - f) * (1.0f - metallic) * base[c] + (f * ab[0] + ab[1]);
        }
        return out;
    }
};

// Bilinear, clamped to the edge, from an RGBA16Float table's first two channels.
std::array<float, 2> sample_table(const std::vector<std::uint8_t>& texels, std::uint32_t size, float u, float v) {
    // Reads one channel of one texel; neighbours outside the table fall back to the edge texel. A
    // texel is four halves, 8 bytes, in rows without padding: for size 4, texel (3, 1), channel 1
    // starts at byte (1 * 4 + 3) * 8 + 2 = 58.
    const auto at = [&](int x, int y, int channel) {
        x = std::clamp(x, 0, static_cast<int>(size) - 1);
        y = std::clamp(y, 0, static_cast<int>(size) - 1);
        std::uint16_t half = 0;
        // Copying the two bytes avoids reading a 16-bit value through a pointer into a byte array,
        // which alignment and aliasing rules do not allow in general.
        std::memcpy(&half, texels.data() + (static_cast<std::size_t>(y) * size + x) * 8 + channel * 2, 2);
        return foundation::util::half_to_float(half);
    };
    // Texel centres lie at half steps, hence the shift. With size 4, u = 0.5 gives x = 1.5, an
    // even mix of texels 1 and 2.
    const float x = u * static_cast<float>(size) - 0.5f;
    const float y = v * static_cast<float>(size) - 0.5f;
    // floor rather than a plain cast, which rounds towards zero. At u = 0, x is -0.5: floor gives
    // texel -1 with fx = 0.5, and both neighbours clamp to texel 0. A cast would give texel 0 with
    // fx = -0.5 and extrapolate.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    std::array<float, 2> out{};
    for (int c = 0; c < 2; ++c) {
        const float top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const float bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

// The batch drawn with the pipeline's instanced program and all four groups
// bound, into a cleared target.
void draw_instanced_batch(const gpu::CommandEncoder& encoder, const Targets& t, const PbrPipelineWithShadows& p,
                          const BatchData& drawn) {
    // The pass is a local, so it is gone when the function returns and before the caller submits
    // the encoder.
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, clearing_pass(t));
    pass.set_pipeline(p.instanced_pipeline);
    // Group numbers follow the program's layout: globals, material, environment, shadow. The
    // caller must have run ensure_material_bind_group and ensure_instanced_pipeline, which supply
    // the groups that creation leaves out.
    pass.set_bind_group(0, p.globals_bind_group);
    pass.set_bind_group(1, p.material.bind_group);
    pass.set_bind_group(2, p.ibl_bind_group);
    pass.set_bind_group(3, p.shadow_bind_group);
    pass.set_vertex_buffer(0, drawn.vertices);
    pass.set_vertex_buffer(1, drawn.instances);
    pass.set_index_buffer(drawn.indices, WGPUIndexFormat_Uint32);
    pass.draw_indexed(drawn.index_count, 1);
}

TEST_P(PbrPipelineTest, LitShadowedAndImageLitRegionsMatchTheHostFormulas) {
    // A 32-bit float target keeps values above 1 and small differences, which the tight tolerances
    // below depend on, so a device that cannot render to it skips the test.
    if (!can_render_to(WGPUTextureFormat_RGBA32Float)) GTEST_SKIP() << "no Rgba32Float render target";
    render::material::PbrMaterial material;
    material.base_color = {0.8f, 0.5f, 0.3f, 1.0f};
    material.metallic = 0.2f;
    material.roughness = 0.6f;
    PbrPipelineWithShadows p = make_pipeline(material);
    ASSERT_TRUE(p.ensure_material_bind_group(device(), queue(), material_sampler()).ok());

    const Vec3 light_travel = {0.6f, -0.8f, 0.0f};
    // Setting a field changes only the host's record; the write call after it sends the record to
    // the GPU. A field set after its write would not reach this draw.
    p.uniforms.view_matrix = top_down_view();
    p.write_uniforms(queue());
    p.lighting.light_direction = light_travel;
    p.lighting.light_intensity = 2.0f;
    p.lighting.camera_position = {0.0f, 10.0f, 0.0f};
    p.write_lighting(queue());

    // One cascade from a light looking straight down; the occluder over the
    // left part of the ground is drawn into it by the instanced renderer's
    // depth-only pipeline.
    render::shadows::CsmUniforms& csm = p.shadow_manager.renderer_mut().uniforms;
    // With one cascade and no blend range, each lookup is decided by a single shadow map, so the
    // expected visibility is a plain 0 or 1.
    csm.cascade_count = 1;
    csm.cascade_blend_range = 0.0f;
    csm.light_direction = {light_travel[0], light_travel[1], light_travel[2], 0.0f};
    // The cascade looks straight down although the shading light is slanted. The shadow therefore
    // lies right below the occluder, not shifted along the light, and a probe's place tells
    // whether it is covered.
    csm.cascades[0].light_view_proj = top_down_view();
    csm.cascades[0].far_distance = 1000.0f;
    csm.cascades[0].texel_size = 0.001f;
    p.shadow_manager.upload_uniforms(queue());
    ASSERT_TRUE(p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA32Float).ok());

    // Only its shadow draw is used, in a pass without a colour target.
    auto depth_drawer = MeshInstancedRenderer::new_with_depth_state_and_shadow_layout(
        device(), WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_Depth32Float, 1, WGPUCompareFunction_Less, true,
        nullptr);
    ASSERT_TRUE(depth_drawer.ok());
    const BatchData occluder = make_batch(device(), flat_quad(-1.0f, -0.1f, -1.0f, 1.0f, 1.0f, {0, 1, 0}), {kRowMajorIdentity});

    // Ground facing up, and a patch in front of it whose normal looks away
    // from the light (n.l = 0), so image-based light alone reaches it.
    const Vec3 away = {0.8f, 0.6f, 0.0f};
    Quad scene = flat_quad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, {0, 1, 0});
    const Quad patch = flat_quad(0.1f, 1.0f, 0.1f, 1.0f, 0.2f, away);
    // The patch's indices count from its own first vertex. The ground's four vertices come first
    // in the joined buffer, so index 0 of the patch becomes 4.
    for (const std::uint32_t index : patch.indices) scene.indices.push_back(index + 4);
    scene.vertices.insert(scene.vertices.end(), patch.vertices.begin(), patch.vertices.end());
    const BatchData drawn = make_batch(device(), scene, {kRowMajorIdentity});

    constexpr std::uint32_t kSize = 32;
    const Targets t = make_targets(device(), kSize, WGPUTextureFormat_RGBA32Float);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
    {
        // The cascade has to be recorded before the colour pass, which samples it; commands in one
        // encoder run in the order they were recorded.
        gpu::RenderPassSpec shadow_pass;
        shadow_pass.label = "test.cascade0";
        gpu::DepthAttachment depth;
        depth.view = p.shadow_manager.renderer().cascade_views()[0];
        shadow_pass.depth = std::move(depth);
        gpu::RenderPass pass = gpu::begin_render_pass(encoder, shadow_pass);
        // The matrix must be the one stored in cascades[0].light_view_proj. Otherwise the depths
        // would be written in one space and looked up in another.
        depth_drawer->draw_shadow_batch_params(pass, queue(), top_down_view(), kIdentity4, occluder.view());
    }
    {
        draw_instanced_batch(encoder, t, p, drawn);
    }
    submit_and_wait(device(), queue(), encoder);
    const auto image = read_rgba(device(), queue(), t.color, WGPUTextureFormat_RGBA32Float);

    // The host samples the table that the pipeline itself uses, downloaded from the GPU. The
    // comparison thus tests the shading formulas and not how the table was computed.
    const auto* lut = p.ibl.renderer->brdf_lut();
    ASSERT_NE(lut, nullptr);
    const std::uint32_t lut_size = p.ibl.renderer->map_sizes().brdf_size;
    auto table = render::ibl::IBLRenderer::download_2d(device(), queue(), *lut, lut_size, lut_size);
    ASSERT_TRUE(table.ok());
    // These values repeat the material, light and camera set above; changing one side alone makes
    // the probes fail.
    HostShading host{{0.8f, 0.5f, 0.3f}, 0.2f, 0.6f, light_travel, 2.0f, {0.0f, 10.0f, 0.0f},
                     [&](float u, float v) { return sample_table(*table, lut_size, u, v); }};

    struct Probe {
        const char* region;
        std::uint32_t px, py;
        // The pixel gives only x and z, so the height of the surface seen there has to be
        // supplied: 0 for the ground, 0.2 for the patch.
        float y;
        Vec3 normal;
        float visibility;
    };
    const Probe probes[] = {
        {"lit ground", 24, 24, 0.0f, {0, 1, 0}, 1.0f},
        {"shadowed ground", 4, 16, 0.0f, {0, 1, 0}, 0.0f},
        {"image-lit patch", 24, 8, 0.2f, foundation::math::normalize(away), 1.0f},
    };
    for (const Probe& probe : probes) {
        const auto xz = pixel_world_xz(probe.px, probe.py, kSize);
        const Vec3 expected = host.shade({xz[0], probe.y, xz[1]}, probe.normal, probe.visibility);
        // Four floats per pixel, row by row: pixel (24, 24) in a 32-wide image starts at (24 * 32
        // + 24) * 4 = 3168.
        const std::size_t at = (std::size_t{probe.py} * kSize + probe.px) * 4;
        // The tolerance is relative with a small absolute part for dark values: an expected 0.5
        // may be off by 0.001 + 0.0002 = 0.0012.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(image[at + c], expected[c], 0.002f * expected[c] + 2e-4f) << probe.region << " channel " << c;
        EXPECT_EQ(image[at + 3], 1.0f) << probe.region;
    }
    // The direct term is what separates light from shadow.
    EXPECT_GT(image[(24 * kSize + 24) * 4], image[(16 * kSize + 4) * 4] + 0.3f);
}

// The image-based lighting of a uniform environment is kept in the per-user
// cache: setting a colour that was computed before, by this pipeline or
// another, restores its maps instead of computing them, and the restored
// maps light a surface exactly as the computed ones did.
TEST_P(PbrPipelineTest, AnEnvironmentComputedOnceIsRestoredAndLightsTheSame) {
    if (!can_render_to(WGPUTextureFormat_RGBA32Float)) GTEST_SKIP() << "no Rgba32Float render target";
    // White's maps as the process's own cache holds them (computed there
    // once, by this pipeline or an earlier test's), for the test's folder.
    std::filesystem::path white_file;
    {
        // This pipeline must be made before XDG_CACHE_HOME is redirected, so that its path names
        // the process's own cache. The path is copied out because the pipeline ends with this
        // block.
        PbrPipelineWithShadows warm = make_pipeline({});
        const std::optional<std::string> path = warm.ibl.renderer->cache_path();
        ASSERT_TRUE(path && std::filesystem::is_regular_file(*path));
        white_file = *path;
    }
    ::qv::testing::TempDir user_cache("pbr-ibl-cache");
    ASSERT_TRUE(user_cache.ok());
    // Declared after the folder, so it is destroyed first and the variable is restored before the
    // folder goes away.
    const ::qv::testing::ScopedEnv xdg("XDG_CACHE_HOME", user_cache.path().string());
    const std::filesystem::path folder = user_cache.path() / "quarvex" / "ibl";
    // Counts only finished cache files by extension, adding each comparison as 0 or 1. The folder
    // must exist, since the directory iterator throws on a missing one.
    const auto cache_files = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().extension() == ".iblcache";
        return count;
    };
    // The log is the witness for what happened, as a computed and a restored map should look
    // alike. The pair holds computed first, restored second, so the wording of both message
    // prefixes matters here.
    const auto computed_and_restored = [](::qv::testing::LogCapture& logs) {
        std::pair<int, int> counts{0, 0};
        for (const auto& record : logs.records()) {
            counts.first += record.message.starts_with("IBL cache miss: ");
            counts.second += record.message.starts_with("IBL cache hit: ");
        }
        return counts;
    };

    // A patch that faces away from the sun, lit by the sky alone, over a
    // sunlit ground: the picture shows both terms.
    const Vec3 away = {0.8f, 0.6f, 0.0f};
    Quad scene = flat_quad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, {0, 1, 0});
    // The patch covers the middle and leaves the rim of the ground free, so the centre pixel shows
    // the patch and a corner pixel the ground.
    const Quad patch = flat_quad(-0.6f, 0.6f, -0.6f, 0.6f, 0.2f, away);
    for (const std::uint32_t index : patch.indices) scene.indices.push_back(index + 4);
    scene.vertices.insert(scene.vertices.end(), patch.vertices.begin(), patch.vertices.end());
    const BatchData drawn = make_batch(device(), scene, {kRowMajorIdentity});
    constexpr std::uint32_t kSize = 32;
    // Gives every pipeline the same view, light and camera, so two pictures can differ only
    // through the environment maps. It ensures the pipeline after the environment was set, which
    // also rebuilds the dropped environment group.
    const auto render = [&](PbrPipelineWithShadows& p) {
        EXPECT_TRUE(p.ensure_material_bind_group(device(), queue(), material_sampler()).ok());
        p.uniforms.view_matrix = top_down_view();
        p.write_uniforms(queue());
        p.lighting.light_direction = {0.6f, -0.8f, 0.0f};
        p.lighting.camera_position = {0.0f, 10.0f, 0.0f};
        p.write_lighting(queue());
        EXPECT_TRUE(p.ensure_instanced_pipeline(device(), WGPUTextureFormat_RGBA32Float).ok());
        const Targets t = make_targets(device(), kSize, WGPUTextureFormat_RGBA32Float);
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device(), "test");
        {
            draw_instanced_batch(encoder, t, p, drawn);
        }
        submit_and_wait(device(), queue(), encoder);
        return read_rgba(device(), queue(), t.color, WGPUTextureFormat_RGBA32Float);
    };
    // Three different channels, so that swapped channels or a leftover white environment would
    // change the ratios checked at the end.
    const Vec3 sky = {0.2f, 0.45f, 0.9f};

    // The pipeline starts from white, whose file is stored; the sky is
    // another colour, so it is computed, not taken from white's file.
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(white_file, folder / white_file.filename());
    PbrPipelineWithShadows first = make_pipeline({});
    // Still one file: the new pipeline found white's copy and did not store another.
    ASSERT_EQ(cache_files(), 1u);
    std::vector<float> computed_image;
    {
        ::qv::testing::LogCapture logs;
        // The capture starts after the pipeline was created, so restoring the starting white is
        // not counted and the sky's single miss stands alone.
        ASSERT_TRUE(first.set_environment_map(device(), queue(), sky).ok());
        EXPECT_EQ(computed_and_restored(logs), (std::pair{1, 0}));
        computed_image = render(first);
    }
    EXPECT_EQ(cache_files(), 2u) << "the starting white and the sky";

    // The same colours again, on this pipeline and on a new one: restored.
    {
        ::qv::testing::LogCapture logs;
        ASSERT_TRUE(first.set_environment_map(device(), queue(), sky).ok());
        PbrPipelineWithShadows second = make_pipeline({});
        ASSERT_TRUE(second.set_environment_map(device(), queue(), sky).ok());
        // Three hits: the sky set again on the first pipeline, white when the second is created,
        // and the sky on the second.
        EXPECT_EQ(computed_and_restored(logs), (std::pair{0, 3}));
        EXPECT_NE(second.ibl.renderer->specular_map(), nullptr);

        // Restored maps hold the computed texels: the pictures are equal
        // bit for bit.
        const std::vector<float> restored_image = render(second);
        ASSERT_EQ(restored_image.size(), computed_image.size());
        // Compared inside EXPECT_TRUE so that a failure does not print the two vectors of 4096
        // floats.
        EXPECT_TRUE(restored_image == computed_image);
        // And the sky shows: the white patch at the centre, lit by the sky
        // alone, takes the sky's own balance of channels; the ground at the
        // corner also has the sun.
        const std::size_t centre = (std::size_t{kSize / 2} * kSize + kSize / 2) * 4;
        const std::size_t corner = (std::size_t{2} * kSize + 2) * 4;
        // Dividing by red cancels the surface's own reflectance and leaves the sky's balance:
        // green 0.45 / 0.2 = 2.25 and blue 0.9 / 0.2 = 4.5, each within three percent. Red is the
        // divisor, so the loop starts at 1.
        for (int c = 1; c < 3; ++c)
            EXPECT_NEAR(restored_image[centre + c] / restored_image[centre], sky[c] / sky[0], 0.03f * sky[c] / sky[0])
                << "channel " << c;
        EXPECT_GT(restored_image[corner], restored_image[centre] + 0.3f);
    }
}

// A TEST_P body runs only when its suite is instantiated with parameters, which this line does for
// the three tests above.
QV_GPU_TEST_ON_BACKENDS(PbrPipelineTest);

}  // namespace
}  // namespace qv::render::mesh_render
