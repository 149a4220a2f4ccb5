#include "render/ground_plane/gpu/sheet_pipeline.hpp"

#include "render/ground_plane/surface_vertex.hpp"

namespace qv::render::ground_plane {

gpu::RenderPipelineSpec sheet_pipeline_spec(const SheetPassFormat& format, const SheetPipelineOptions& options) {
    gpu::RenderPipelineSpec spec;
    spec.label = options.label;
    spec.layout = options.layout;
    spec.vertex = {options.module, "vs_main", {}};
    spec.vertex_buffers = {{sizeof(SurfaceVertex),
                            WGPUVertexStepMode_Vertex,
                            {{WGPUVertexFormat_Float32x3, offsetof(SurfaceVertex, position), 0},
                             {WGPUVertexFormat_Float32x2, offsetof(SurfaceVertex, uv), 1},
                             {WGPUVertexFormat_Float32x3, offsetof(SurfaceVertex, normal), 2}}}};
    spec.fragment = gpu::ShaderStage{options.module, "fs_main", {}};
    // The sheets' fragment writes one colour: the first target takes it
    // blended; later targets of the pass (the scene's normals) have no
    // value from this shader and are left as they are.
    for (std::size_t i = 0; i < format.color_formats.size(); ++i) {
        if (i == 0) spec.targets.push_back({format.color_formats[i], gpu::alpha_blending(), WGPUColorWriteMask_All});
        else spec.targets.push_back({format.color_formats[i], std::nullopt, WGPUColorWriteMask_None});
    }
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = options.front_face;
    spec.cull = options.cull;
    if (format.depth_format != WGPUTextureFormat_Undefined)
        spec.depth_stencil = gpu::DepthStencilState{.format = format.depth_format,
                                                    .depth_write = options.depth_write,
                                                    .depth_compare = WGPUCompareFunction_LessEqual};
    spec.multisample.count = format.sample_count;
    return spec;
}

}  // namespace qv::render::ground_plane
