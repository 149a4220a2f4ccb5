// Full-screen passes: a fragment shader run once per pixel of its targets.
// The vertex stage is the shader library's full-screen triangle, assembled
// in front of the fragment shader's text into one module (so the module's
// registered text is all the pass runs); the pipeline draws it without
// vertex buffers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/pipelines.hpp"

namespace qv::gpu {

// The library text of the triangle and its entry point; its output carries
// the pixel position and `uv` at location 0.
inline constexpr std::string_view kFullscreenTrianglePath = "src/shaders/includes/fullscreen_triangle.wgsl";
inline constexpr std::string_view kFullscreenVertexEntry = "fullscreen_vertex";

// The triangle's text followed by the fragment shader's, for modules made
// without the shader registry.
std::string fullscreen_wgsl(std::string_view fragment_wgsl);

// A pipeline description for a full-screen pass: `module` holds the triangle and
// the fragment entry point; one colour target per format, no blending; an
// empty layout is derived from the shader.
RenderPipelineSpec fullscreen_pipeline(std::string label, const ShaderModule& module, std::string fragment_entry,
                                       std::vector<WGPUTextureFormat> target_formats, PipelineLayout layout = {});

struct FullscreenPass {
    std::string label;
    std::vector<ColorAttachment> targets;
    RenderPipeline pipeline;
    std::vector<BindGroup> bind_groups;  // set at group 0, 1, ...
    std::optional<PassTimestamps> timestamps;
};

// Records one render pass that draws the triangle over the targets.
void draw_fullscreen(const CommandEncoder& encoder, const FullscreenPass& pass);

}  // namespace qv::gpu
