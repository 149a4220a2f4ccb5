#include "terrain/renderer/passes/heightfield/heightfield_resources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <mutex>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"

namespace qv::terrain::renderer {

namespace {

// Bindings 4 to 6 carry the streamed heights (page table, mosaic,
// coverage), as the terrain program's 20 to 22.
Result<HeightfieldKernel> heightfield_kernel(const gpu::Device& device, std::string_view prefix,
                                             std::string_view module_label, std::string source,
                                             std::span<const std::uint8_t> params) {
    const std::string p(prefix);
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                              device, p + ".bind_group_layout",
                              {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Uniform),
                               gpu::texture_layout_entry(1, WGPUShaderStage_Compute,
                                                         WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D),
                               gpu::sampler_layout_entry(2, WGPUShaderStage_Compute,
                                                         WGPUSamplerBindingType_NonFiltering),
                               gpu::storage_texture_layout_entry(3, WGPUShaderStage_Compute, WGPUTextureFormat_R32Float,
                                                                 WGPUTextureViewDimension_2D),
                               gpu::buffer_layout_entry(4, WGPUShaderStage_Compute,
                                                        WGPUBufferBindingType_ReadOnlyStorage, 96),
                               gpu::texture_layout_entry(5, WGPUShaderStage_Compute,
                                                         WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D),
                               gpu::texture_layout_entry(6, WGPUShaderStage_Compute,
                                                         WGPUTextureSampleType_UnfilterableFloat,
                                                         WGPUTextureViewDimension_2D)}));
    QV_TRY_ASSIGN(uniforms, buffer_with(device, p + ".uniform_buffer", params,
                                        WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst));
    return HeightfieldKernel{std::move(layout), {}, std::move(uniforms), p, std::string(module_label), std::move(source)};
}

}  // namespace

Result<const gpu::ComputePipeline*> heightfield_pipeline(TerrainScene& scene, HeightfieldKernel& kernel) {
    std::lock_guard lock(scene.heightfield.kernels_mutex);
    if (!kernel.pipeline) {
        QV_TRY_ASSIGN(made, compute_pipeline(scene.device(), kernel.module_label, kernel.source,
                                             kernel.prefix + ".pipeline_layout", {&kernel.layout},
                                             kernel.prefix + ".compute_pipeline", "main"));
        kernel.pipeline = std::move(made);
    }
    return &kernel.pipeline;
}

Result<void> create_heightfield_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // Height AO and sun visibility.
    {
        QV_TRY_ASSIGN(ao_debug, gpu::create_sampler(d, gpu::clamped_sampler("terrain.ao_debug.sampler",
                                                                            WGPUFilterMode_Nearest)));
        scene.heightfield.ao_debug_sampler = std::move(ao_debug);
        const auto one = f32_bytes(1.0f);
        QV_TRY_ASSIGN(ao_fallback, small_texture(d, q, gpu::texture_2d("terrain.height_ao_fallback", 1, 1,
                                                                       WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                 one));
        scene.heightfield.height_ao_fallback = std::move(ao_fallback);
        QV_TRY_ASSIGN(ao_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.height_ao.sampler",
                                                                              WGPUFilterMode_Nearest)));
        scene.heightfield.height_ao_sampler = std::move(ao_sampler);
        QV_TRY_ASSIGN(sv_fallback, small_texture(d, q, gpu::texture_2d("terrain.sun_vis_fallback", 1, 1,
                                                                       WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                 one));
        scene.heightfield.sun_vis_fallback = std::move(sv_fallback);
        QV_TRY_ASSIGN(sv_sampler, gpu::create_sampler(d, gpu::clamped_sampler("terrain.sun_vis.sampler",
                                                                              WGPUFilterMode_Nearest)));
        scene.heightfield.sun_vis_sampler = std::move(sv_sampler);
        const HeightAoParams ao_params;
        QV_TRY_ASSIGN(ao_kernel, heightfield_kernel(d, "height_ao", "heightfield_ao.wgsl", shaders::terrain_height_ao_source(),
                                                    gpu::bytes_of(ao_params)));
        scene.heightfield.height_ao = std::move(ao_kernel);
        const SunVisibilityParams sv_params;
        QV_TRY_ASSIGN(sv_kernel, heightfield_kernel(d, "sun_vis", "heightfield_sun_vis.wgsl",
                                                    shaders::terrain_sun_visibility_source(),
                                                    gpu::bytes_of(sv_params)));
        scene.heightfield.sun_visibility = std::move(sv_kernel);
        QV_TRY_ASSIGN(debug_fallback, small_texture(d, q, gpu::texture_2d("terrain.ao_debug_fallback", 1, 1,
                                                                          WGPUTextureFormat_R32Float, kSampledCopyDst),
                                                    one));
        scene.heightfield.ao_debug_fallback = std::move(debug_fallback);
    }
    (void)q;
    return {};
}

}  // namespace qv::terrain::renderer
