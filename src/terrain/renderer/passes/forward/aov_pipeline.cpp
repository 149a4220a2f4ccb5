#include "terrain/renderer/passes/forward/aov_pipeline.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "foundation/util/engine_lock.hpp"

namespace qv::terrain::renderer {

Result<gpu::RenderPipeline> create_aov_render_pipeline(const gpu::Device& device, const TerrainGroupLayouts& l,
                                                       WGPUTextureFormat color_format, const AovPipelineKey& key) {
    QV_TRY_ASSIGN(source, preprocess_terrain_shader(device, false));
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, "terrain_pbr_pom.aov.shader", source));
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, "terrain_pbr_pom.aov.pipeline_layout",
                                                      {l.main, l.lights, l.ibl, l.shadow, l.atmosphere,
                                                       l.water_reflection, l.material_layer}));
    // An absent layer keeps its slot, empty, so the locations stay fixed.
    auto layer = [&](AovMask bit) {
        return gpu::ColorTarget{.format = (key.mask & bit) ? WGPUTextureFormat_RGBA16Float
                                                           : WGPUTextureFormat_Undefined};
    };
    gpu::RenderPipelineSpec spec;
    spec.label = key.clipmap ? "terrain_pbr_pom.aov.clipmap.pipeline" : "terrain_pbr_pom.aov.pipeline";
    spec.layout = std::move(layout);
    spec.vertex = {module.module, key.clipmap ? "vs_clipmap_main" : "vs_main"};
    if (key.clipmap) spec.vertex_buffers = clipmap_vertex_layout();
    spec.fragment = gpu::ShaderStage{module.module, "fs_aov_main"};
    spec.targets = {{.format = color_format}, layer(kAovAlbedo), layer(kAovNormal), layer(kAovDepth)};
    if (key.source_id) spec.targets.push_back({.format = WGPUTextureFormat_R32Uint});
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    gpu::DepthStencilState depth;
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depth_write = true;
    depth.depth_compare = WGPUCompareFunction_Less;
    spec.depth_stencil = depth;
    spec.multisample.count = key.sample_count;
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<void> ensure_aov_pipeline_sample_count(TerrainScene& scene, const AovPipelineKey& key) {
    foundation::util::EngineLock cache_lock(scene.aov_pipeline.mutex);
    if (scene.aov_pipeline.pipeline && scene.aov_pipeline.key == key) return {};
    // The light list's layout is group 1; hold it steady while building.
    foundation::util::EngineLock light_lock(scene.light_buffer_mutex);
    QV_TRY_ASSIGN(pipeline, create_aov_render_pipeline(scene.device(), scene.group_layouts(), scene.color_format(), key));
    scene.aov_pipeline.pipeline = std::move(pipeline);
    scene.aov_pipeline.key = key;
    ++scene.aov_pipeline.builds;
    return {};
}

}  // namespace qv::terrain::renderer
