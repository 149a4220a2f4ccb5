// What the flat sheets' pipelines (ground plane, water surface) share: the
// formats and sample count of the pass that draws them, which the owner
// passes in so that each pipeline matches that pass, and the pipeline
// description built from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::render::ground_plane {

struct SheetPassFormat {
    // The colour attachments of the pass, in order; the sheet is drawn into
    // the first.
    std::vector<WGPUTextureFormat> color_formats{WGPUTextureFormat_RGBA8UnormSrgb};
    // Undefined: the pass has no depth attachment.
    WGPUTextureFormat depth_format = WGPUTextureFormat_Depth32Float;
    std::uint32_t sample_count = 1;
};

struct SheetPipelineOptions {
    std::string label;
    gpu::PipelineLayout layout;
    gpu::ShaderModule module;  // entry points "vs_main" and "fs_main"
    WGPUCullMode cull = WGPUCullMode_None;
    WGPUFrontFace front_face = WGPUFrontFace_CCW;
    bool depth_write = false;
};

// Triangles of SurfaceVertex, blended source-alpha over the first colour
// target (later ones are not written), depth tested less-or-equal (no
// bias) when the pass has depth.
gpu::RenderPipelineSpec sheet_pipeline_spec(const SheetPassFormat& format, const SheetPipelineOptions& options);

}  // namespace qv::render::ground_plane
