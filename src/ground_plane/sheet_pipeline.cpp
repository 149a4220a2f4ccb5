/*
 * Translates a pass format and a set of options into a render pipeline description for triangle
 * lists of SurfaceVertex, leaving the creation of the pipeline to the caller.
 */
#include "ground_plane/sheet_pipeline.hpp"

#include "ground_plane/surface_vertex.hpp"

namespace qv::ground_plane {

gpu::RenderPipelineSpec sheet_pipeline_spec(const SheetPassFormat& format, const SheetPipelineOptions& options) {
    gpu::RenderPipelineSpec spec;
    spec.label = options.label;
    spec.layout = options.layout;
    spec.vertex = {options.module, "vs_main", {}};
    // The last number of each attribute is its shader location, which must agree with the inputs
    // of vs_main: position 0, uv 1, normal 2. Taking stride and offsets from the struct keeps them
    // right when its layout changes.
    spec.vertex_buffers = {{sizeof(SurfaceVertex),
                            WGPUVertexStepMode_Vertex,
                            {{WGPUVertexFormat_Float32x3, offsetof(SurfaceVertex, position), 0},
                             {WGPUVertexFormat_Float32x2, offsetof(SurfaceVertex, uv), 1},
                             {WGPUVertexFormat_Float32x3, offsetof(SurfaceVertex, normal), 2}}}};
    spec.fragment = gpu::ShaderStage{options.module, "fs_main", {}};
    // Targets follow the order of the pass's color formats, all with alpha blending.
    for (WGPUTextureFormat color : format.color_formats)
        spec.targets.push_back({color, gpu::alpha_blending(), WGPUColorWriteMask_All});
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.front_face = options.front_face;
    spec.cull = options.cull;
    // A pass without a depth format gets no depth state at all, and depth_write is then ignored.
    if (format.depth_format != WGPUTextureFormat_Undefined)
        spec.depth_stencil = gpu::DepthStencilState{.format = format.depth_format,
                                                    .depth_write = options.depth_write,
                                                    .depth_compare = WGPUCompareFunction_LessEqual};
    spec.multisample.count = format.sample_count;
    return spec;
}

}  // namespace qv::ground_plane
