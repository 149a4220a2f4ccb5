/*
 * Builds the GPU pieces the light passes have in common: shader text joined from a shared part and
 * the pass's own, an additive full-screen pipeline fitted to the owner's pass, samplers and a
 * placeholder texture. A renderer first creates its module, then hands that module and its
 * pipeline layout to the pipeline creator. The functions keep no state; what they create belongs
 * to the caller.
 */
#include "scene/lights/gpu/light_pass.hpp"

#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/samplers.hpp"
#include "gpu/webgpu/textures.hpp"
#include "shaders/library.hpp"

namespace qv::scene::lights {

namespace {
constexpr std::string_view kFrameReconstructionPath = "src/shaders/scene_lights/frame_reconstruction.wgsl";
}  // namespace

std::string light_pass_source(std::string_view shader_path) {
    std::string text(shaders::required_text(kFrameReconstructionPath));
    // The newline keeps the last line of the shared text from running into the first line of the
    // pass's text.
    text += "\n";
    text += shaders::required_text(shader_path);
    return gpu::fullscreen_wgsl(text);
}

Result<gpu::resources::shader_registry::LabeledShaderModule> create_light_pass_module(const gpu::Device& device,
                                                                      std::string_view label,
                                                                      std::string_view shader_path) {
    return gpu::resources::shader_registry::create_labeled_shader_module(device, label, light_pass_source(shader_path));
}

gpu::RenderPipelineSpec additive_fullscreen_spec(std::string label, gpu::PipelineLayout layout,
                                                 const gpu::ShaderModule& module, const LightPassTargets& targets) {
    gpu::RenderPipelineSpec spec =
        gpu::fullscreen_pipeline(std::move(label), module, "fs_main", {targets.color_format}, std::move(layout));
    // Exactly one colour format was passed above, so index 0 is the only target.
    spec.targets[0].blend = gpu::additive_blending();
    // WebGPU requires a pipeline to declare the depth format of the pass it draws in, even when it
    // ignores depth. Compare Always with writes off lets the triangle cover every pixel and leaves
    // the scene's depth as it was.
    if (targets.depth_format) {
        gpu::DepthStencilState depth;
        depth.format = *targets.depth_format;
        depth.depth_write = false;
        depth.depth_compare = WGPUCompareFunction_Always;
        spec.depth_stencil = depth;
    }
    spec.multisample.count = targets.sample_count;
    return spec;
}

Result<gpu::RenderPipeline> create_additive_fullscreen_pipeline(const gpu::Device& device, std::string label,
                                                                gpu::PipelineLayout layout,
                                                                const gpu::ShaderModule& module,
                                                                const LightPassTargets& targets) {
    return gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, additive_fullscreen_spec(std::move(label), std::move(layout), module, targets));
}

Result<gpu::Sampler> create_light_sampler(const gpu::Device& device, std::string label, WGPUCompareFunction compare,
                                          float lod_max) {
    gpu::SamplerSpec spec = gpu::clamped_sampler(std::move(label), WGPUFilterMode_Linear);
    spec.mipmap_filter = WGPUMipmapFilterMode_Nearest;
    spec.compare = compare;
    // A limit of 0 keeps sampling on the first mip level.
    spec.lod_max = lod_max;
    return gpu::create_sampler(device, spec);
}

Result<void> require_complete(const GBufferViews& gbuffer) {
    // The renderers dereference these pointers right after this check when they build their bind
    // groups.
    if (gbuffer.albedo == nullptr || gbuffer.normal == nullptr || gbuffer.depth == nullptr)
        return unexpected(Error::invalid_argument("the G-buffer needs albedo, normal and depth views"));
    return {};
}

Result<gpu::Texture> create_placeholder_texture(const gpu::Device& device, std::string label) {
    return gpu::create_texture(device, gpu::texture_2d(std::move(label), 1, 1, WGPUTextureFormat_RGBA8Unorm,
                                                       WGPUTextureUsage_TextureBinding));
}

}  // namespace qv::scene::lights
