// The BRDF tile's render pipeline: its shader (src/shaders/brdf_tile.wgsl),
// the one bind group layout the shader's five bindings need, and the fixed
// raster state: back faces culled, depth tested and written, one opaque
// Rgba8Unorm target.
#pragma once

#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::offscreen::pipeline {

inline constexpr const char* kBrdfTileShaderPath = "src/shaders/brdf_tile.wgsl";
inline constexpr const char* kBrdfTileShaderLabel = "brdf_tile.shader";

struct BrdfTilePipeline {
    gpu::BindGroupLayout bind_group_layout;
    gpu::RenderPipeline pipeline;
    std::string shader_label;  // the registry's name of the module, for its use record
};

// Logs the shader's version stamp ("BRDF_SHADER_VERSION = 5") at info
// under "quarvex::offscreen::pipeline", then builds the pipeline. What the
// device refuses is the scoped creator's error.
Result<BrdfTilePipeline> create_brdf_tile_pipeline(const gpu::Device& device);

}  // namespace qv::render::offscreen::pipeline
