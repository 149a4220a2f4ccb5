#include "terrain/spike/gpu/spike_pipeline.hpp"

#include <array>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"

namespace qv::terrain::spike {

std::string spike_program() {
    const std::array<shaders::ShaderPart, 2> parts = {{
        {shaders::kHeightPageHashPath, shaders::required_text(shaders::kHeightPageHashPath), false},
        {kSpikeProgramPath, shaders::required_text(kSpikeProgramPath), true},
    }};
    return shaders::assemble_parts(parts);
}

Result<SpikePipeline> SpikePipeline::create(const gpu::Device& device, bool height_filterable) {
    SpikePipeline p;
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(
        device, kShaderLabel, spike_program());
    if (!shader) return unexpected(shader.error());
    p.shader_label = shader->label;

    constexpr WGPUShaderStage both = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    auto globals = gpu::create_bind_group_layout(
        device, "terrain-spike-globals-bgl", {gpu::buffer_layout_entry(0, both, WGPUBufferBindingType_Uniform, 176)});
    if (!globals) return unexpected(globals.error());
    const WGPUTextureSampleType height_type =
        height_filterable ? WGPUTextureSampleType_Float : WGPUTextureSampleType_UnfilterableFloat;
    const WGPUSamplerBindingType height_sampler =
        height_filterable ? WGPUSamplerBindingType_Filtering : WGPUSamplerBindingType_NonFiltering;
    auto height = gpu::create_bind_group_layout(
        device, "terrain-spike-height-bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Vertex, height_type, WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Vertex, height_sampler)});
    if (!height) return unexpected(height.error());
    auto lut = gpu::create_bind_group_layout(
        device, "terrain-spike-lut-bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::texture_layout_entry(2, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(3, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering),
         gpu::buffer_layout_entry(4, WGPUShaderStage_Fragment, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(5, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform, 32)});
    if (!lut) return unexpected(lut.error());
    auto tile = gpu::create_bind_group_layout(
        device, "terrain-spike-tile-bgl",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, 16),
         gpu::buffer_layout_entry(1, WGPUShaderStage_Vertex, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, 16),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform, 16)});
    if (!tile) return unexpected(tile.error());
    p.globals_layout = *globals;
    p.height_layout = *height;
    p.lut_layout = *lut;
    p.tile_layout = *tile;
    auto layout = gpu::create_pipeline_layout(device, "terrain-spike-pl",
                                              {&p.globals_layout, &p.height_layout, &p.lut_layout, &p.tile_layout});
    if (!layout) return unexpected(layout.error());

    gpu::RenderPipelineSpec spec;
    spec.label = "terrain-spike-pipeline";
    spec.layout = *layout;
    spec.vertex = {shader->module, "vs_main", {}};
    spec.vertex_buffers = {{16,
                            WGPUVertexStepMode_Vertex,
                            {{WGPUVertexFormat_Float32x2, 0, 0}, {WGPUVertexFormat_Float32x2, 8, 1}}}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
    spec.targets = {{kColorFormat, std::nullopt, WGPUColorWriteMask_All},
                    {kNormalFormat, std::nullopt, WGPUColorWriteMask_All}};
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(pipeline.error());
    p.pipeline = *pipeline;
    return p;
}

}  // namespace qv::terrain::spike
