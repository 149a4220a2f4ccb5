// Everything a physically based mesh draw needs besides the mesh: the
// per-draw records and their buffers, one material, image-based lighting
// from a uniform environment colour, the per-frame light list, a shadow
// manager with cascaded shadow maps, the four bind group layouts with their
// groups, and the plain and instanced pipelines of the PBR program.
// Pipelines and groups are made lazily and cached; the pipelines are
// rebuilt when the colour target format changes.
//
// Use: create; ensure_material_bind_group; optionally set_environment_map;
// write the records; ensure_instanced_pipeline for the target format; then
// per draw write Uniforms and PbrLighting, set the instanced pipeline and
// groups 0 (globals), 1 (material), 2 (image-based lighting), 3 (shadow),
// and draw. One owner, one thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/lighting/gpu/light_buffer.hpp"
#include "render/lighting_settings/material_shading.hpp"
#include "render/material/pbr_material.hpp"
#include "render/mesh_render/pbr_ibl.hpp"
#include "render/mesh_render/pbr_material_gpu.hpp"
#include "render/mesh_render/pbr_records.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/shadows/gpu/manager.hpp"

namespace qv::render::mesh_render {

// Vertex buffer 0: `VertexPN` (position, normal; 24 bytes); buffer 1, per
// instance: a column-major 4 x 4 transform (64 bytes), locations 2 to 5.
std::vector<gpu::VertexBufferLayout> instanced_vertex_layouts();

inline constexpr std::string_view kPbrShaderLabel = "pbr_shader_module";

// The fragment entry point of a pipeline for the target: the instanced one
// gives floating-point targets linear radiance ("fs_hdr"), others
// tone-mapped colour ("fs_main"); the plain one always "fs_main".
std::string_view pbr_fragment_entry(WGPUTextureFormat format, bool instanced) noexcept;

// The shadow configuration the pipeline starts its manager from: PCF, three
// 2048 x 2048 cascades over 200 units, 3 x 3 kernel, 256 MiB budget.
render::shadows::ShadowManagerConfig pbr_shadow_config();

class PbrPipelineWithShadows {
public:
    // The image-based lighting starts from a uniform `environment` (white
    // unless given): a caller that knows its colour computes or loads only
    // that colour's maps, not white's as well.
    static Result<PbrPipelineWithShadows> create(const gpu::Device& device, const gpu::Queue& queue,
                                                 const render::material::PbrMaterial& material,
                                                 const std::array<float, 3>& environment = {1.0f, 1.0f, 1.0f});

    PbrPipelineWithShadows(PbrPipelineWithShadows&&) noexcept = default;
    PbrPipelineWithShadows& operator=(PbrPipelineWithShadows&&) noexcept = default;

    // The plain pipeline for the format (dropped and rebuilt when the format
    // changes).
    Result<void> ensure_pipeline(const gpu::Device& device, WGPUTextureFormat format);
    // ensure_pipeline, the instanced pipeline for the format, and the
    // globals, image-based-lighting and shadow groups that are missing.
    Result<void> ensure_instanced_pipeline(const gpu::Device& device, WGPUTextureFormat format);
    Result<gpu::RenderPipeline> build_render_pipeline(const gpu::Device& device, WGPUTextureFormat format,
                                                      bool instanced);
    Result<void> ensure_material_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::Sampler& sampler);
    // Replaces the image-based lighting with that of a uniform colour and
    // drops its group; on failure everything stays as it was.
    Result<void> set_environment_map(const gpu::Device& device, const gpu::Queue& queue,
                                     const std::array<float, 3>& color);

    // Owners change the records and write them to the buffers themselves.
    void write_uniforms(const gpu::Queue& queue) const;
    void write_lighting(const gpu::Queue& queue) const;
    void write_shading(const gpu::Queue& queue) const;

    Uniforms uniforms;
    PbrLighting lighting;
    render::lighting_settings::ShadingParamsGPU shading;

    render::shadows::ShadowManager shadow_manager;
    render::shadows::ShadowManagerConfig shadow_config;
    render::lighting::LightBuffer light_buffer;
    PbrIblResources ibl;
    PbrMaterialGpu material;

    gpu::resources::TrackedBuffer scene_buffer;
    gpu::resources::TrackedBuffer lighting_buffer;
    gpu::resources::TrackedBuffer shading_buffer;

    gpu::BindGroupLayout globals_layout;
    gpu::BindGroupLayout material_layout;
    gpu::BindGroupLayout ibl_layout;
    gpu::BindGroupLayout shadow_layout;

    // Empty handles until made.
    gpu::BindGroup globals_bind_group;
    gpu::BindGroup ibl_bind_group;
    gpu::BindGroup shadow_bind_group;
    gpu::RenderPipeline pipeline;
    gpu::RenderPipeline instanced_pipeline;
    std::optional<WGPUTextureFormat> target_format;

    // The registered module, made by the first pipeline build.
    std::optional<gpu::resources::shader_registry::LabeledShaderModule> shader;

private:
    PbrPipelineWithShadows(render::shadows::ShadowManager manager, render::lighting::LightBuffer lights, PbrIblResources ibl,
                           PbrMaterialGpu material, gpu::resources::TrackedBuffer scene, gpu::resources::TrackedBuffer light,
                           gpu::resources::TrackedBuffer shade);
    Result<void> make_missing_groups(const gpu::Device& device);
};

}  // namespace qv::render::mesh_render
