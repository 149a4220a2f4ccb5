/*
 * Builds the GPU state for drawing the BRDF tile: shader module, bind group layout, pipeline
 * layout and render pipeline, in that order because each later object refers to earlier ones. The
 * first creation that fails ends the function with its error. The bindings and formats chosen here
 * are one half of an agreement with the tile renderer, which creates the buffers and textures to
 * match.
 */
#include "render/offscreen/gpu/brdf_tile_pipeline.hpp"

#include <string_view>
#include <utility>

#include "foundation/util/log.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/offscreen/brdf_tile_request.hpp"
#include "shaders/library.hpp"

namespace qv::render::offscreen::pipeline {

Result<BrdfTilePipeline> create_brdf_tile_pipeline(const gpu::Device& device) {
    // The same text feeds the version log and the module, so the logged version is that of the
    // source actually compiled.
    const std::string_view text = shaders::required_text(kBrdfTileShaderPath);
    foundation::util::log::record(foundation::util::log::Level::Info, brdf_tile::kPipelineLogTarget,
                [&] { return "BRDF_SHADER_VERSION = " + brdf_tile::shader_version(text); });

    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, kBrdfTileShaderLabel, text);
    if (!shader) return unexpected(shader.error());
    // Binding numbers, stages and buffer types must agree with the bind group that create_uniforms
    // fills. The numbers jump from 3 to 7, so a new entry must not assume that they are
    // consecutive.
    auto layout = gpu::create_bind_group_layout(
        device, "brdf_tile.bind_group_layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Vertex, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(1, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(2, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(3, WGPUShaderStage_Fragment, WGPUBufferBindingType_Storage),
         gpu::buffer_layout_entry(7, WGPUShaderStage_Fragment, WGPUBufferBindingType_Uniform)});
    if (!layout) return unexpected(layout.error());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "brdf_tile.pipeline_layout", {&*layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error());

    gpu::RenderPipelineSpec spec;
    spec.label = "brdf_tile.pipeline";
    spec.layout = *pipeline_layout;
    // Vertices are tightly packed floats: 12 + 8 + 12 + 12 + 12 bytes give the stride of 56 and
    // the offsets 0, 12, 20, 32 and 44. A change to the mesh's vertex type has to be repeated
    // here.
    spec.vertex = {shader->module, "vs_main", {}};
    // The sphere's vertices: position, uv, normal, tangent, bitangent.
    spec.vertex_buffers = {{56,
                            WGPUVertexStepMode_Vertex,
                            {{WGPUVertexFormat_Float32x3, 0, 0},
                             {WGPUVertexFormat_Float32x2, 12, 1},
                             {WGPUVertexFormat_Float32x3, 20, 2},
                             {WGPUVertexFormat_Float32x3, 32, 3},
                             {WGPUVertexFormat_Float32x3, 44, 4}}}};
    spec.fragment = gpu::ShaderStage{shader->module, "fs_main", {}};
    // Must equal the format of the colour texture in create_targets; WebGPU rejects a pipeline
    // whose target formats differ from those of the pass. No blend state is given, so a fragment
    // replaces what is there.
    spec.targets = {{WGPUTextureFormat_RGBA8Unorm, std::nullopt, WGPUColorWriteMask_All}};
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    // Counter-clockwise triangles face the viewer, so the sphere's index order decides which half
    // survives culling.
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_Back;
    gpu::DepthStencilState depth;
    // Has to match the depth texture of create_targets, like the colour format above.
    depth.format = WGPUTextureFormat_Depth24Plus;
    depth.depth_write = true;
    depth.depth_compare = WGPUCompareFunction_Less;
    // Depth24Plus carries no stencil aspect, so both masks stay at zero.
    depth.stencil_read_mask = 0;
    depth.stencil_write_mask = 0;
    spec.depth_stencil = depth;
    auto built = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    // The layout is moved out together with the pipeline because the caller still needs it to
    // create the bind group.
    if (!built) return unexpected(built.error());
    // The module and the pipeline layout go with this scope; the pipeline
    // keeps what it needs of them.
    return BrdfTilePipeline{std::move(*layout), std::move(*built), shader->label};
}

}  // namespace qv::render::offscreen::pipeline
