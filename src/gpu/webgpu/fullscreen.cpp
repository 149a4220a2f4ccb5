#include "gpu/webgpu/fullscreen.hpp"

#include "shaders/library.hpp"

namespace qv::gpu {

std::string fullscreen_wgsl(std::string_view fragment_wgsl) {
    std::string text(shaders::required_text(kFullscreenTrianglePath));
    text += '\n';
    text += fragment_wgsl;
    return text;
}

RenderPipelineSpec fullscreen_pipeline(std::string label, const ShaderModule& module, std::string fragment_entry,
                                       std::vector<WGPUTextureFormat> target_formats, PipelineLayout layout) {
    RenderPipelineSpec spec;
    spec.label = std::move(label);
    spec.layout = std::move(layout);
    spec.vertex = ShaderStage{module, std::string(kFullscreenVertexEntry)};
    spec.fragment = ShaderStage{module, std::move(fragment_entry)};
    for (WGPUTextureFormat format : target_formats) spec.targets.push_back(ColorTarget{format, std::nullopt});
    spec.topology = WGPUPrimitiveTopology_TriangleList;
    spec.cull = WGPUCullMode_None;
    return spec;
}

void draw_fullscreen(const CommandEncoder& encoder, const FullscreenPass& pass) {
    RenderPass render = begin_render_pass(encoder, RenderPassSpec{pass.label, pass.targets, std::nullopt, pass.timestamps});
    render.set_pipeline(pass.pipeline);
    for (std::size_t group = 0; group < pass.bind_groups.size(); ++group)
        render.set_bind_group(static_cast<std::uint32_t>(group), pass.bind_groups[group]);
    render.draw(3);
    render.end();
}

}  // namespace qv::gpu
