/*
 * Builds and keeps the GPU state for drawing PBR meshes with image-based lighting and shadows.
 * create makes the buffers, layouts, environment maps, light buffer and shadow manager, plus the
 * globals and IBL bind groups; render pipelines, the material group and the shadow group wait for
 * the ensure methods, since pipelines depend on the target format. An empty handle means "build
 * me": the ensure methods and make_missing_groups fill empty handles, and set_environment_map
 * empties one to force a rebuild. The write methods copy the CPU-side values into the uniform
 * buffers.
 */
#include "render/mesh_render/pbr_pipeline.hpp"

#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/pbr_module.hpp"

namespace qv::render::mesh_render {
namespace {

constexpr WGPUShaderStage kPbrFragment = WGPUShaderStage_Fragment;
constexpr WGPUShaderStage kPbrVertexFragment = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;

// The buffer takes its size from the contents, so later writes must not be longer. CopyDst is what
// lets the write methods and the material's update_uniforms refill it.
Result<gpu::resources::TrackedBuffer> record_buffer(const gpu::Device& device, std::string label,
                                               std::span<const std::uint8_t> contents) {
    return gpu::resources::tracked_create_buffer_init(
        device, gpu::BufferInitSpec{std::move(label), contents, WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst});
}

// Tightly packed floats: 12 + 8 + 12 + 12 + 12 = 56 bytes, each offset being the sum of the sizes
// before it. Vertex data for vs_main must match this byte for byte; each attribute gives format,
// offset and shader location.
gpu::VertexBufferLayout plain_vertex_layout() {
    return {56,
            WGPUVertexStepMode_Vertex,
            {{WGPUVertexFormat_Float32x3, 0, 0},
             {WGPUVertexFormat_Float32x2, 12, 1},
             {WGPUVertexFormat_Float32x3, 20, 2},
             {WGPUVertexFormat_Float32x3, 32, 3},
             {WGPUVertexFormat_Float32x3, 44, 4}}};
}


}  // namespace

// Slot 0 advances per vertex and slot 1 per instance. An attribute holds at most four components,
// so the 64 bytes of instance data are split into four vec4s. Their locations start at 2 because
// both buffers share one numbering and the vertex attributes take 0 and 1.
std::vector<gpu::VertexBufferLayout> instanced_vertex_layouts() {
    return {{24, WGPUVertexStepMode_Vertex, {{WGPUVertexFormat_Float32x3, 0, 0}, {WGPUVertexFormat_Float32x3, 12, 1}}},
            {64,
             WGPUVertexStepMode_Instance,
             {{WGPUVertexFormat_Float32x4, 0, 2},
              {WGPUVertexFormat_Float32x4, 16, 3},
              {WGPUVertexFormat_Float32x4, 32, 4},
              {WGPUVertexFormat_Float32x4, 48, 5}}}};
}

// The format matters only for instanced drawing: RGBA16Float gives fs_hdr when instanced but
// fs_main when plain, and RGBA8Unorm gives fs_main in both cases.
std::string_view pbr_fragment_entry(WGPUTextureFormat format, bool instanced) noexcept {
    if (instanced && (format == WGPUTextureFormat_RGBA16Float || format == WGPUTextureFormat_RGBA32Float))
        return "fs_hdr";
    return "fs_main";
}

render::shadows::ShadowManagerConfig pbr_shadow_config() {
    render::shadows::ShadowManagerConfig config;
    // With the list empty, the manager is given no explicit split distances, only the cascade
    // count and the maximum distance.
    config.csm.cascade_splits.clear();
    config.csm.cascade_count = 3;
    config.csm.shadow_map_size = 2048;
    config.csm.max_shadow_distance = 200.0f;
    config.csm.pcf_kernel_size = 3;
    config.csm.depth_bias = 0.005f;
    config.csm.slope_bias = 0.01f;
    config.csm.peter_panning_offset = 0.001f;
    config.csm.evsm_positive_exp = 5.5f;
    config.csm.evsm_negative_exp = 5.5f;
    config.csm.debug_mode = 0;
    config.csm.depth_clip_factor = 1.0f;
    config.csm.cascade_blend_range = 0.0f;
    config.csm.enable_evsm = false;
    config.csm.enable_unclipped_depth = false;
    config.csm.stabilize_cascades = true;
    // 256 x 1024 x 1024 bytes, or 256 MiB.
    config.max_memory_bytes = 268435456;
    config.technique = render::shadows::ShadowTechnique::PCF;
    config.pcss_blocker_radius = 6.0f;
    config.pcss_filter_radius = 4.0f;
    config.light_size = 1.0f;
    config.moment_bias = 0.0005f;
    config.reserved = 3;
    return config;
}

// The configuration is read from the shadow_manager member because the manager parameter has
// already been moved from. Members are initialized in declaration order, so shadow_manager must
// stay declared before shadow_config.
PbrPipelineWithShadows::PbrPipelineWithShadows(render::shadows::ShadowManager manager, render::lighting::LightBuffer lights,
                                               PbrIblResources ibl_resources, PbrMaterialGpu material_gpu,
                                               gpu::resources::TrackedBuffer scene, gpu::resources::TrackedBuffer light,
                                               gpu::resources::TrackedBuffer shade)
    : shadow_manager(std::move(manager)),
      shadow_config(shadow_manager.config()),
      light_buffer(std::move(lights)),
      ibl(std::move(ibl_resources)),
      material(std::move(material_gpu)),
      scene_buffer(std::move(scene)),
      lighting_buffer(std::move(light)),
      shading_buffer(std::move(shade)) {}

// Each step that can fail returns its error at once, so callers get either a complete object or
// none. A colour that create_ibl_resources refuses therefore fails the whole creation.
Result<PbrPipelineWithShadows> PbrPipelineWithShadows::create(const gpu::Device& device, const gpu::Queue& queue,
                                                              const render::material::PbrMaterial& material_record,
                                                              const std::array<float, 3>& environment) {
    const auto material_bytes = render::material::to_bytes(material_record);
    auto material_buffer = record_buffer(device, "pbr_material_uniforms", material_bytes);
    QV_TRY(material_buffer);
    // The buffer already holds this record, so update_uniforms is needed only once the CPU record
    // changes.
    PbrMaterialGpu material_gpu(material_record, std::move(*material_buffer));

    const Uniforms initial_uniforms;
    const PbrLighting initial_lighting;
    const render::lighting_settings::ShadingParamsGPU initial_shading;
    auto scene = record_buffer(device, "pbr_scene_uniforms_buffer", gpu::bytes_of(initial_uniforms));
    QV_TRY(scene);
    auto light = record_buffer(device, "pbr_lighting_uniforms_buffer", gpu::bytes_of(initial_lighting));
    QV_TRY(light);
    auto shade = record_buffer(device, "pbr_shading_uniforms_buffer", gpu::bytes_of(initial_shading));
    QV_TRY(shade);

    // Bindings, types and order must agree with the entries in make_missing_groups. Only the scene
    // uniforms at 0 are visible to the vertex stage as well; binding 3 is read-only storage, the
    // others are uniform buffers.
    auto globals_layout = gpu::create_bind_group_layout(
        device, "pbr_globals_bind_group_layout",
        {gpu::buffer_layout_entry(0, kPbrVertexFragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(1, kPbrFragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(2, kPbrFragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(3, kPbrFragment, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(4, kPbrFragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(5, kPbrFragment, WGPUBufferBindingType_Uniform)});
    QV_TRY(globals_layout);
    // The counterpart of the entries in PbrMaterialGpu::ensure_bind_group: uniforms at 0, five
    // views at 1 to 5, sampler at 6. The Float sample type with a filtering sampler requires
    // textures in filterable formats.
    auto material_layout = gpu::create_bind_group_layout(
        device, "pbr_material_bind_group_layout",
        {gpu::buffer_layout_entry(0, kPbrFragment, WGPUBufferBindingType_Uniform),
         gpu::texture_layout_entry(1, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(2, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(3, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(4, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::texture_layout_entry(5, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(6, kPbrFragment, WGPUSamplerBindingType_Filtering)});
    QV_TRY(material_layout);
    auto ibl_layout = gpu::create_bind_group_layout(
        device, "pbr_ibl_bind_group_layout",
        {gpu::texture_layout_entry(0, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::texture_layout_entry(1, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_Cube),
         gpu::sampler_layout_entry(2, kPbrFragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(3, kPbrFragment, WGPUTextureSampleType_Float, WGPUTextureViewDimension_2D)});
    QV_TRY(ibl_layout);

    auto ibl_resources = create_ibl_resources(device, queue, environment);
    QV_TRY(ibl_resources);
    auto lights = render::lighting::LightBuffer::create(device);
    QV_TRY(lights);
    auto manager = render::shadows::ShadowManager::create(device, pbr_shadow_config());
    QV_TRY(manager);

    PbrPipelineWithShadows pipeline(std::move(*manager), std::move(*lights), std::move(*ibl_resources),
                                    std::move(material_gpu), std::move(*scene), std::move(*light), std::move(*shade));
    pipeline.globals_layout = std::move(*globals_layout);
    pipeline.material_layout = std::move(*material_layout);
    pipeline.ibl_layout = std::move(*ibl_layout);
    auto shadow_layout = render::shadows::ShadowManager::create_bind_group_layout(device);
    QV_TRY(shadow_layout);
    pipeline.shadow_layout = std::move(*shadow_layout);
    // Runs last because the groups need the layouts and buffers already stored in the object.
    QV_TRY(pipeline.make_missing_groups(device));
    return pipeline;
}

// Each group is tested separately, so a call after a partial failure or a reset makes just what is
// absent. An existing group keeps the buffers and views it was made with, including the light
// buffers that were current then.
Result<void> PbrPipelineWithShadows::make_missing_groups(const gpu::Device& device) {
    if (!globals_bind_group) {
        auto group = gpu::create_bind_group(
            device, "pbr_globals_bind_group", globals_layout,
            {gpu::buffer_entry(0, scene_buffer.buffer()), gpu::buffer_entry(1, lighting_buffer.buffer()),
             gpu::buffer_entry(2, shading_buffer.buffer()), gpu::buffer_entry(3, light_buffer.current_light_buffer()),
             gpu::buffer_entry(4, light_buffer.current_count_buffer()),
             gpu::buffer_entry(5, light_buffer.environment_buffer())});
        QV_TRY(group);
        globals_bind_group = std::move(*group);
    }
    if (!ibl_bind_group) {
        // Specular goes to 0 and irradiance to 1. Both are cube views of the same sample type, so
        // swapping them would pass validation and only show as wrong lighting.
        auto group = gpu::create_bind_group(device, "pbr_ibl_bind_group", ibl_layout,
                                            {gpu::view_entry(0, ibl.specular_view), gpu::view_entry(1, ibl.irradiance_view),
                                             gpu::sampler_entry(2, ibl.sampler), gpu::view_entry(3, ibl.brdf_view)});
        QV_TRY(group);
        ibl_bind_group = std::move(*group);
    }
    return {};
}

Result<void> PbrPipelineWithShadows::ensure_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
    if (target_format != format) {
        pipeline.reset();
        // Stored before the build: if that fails, the pipeline handle is still empty and the next
        // call tries again, even with the same format.
        target_format = format;
    }
    if (!pipeline) {
        auto built = build_render_pipeline(device, format, false);
        QV_TRY(built);
        pipeline = std::move(*built);
    }
    return {};
}

// Also readies the plain pipeline and the globals, IBL and shadow groups. The material group is
// separate, as it needs a queue and a sampler; ensure_material_bind_group makes it.
Result<void> PbrPipelineWithShadows::ensure_instanced_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
    const bool plain_was_current = pipeline && target_format == format;
    QV_TRY(ensure_pipeline(device, format));
    if (!(plain_was_current && instanced_pipeline)) {
        auto built = build_render_pipeline(device, format, true);
        QV_TRY(built);
        instanced_pipeline = std::move(*built);
    }
    // Replaces the IBL group that set_environment_map cleared.
    QV_TRY(make_missing_groups(device));
    if (!shadow_bind_group) {
        // The shadow module builds its own group, so that its bindings
        // (depth, comparison sampler, moments, raw depth texels) stay its own.
        auto group = shadow_manager.create_bind_group(device, shadow_layout);
        QV_TRY(group);
        shadow_bind_group = std::move(*group);
    }
    return {};
}

Result<gpu::RenderPipeline> PbrPipelineWithShadows::build_render_pipeline(const gpu::Device& device,
                                                                          WGPUTextureFormat format, bool instanced) {
    // The position in this list is the group index: 0 globals, 1 material, 2 IBL, 3 shadows. Plain
    // and instanced pipelines use the same layouts, so the same bind groups serve both. Four
    // groups is also WebGPU's default limit.
    auto layout = gpu::create_pipeline_layout(device, "pbr_pipeline_layout",
                                              {&globals_layout, &material_layout, &ibl_layout, &shadow_layout});
    QV_TRY(layout);
    // One module holds the entry points of both variants, so it is made once and kept when the
    // target format changes.
    if (!shader) {
        auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, kPbrShaderLabel, shaders::pbr_module());
        QV_TRY(module);
        shader = std::move(*module);
    }
    gpu::RenderPipelineSpec spec;
    spec.label = "pbr_render_pipeline";
    spec.layout = std::move(*layout);
    spec.vertex = gpu::ShaderStage{shader->module, instanced ? "vs_instanced" : "vs_main"};
    if (instanced)
        spec.vertex_buffers = instanced_vertex_layouts();
    else
        spec.vertex_buffers = {plain_vertex_layout()};
    spec.fragment = gpu::ShaderStage{shader->module, std::string(pbr_fragment_entry(format, instanced))};
    spec.targets = {gpu::ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    // Triangles that appear clockwise on screen are dropped, so a mirroring transform, which
    // reverses the winding, would hide the front faces.
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_Back;
    gpu::DepthStencilState depth;
    // The render pass must supply a depth attachment of this same format. It has no stencil part,
    // hence the zero masks below.
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depth_write = true;
    // At equal depth the later draw wins, so a surface drawn twice at identical depth is not
    // rejected.
    depth.depth_compare = WGPUCompareFunction_LessEqual;
    depth.stencil_read_mask = 0;
    depth.stencil_write_mask = 0;
    spec.depth_stencil = depth;
    return gpu::create_render_pipeline(device, spec);
}

// Passes the same layout the pipelines are built with, which keeps the group compatible with them.
// While a group exists the call changes nothing, even if given another sampler.
Result<void> PbrPipelineWithShadows::ensure_material_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                                                const gpu::Sampler& sampler) {
    return material.ensure_bind_group(device, queue, material_layout, sampler);
}

Result<void> PbrPipelineWithShadows::set_environment_map(const gpu::Device& device, const gpu::Queue& queue,
                                                         const std::array<float, 3>& color) {
    // The new maps are complete before anything is replaced, so a refused colour or a failed
    // computation leaves the current environment in use.
    auto resources = create_ibl_resources(device, queue, color);
    QV_TRY(resources);
    ibl = std::move(*resources);
    // The old group still refers to the previous views. ensure_instanced_pipeline makes the new
    // one through make_missing_groups; ensure_pipeline does not.
    ibl_bind_group.reset();
    return {};
}

// Changes to uniforms reach the GPU only through this call. Queue writes take effect before
// commands submitted later, so after two calls ahead of one submit, its draws see only the second
// value. The same holds for lighting and shading below.
void PbrPipelineWithShadows::write_uniforms(const gpu::Queue& queue) const {
    gpu::write_value(queue, scene_buffer.buffer(), uniforms);
}
void PbrPipelineWithShadows::write_lighting(const gpu::Queue& queue) const {
    gpu::write_value(queue, lighting_buffer.buffer(), lighting);
}
void PbrPipelineWithShadows::write_shading(const gpu::Queue& queue) const {
    gpu::write_value(queue, shading_buffer.buffer(), shading);
}

}  // namespace qv::render::mesh_render
