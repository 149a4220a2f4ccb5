/*
 * Folds the sample renders of a blurred snapshot, one at a time, into two running targets: a
 * colour sum and a nearest depth. Each create function builds its layout, shader and pipeline in
 * that order and returns the first error, so an object handed back is complete. Each add function
 * then records one screen-covering pass on the caller's encoder and keeps nothing itself, since
 * the running result lives in the target. Both passes load that target and do not clear it, so the
 * caller has to initialise it before the first sample.
 */
#include "viewer/terrain/gpu/motion_blur.hpp"

#include "gpu/resources/shader_registry.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/samplers.hpp"

namespace qv::viewer::terrain {

namespace {

constexpr std::string_view kDepthUnionShader = "src/shaders/viewer/motion_blur_depth_union.wgsl";
constexpr std::string_view kAccumulateShader = "src/shaders/viewer/motion_blur_accumulate.wgsl";

// Pairs the shared fullscreen triangle source with one fragment file, so a pass in this file
// supplies only its fragment stage.
Result<gpu::resources::shader_registry::LabeledShaderModule> fullscreen_module(const gpu::Device& device, std::string_view label,
                                                               std::string_view fragment_path) {
    return gpu::resources::shader_registry::create_library_module(device, label, {gpu::kFullscreenTrianglePath, fragment_path});
}

// Records a colour-only pass; the trailing nullopt means no depth attachment, so the pipeline
// given must not declare a depth state.
void full_screen_pass(const gpu::CommandEncoder& encoder, std::string label, const gpu::TextureView& colour,
                      const gpu::RenderPipeline& pipeline, gpu::BindGroup group) {
    gpu::ColorAttachment a;
    a.view = colour;
    // Loading keeps the samples already summed. A clear here would leave only the last sample in
    // the target.
    a.load = WGPULoadOp_Load;
    a.store = WGPUStoreOp_Store;
    gpu::draw_fullscreen(encoder, gpu::FullscreenPass{std::move(label), {std::move(a)}, pipeline, {std::move(group)},
                                                      std::nullopt});
}

}  // namespace

Result<MotionBlurDepthAccumulator> MotionBlurDepthAccumulator::create(const gpu::Device& device) {
    MotionBlurDepthAccumulator a;
    // The layout has a depth texture and no sampler, so the fragment can only fetch texels by
    // integer coordinates.
    auto layout = gpu::create_bind_group_layout(
        device, "motion_blur.depth_union.bgl",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Depth,
                                   WGPUTextureViewDimension_2D)});
    if (!layout) return unexpected(std::move(layout).error());
    a.layout = std::move(*layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, "motion_blur.depth_union.pl", {&a.layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    auto shader = fullscreen_module(device, "motion_blur.depth_union.shader", kDepthUnionShader);
    if (!shader) return unexpected(std::move(shader).error());
    // No colour target: the fragment writes only its depth.
    gpu::RenderPipelineSpec spec = gpu::fullscreen_pipeline("motion_blur.depth_union.pipeline", shader->module,
                                                            "fs_union", {}, std::move(*pipeline_layout));
    // Less keeps the smaller depth at each pixel: over a stored 0.8 a sample of 0.6 is written,
    // and a later 0.7 then fails the test. The coverage target therefore has to start at the far
    // value, and its format has to match this state.
    spec.depth_stencil = gpu::DepthStencilState{};  // Depth32Float, Less, writes on
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    a.pipeline = std::move(*pipeline);
    return a;
}

Result<void> MotionBlurDepthAccumulator::add(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                             const gpu::TextureView& sample_depth,
                                             const gpu::TextureView& coverage) const {
    // Made before the pass begins, so a failure returns with nothing recorded on the encoder.
    auto group = gpu::create_bind_group(device, "motion_blur.depth_union.bg", layout,
                                        {gpu::view_entry(0, sample_depth)});
    if (!group) return unexpected(std::move(group).error());
    gpu::RenderPassSpec spec;
    spec.label = "motion_blur.depth_union.pass";
    gpu::DepthAttachment d;
    d.view = coverage;
    // Loads the union of the earlier samples for the depth test to compare with. The coverage
    // texture is written in this pass, so it cannot also be the sampled depth.
    d.depth_load = WGPULoadOp_Load;
    spec.depth = d;
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, *group);
    // Three vertices and no vertex buffer: the vertex stage works out the covering triangle from
    // the vertex index.
    pass.draw(3, 1);
    pass.end();
    return {};
}

Result<MotionBlurAccumulatePass> MotionBlurAccumulatePass::create(const gpu::Device& device) {
    MotionBlurAccumulatePass a;
    // A filterable float texture with a filtering sampler, which the linear sampler made below
    // requires.
    auto layout = gpu::create_bind_group_layout(
        device, "motion_blur.accumulate_layout",
        {gpu::texture_layout_entry(0, WGPUShaderStage_Fragment, WGPUTextureSampleType_Float,
                                   WGPUTextureViewDimension_2D),
         gpu::sampler_layout_entry(1, WGPUShaderStage_Fragment, WGPUSamplerBindingType_Filtering)});
    if (!layout) return unexpected(std::move(layout).error());
    a.layout = std::move(*layout);
    auto pipeline_layout =
        gpu::create_pipeline_layout(device, "motion_blur.accumulate_pipeline_layout", {&a.layout});
    if (!pipeline_layout) return unexpected(std::move(pipeline_layout).error());
    auto shader = fullscreen_module(device, "motion_blur.accumulate_shader", kAccumulateShader);
    if (!shader) return unexpected(std::move(shader).error());
    gpu::RenderPipelineSpec spec = gpu::fullscreen_pipeline("motion_blur.accumulate_pipeline", shader->module, "fs_main",
                                                            {WGPUTextureFormat_RGBA16Float},
                                                            std::move(*pipeline_layout));
    // The blend adds each sample to what the target holds: 0.25, 0.5 and 0.75 leave 1.5. Half
    // floats keep such sums above 1 where a normalised 8-bit target would clamp them. Nothing is
    // divided here; averaging is left to the resolve.
    spec.targets[0].blend = gpu::additive_blending();
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    a.pipeline = std::move(*pipeline);
    auto sampler =
        gpu::create_sampler(device, gpu::clamped_sampler("motion_blur.accumulate_sampler", WGPUFilterMode_Linear));
    if (!sampler) return unexpected(std::move(sampler).error());
    a.sampler = std::move(*sampler);
    return a;
}

Result<void> MotionBlurAccumulatePass::add(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                           const gpu::TextureView& sample,
                                           const gpu::TextureView& accumulated) const {
    auto group = gpu::create_bind_group(device, "motion_blur.accumulate_bind_group", layout,
                                        {gpu::view_entry(0, sample), gpu::sampler_entry(1, sampler)});
    if (!group) return unexpected(std::move(group).error());
    // The target must be RGBA16Float, as the pipeline declares, and a different texture from the
    // sample it reads.
    full_screen_pass(encoder, "motion_blur.accumulate_pass", accumulated, pipeline, std::move(*group));
    return {};
}

}  // namespace qv::viewer::terrain
