/*
 * Draws an accumulated sum of sub-frames, divided by their number, into an output. create builds
 * the layout, pipeline, sampler and uniform buffer once; each resolve then rewrites that buffer
 * and records one pass. The caller supplies both texture views and submits the encoder.
 */
#include "viewer/post/gpu/motion_blur_accumulator.hpp"

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "viewer/post/gpu/fullscreen_stage.hpp"
#include "viewer/post/motion_blur_uniforms.hpp"

namespace qv::viewer::post {

namespace {

// The shader has to define `fs_resolve` and declare its group 0 bindings as sampled_input_layout
// numbers them: texture, sampler, uniforms.
constexpr std::string_view kResolveShaderPath = "src/shaders/viewer/terrain_motion_blur.wgsl";

}  // namespace

// The layout comes first and is moved only at the end, since the pipeline is built against it and
// resolve needs it again for each bind group.
Result<MotionBlurAccumulator> MotionBlurAccumulator::create(const gpu::Device& device,
                                                            WGPUTextureFormat color_format) {
    auto layout = sampled_input_layout(device, "motion_blur.bind_group_layout");
    if (!layout) return unexpected(std::move(layout).error());
    auto pipeline = create_stage_pipeline(
        device, {"motion_blur.pipeline_layout", "motion_blur.shader", "motion_blur.resolve_pipeline"}, kResolveShaderPath,
        "fs_resolve", *layout, color_format);
    if (!pipeline) return unexpected(std::move(pipeline).error());
    auto sampler = create_stage_sampler(device, "motion_blur.sampler");
    if (!sampler) return unexpected(std::move(sampler).error());
    const MotionBlurUniforms initial = initial_motion_blur_uniforms();
    auto uniforms = create_stage_uniforms(device, "motion_blur.uniforms", gpu::bytes_of(initial));
    if (!uniforms) return unexpected(std::move(uniforms).error());
    return MotionBlurAccumulator(device, std::move(*layout), std::move(*pipeline), std::move(*sampler),
                                 std::move(*uniforms));
}

Result<void> MotionBlurAccumulator::resolve(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                                            const gpu::TextureView& accumulation, const gpu::TextureView& output,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t sample_count) const {
    // The write goes through the queue and not the encoder, so it takes effect before commands
    // submitted later. Two resolves recorded for one submission would both divide by the second
    // count.
    gpu::write_value(queue, uniforms_.buffer(), motion_blur_uniforms(width, height, sample_count));
    auto group = gpu::create_bind_group(device_, "motion_blur.resolve_bind_group", layout_,
                                        {gpu::view_entry(0, accumulation), gpu::sampler_entry(1, sampler_),
                                         gpu::buffer_entry(2, uniforms_.buffer())});
    if (!group) return unexpected(std::move(group).error());
    record_stage(encoder, "motion_blur.resolve_pass", output, pipeline_, std::move(*group));
    return {};
}

}  // namespace qv::viewer::post
