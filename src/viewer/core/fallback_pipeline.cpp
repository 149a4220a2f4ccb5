/*
 * Makes and records the pass that fills a whole target with one colour. The shader is compiled
 * first, then the pipeline for the target's format; a refusal of either is recorded under the
 * pipeline's label and yields an empty handle, which the recording function accepts.
 */
#include "viewer/core/fallback_pipeline.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "viewer/core/scoped_pipelines.hpp"

namespace qv::viewer {

namespace {

// Indices 0, 1 and 2 give the clip positions (-1, 1), (3, 1) and (-1, -3), a triangle that covers
// the whole -1 to 1 square without a vertex buffer. The fragment colour repeats kFallbackColour,
// so the two must be changed together.
constexpr std::string_view kFallbackShader = R"(
@vertex
fn vs_fb(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let x = f32((i << 1u) & 2u);
    let y = f32(i & 2u);
    return vec4<f32>(2.0 * x - 1.0, 1.0 - 2.0 * y, 0.0, 1.0);
}

@fragment
fn fs_fb() -> @location(0) vec4<f32> {
    return vec4<f32>(0.05, 0.0, 0.15, 1.0);
}
)";

constexpr std::string_view kPipelineLabel = "viewer.fallback.pipeline";

}  // namespace

gpu::RenderPipeline create_fallback_pipeline(const gpu::Device& device, WGPUTextureFormat format) {
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, "viewer.fallback.shader", kFallbackShader);
    if (!module) {
        record_pipeline_refusal(kPipelineLabel, module.error().message());
        return {};
    }
    gpu::RenderPipelineSpec spec;
    spec.label = std::string(kPipelineLabel);
    spec.vertex = {module->module, "vs_fb", {}};
    spec.fragment = gpu::ShaderStage{module->module, "fs_fb", {}};
    spec.targets = {gpu::ColorTarget{format, std::nullopt, WGPUColorWriteMask_All}};
    auto pipeline = gpu::create_render_pipeline(device, spec);
    if (!pipeline) {
        record_pipeline_refusal(kPipelineLabel, pipeline.error().message());
        return {};
    }
    return std::move(*pipeline);
}

void record_fallback_pass(const gpu::CommandEncoder& encoder, const gpu::RenderPipeline& pipeline,
                          const gpu::TextureView& view, std::string_view label) {
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    gpu::ColorAttachment colour;
    colour.view = view;
    colour.load = WGPULoadOp_Clear;
    colour.store = WGPUStoreOp_Store;
    colour.clear = kFallbackColour;
    spec.colors.push_back(std::move(colour));
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    // With an empty pipeline the clear alone still gives the same colour.
    if (pipeline) {
        pass.set_pipeline(pipeline);
        pass.draw(3, 1);
    }
    pass.end();
}

}  // namespace qv::viewer
