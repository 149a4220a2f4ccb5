#include "terrain/renderer/passes/shadow/shadow_resources.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "terrain/renderer/base/try_assign.hpp"

#include "gpu/context/deterministic_filters.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/terrain_sources.hpp"
#include "render/shadows/checks.hpp"
#include "terrain/renderer/base/layouts.hpp"
#include "terrain/renderer/passes/shadow/shadow_setup.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/pipelines.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/scene_resources.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

namespace {

Result<NoopShadow> create_noop_shadow(const gpu::Device& device, const gpu::Queue& queue,
                                      const gpu::BindGroupLayout& shadow_layout) {
    const render::shadows::CsmUniforms block = noop_shadow_uniforms();
    QV_TRY_ASSIGN(uniforms, gpu::resources::tracked_create_buffer_init(
                                device, {"terrain.noop_shadow.csm_uniforms", gpu::bytes_of(block), WGPUBufferUsage_Storage}));
    QV_TRY_ASSIGN(maps, gpu::resources::tracked_create_texture(
                            device, gpu::texture_2d("terrain.noop_shadow.maps", 1, 1, WGPUTextureFormat_Depth32Float,
                                                    WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment)));
    {
        QV_TRY_ASSIGN(clear_view, maps.create_view(gpu::TextureViewSpec{.label = "terrain.noop_shadow.maps.clear_view",
                                                                        .dimension = WGPUTextureViewDimension_2D,
                                                                        .aspect = WGPUTextureAspect_DepthOnly}));
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "terrain.noop_shadow.clear_encoder");
        {
            gpu::RenderPass pass = gpu::begin_render_pass(
                encoder, {.label = "terrain.noop_shadow.depth_clear",
                          .depth = gpu::DepthAttachment{.view = clear_view, .depth_clear = 1.0f}});
        }
        QV_TRY_ASSIGN(commands, gpu::finish_commands(device, encoder));
        gpu::submit(queue, {&commands});
    }
    QV_TRY_ASSIGN(maps_view, maps.create_view(gpu::TextureViewSpec{.label = "terrain.noop_shadow.maps.view",
                                                                   .format = WGPUTextureFormat_Depth32Float,
                                                                   .dimension = WGPUTextureViewDimension_2DArray,
                                                                   .aspect = WGPUTextureAspect_DepthOnly}));
    gpu::SamplerSpec compare = gpu::clamped_sampler("terrain.noop_shadow.sampler", WGPUFilterMode_Linear);
    compare.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    compare.compare = WGPUCompareFunction_LessEqual;
    QV_TRY_ASSIGN(sampler, switched_sampler(device, compare));
    QV_TRY_ASSIGN(moments, gpu::resources::tracked_create_texture(
                               device, gpu::texture_2d("terrain.noop_shadow.moments", 1, 1, WGPUTextureFormat_RGBA16Float,
                                                       WGPUTextureUsage_TextureBinding)));
    QV_TRY_ASSIGN(moments_view, moments.create_view(gpu::TextureViewSpec{
                                    .label = "terrain.noop_shadow.moments.view",
                                    .dimension = WGPUTextureViewDimension_2DArray}));
    gpu::SamplerSpec moment_spec = compare;
    moment_spec.label = "terrain.noop_shadow.moment_sampler";
    moment_spec.compare = WGPUCompareFunction_Undefined;
    QV_TRY_ASSIGN(moment_sampler, switched_sampler(device, moment_spec));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "terrain.noop_shadow.bind_group", shadow_layout,
                                                {gpu::buffer_entry(0, uniforms.buffer()), gpu::view_entry(1, maps_view),
                                                 gpu::sampler_entry(2, sampler), gpu::view_entry(3, moments_view),
                                                 gpu::sampler_entry(4, moment_sampler)}));
    return NoopShadow{std::move(uniforms), std::move(maps),           std::move(maps_view), std::move(sampler),
                      std::move(moments),  std::move(moments_view), std::move(moment_sampler), std::move(group)};
}

