#include "terrain/renderer/passes/sky/sky_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <cstdint>
#include <mutex>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "terrain/sky/sky_records.hpp"

namespace qv::terrain::renderer {

namespace {

// The kernel in `kept`, compiled under the sky's lock on the first call.
template <class Compile>
Result<const gpu::ComputePipeline*> kept_kernel(TerrainScene& scene, gpu::ComputePipeline& kept, Compile&& compile) {
    std::lock_guard lock(scene.sky.pipelines_mutex);
    if (!kept) {
        QV_TRY_ASSIGN(made, compile(scene));
        kept = std::move(made);
    }
    return &kept;
}

Result<gpu::ComputePipeline> compile_sky(TerrainScene& scene, std::uint32_t model) {
    const SkyResources& sky = scene.sky;
    auto made = compute_pipeline(scene.device(), "terrain.sky.shader", shaders::terrain_sky_source(),
                                 "terrain.sky.pipeline_layout", {&sky.layout0, &sky.layout1}, "terrain.sky.pipeline",
                                 "cs_render_sky", {{"TERRAIN_SKY_MODEL", static_cast<double>(model)}});
    if (!made) return unexpected(Error::render("terrain.sky.pipeline: " + made.error().message()));
    return made;
}

Result<gpu::ComputePipeline> compile_voduza_sky(TerrainScene& scene) {
    const SkyResources& sky = scene.sky;
    auto made = compute_pipeline(scene.device(), "terrain.voduza.sky.shader", shaders::terrain_voduza_sky_source(),
                                 "terrain.voduza.sky.pipeline_layout", {&sky.layout0, &sky.layout1, &sky.voduza_layout2},
                                 "terrain.voduza.sky.pipeline", "cs_render_voduza_sky");
    if (!made) return unexpected(Error::render("VODUZA sky pipeline validation failed: " + made.error().message()));
    return made;
}

Result<gpu::ComputePipeline> compile_aerial_table(TerrainScene& scene) {
    auto made = compute_pipeline(scene.device(), "terrain.aerial.shader", shaders::terrain_aerial_table_fill_source(),
                                 "terrain.aerial.pipeline_layout", {&scene.sky.aerial_layout},
                                 "terrain.aerial.pipeline", "cs_fill_aerial_table");
    if (!made) return unexpected(Error::render("terrain.aerial.pipeline: " + made.error().message()));
    return made;
}

}  // namespace

Result<const gpu::ComputePipeline*> sky_kernel(TerrainScene& scene, terrain::params::SkyModelNative model) {
    const std::uint32_t code = terrain::sky::sky_model_code(model);
    if (code >= kAnalyticSkyModels)
        return unexpected(Error::invalid_argument("the analytic sky kernel draws Preetham, Hosek-Wilkie or the "
                                                  "approximate sky, not model " + std::to_string(code)));
    return kept_kernel(scene, scene.sky.analytic_pipelines[code],
                       [code](TerrainScene& s) { return compile_sky(s, code); });
}

Result<const gpu::ComputePipeline*> voduza_sky_kernel(TerrainScene& scene) {
    return kept_kernel(scene, scene.sky.voduza_pipeline, &compile_voduza_sky);
}

Result<const gpu::ComputePipeline*> aerial_table_kernel(TerrainScene& scene) {
    return kept_kernel(scene, scene.sky.aerial_pipeline, &compile_aerial_table);
}

Result<void> create_sky_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // The kernels' layouts and the aerial table's sampler.
    {
        constexpr WGPUShaderStage kC = WGPUShaderStage_Compute;
        QV_TRY_ASSIGN(l0, gpu::create_bind_group_layout(
                              d, "terrain.sky.bgl0",
                              {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_ReadOnlyStorage),
                               gpu::storage_texture_layout_entry(1, kC, WGPUTextureFormat_RGBA16Float,
                                                                 WGPUTextureViewDimension_2D)}));
        QV_TRY_ASSIGN(l1, gpu::create_bind_group_layout(d, "terrain.sky.bgl1",
                                                        {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform)}));
        QV_TRY_ASSIGN(l2, gpu::create_bind_group_layout(
                              d, "terrain.voduza.sky.bgl2",
                              {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform),
                               gpu::texture_layout_entry(1, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D),
                               gpu::texture_layout_entry(2, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_3D),
                               gpu::texture_layout_entry(3, kC, WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_3D)}));
        QV_TRY_ASSIGN(aerial_layout,
                      gpu::create_bind_group_layout(
                          d, "terrain.aerial.bgl0",
                          {gpu::buffer_layout_entry(0, kC, WGPUBufferBindingType_Uniform),
                           gpu::buffer_layout_entry(1, kC, WGPUBufferBindingType_Uniform),
                           gpu::storage_texture_layout_entry(2, kC, WGPUTextureFormat_RGBA16Float,
                                                             WGPUTextureViewDimension_3D)}));
        QV_TRY_ASSIGN(aerial_sampler,
                      gpu::create_sampler(d, gpu::clamped_sampler("terrain.aerial.sampler", WGPUFilterMode_Linear)));
        scene.sky.aerial_layout = std::move(aerial_layout);
        scene.sky.aerial_sampler = std::move(aerial_sampler);
        scene.sky.layout0 = std::move(l0);
        scene.sky.layout1 = std::move(l1);
        scene.sky.voduza_layout2 = std::move(l2);
    }

    // Sky fallbacks.
    {
        QV_TRY_ASSIGN(fallback, small_texture(d, q, gpu::texture_2d("terrain.sky.fallback", 1, 1,
                                                                    WGPUTextureFormat_RGBA8Unorm, kSampledCopyDst),
                                              rgba8(26, 26, 38, 255)));
        scene.sky.fallback = std::move(fallback);
        QV_TRY_ASSIGN(scattering,
                      small_texture(d, q, gpu::texture_3d("terrain.voduza.scattering.fallback", 1, 1, 1,
                                                          WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_TextureBinding),
                                    {}, "terrain.voduza.scattering.fallback-view"));
        scene.sky.voduza_scattering_fallback = std::move(scattering);
    }
    (void)q;
    return {};
}

}  // namespace qv::terrain::renderer