// The caster pipelines share everything but their vertex stage: depth
// writes with a slope-scaled bias, back faces culled.
Result<gpu::RenderPipeline> create_caster_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                   std::string_view label, std::string_view vertex_entry,
                                                   std::vector<gpu::VertexBufferLayout> vertex_buffers) {
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, "terrain.shadow_depth.shader",
                                                                        shaders::terrain_shadow_depth_source()));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "terrain.shadow_depth.pipeline_layout", {&layout}));
    gpu::RenderPipelineSpec spec;
    spec.label = std::string(label);
    spec.layout = std::move(pipeline_layout);
    spec.vertex = {module.module, std::string(vertex_entry)};
    spec.vertex_buffers = std::move(vertex_buffers);
    spec.fragment = gpu::ShaderStage{module.module, "fs_shadow"};
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_Back;
    gpu::DepthStencilState depth;
    depth.depth_write = true;
    depth.depth_compare = WGPUCompareFunction_Less;
    depth.depth_bias = 2;
    depth.depth_bias_slope_scale = 2.0f;
    depth.depth_bias_clamp = 0.0f;
    spec.depth_stencil = depth;
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

}  // namespace

Result<void> create_shadow_resources(TerrainScene& scene) {
    const gpu::Device& d = scene.device();
    const gpu::Queue& q = scene.queue();
    // Shadows.
    {
        QV_TRY_ASSIGN(noop, create_noop_shadow(d, q, scene.shadow_layout));
        scene.shadow.noop.emplace(std::move(noop));
        scene.shadow.debug_mode = render::shadows::parse_shadow_debug_env();
        if (scene.shadow.debug_mode != 0) {
            foundation::util::log::record(foundation::util::log::Level::Info, kTerrainShadowLogTarget, [&] {
                return "Shadow debug mode enabled: " + std::to_string(scene.shadow.debug_mode) +
                       " (QUARVEX_TERRAIN_SHADOW_DEBUG)";
            });
        }
        render::shadows::CsmConfig config;
        config.cascade_splits = {};
        config.cascade_count = 4;
        config.shadow_map_size = 2048;
        config.max_shadow_distance = 3000.0f;
        config.pcf_kernel_size = 3;
        config.depth_bias = 0.0005f;
        config.slope_bias = 0.001f;
        config.peter_panning_offset = 0.0002f;
        config.evsm_positive_exp = 5.5f;
        config.evsm_negative_exp = 5.5f;
        config.debug_mode = scene.shadow.debug_mode;
        config.depth_clip_factor = 1.0f;
        config.cascade_blend_range = 0.1f;
        config.enable_evsm = true;
        config.enable_unclipped_depth = false;
        config.stabilize_cascades = true;
        QV_TRY_ASSIGN(renderer, render::shadows::CsmRenderer::create(d, config));
        scene.shadow.csm.emplace(std::move(renderer));
        QV_TRY_ASSIGN(depth_layout, create_shadow_depth_bind_group_layout(d));
        scene.shadow.depth_layout = std::move(depth_layout);
    }
    (void)q;
    return {};
}

Result<const gpu::RenderPipeline*> grid_shadow_depth_pipeline(TerrainScene& scene) {
    if (!scene.shadow.depth_pipeline) {
        QV_TRY_ASSIGN(pipeline, create_caster_pipeline(scene.device(), scene.shadow.depth_layout,
                                                       "terrain.shadow_depth.pipeline", "vs_shadow", {}));
        scene.shadow.depth_pipeline.emplace(std::move(pipeline));
    }
    return &*scene.shadow.depth_pipeline;
}

Result<const gpu::RenderPipeline*> clipmap_shadow_depth_pipeline(TerrainScene& scene) {
    if (!scene.shadow.clipmap_depth_pipeline) {
        QV_TRY_ASSIGN(pipeline, create_caster_pipeline(scene.device(), scene.shadow.depth_layout,
                                                       "terrain.shadow_depth.clipmap.pipeline", "vs_shadow_clipmap",
                                                       clipmap_vertex_layout()));
        scene.shadow.clipmap_depth_pipeline.emplace(std::move(pipeline));
    }
    return &*scene.shadow.clipmap_depth_pipeline;
}

}  // namespace qv::terrain::renderer
