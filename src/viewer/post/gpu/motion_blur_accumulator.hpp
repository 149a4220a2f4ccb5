// The motion-blur resolve of terrain frames made of sub-frames: the viewer
// adds each sub-frame, rendered with the camera moved along the shutter
// interval, into an accumulation texture of its own, and the resolve draws
// that sum divided by the number of sub-frames into an output.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer::post {

class MotionBlurAccumulator {
public:
    // The resolve pipeline for outputs in `color_format`, its layout,
    // sampler and parameter buffer.
    static Result<MotionBlurAccumulator> create(const gpu::Device& device, WGPUTextureFormat color_format);

    // Writes the block and draws `accumulation` (the sum of `sample_count`
    // sub-frames, any filterable float format) divided by the count (at
    // least 1) into `output`, cleared first.
    Result<void> resolve(const gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                         const gpu::TextureView& accumulation, const gpu::TextureView& output, std::uint32_t width,
                         std::uint32_t height, std::uint32_t sample_count) const;

private:
    MotionBlurAccumulator(gpu::Device device, gpu::BindGroupLayout layout, gpu::RenderPipeline pipeline,
                          gpu::Sampler sampler, gpu::resources::TrackedBuffer uniforms)
        : device_(std::move(device)),
          layout_(std::move(layout)),
          pipeline_(std::move(pipeline)),
          sampler_(std::move(sampler)),
          uniforms_(std::move(uniforms)) {}

    gpu::Device device_;
    gpu::BindGroupLayout layout_;        // "motion_blur.bind_group_layout"
    gpu::RenderPipeline pipeline_;       // "motion_blur.resolve_pipeline"
    gpu::Sampler sampler_;               // "motion_blur.sampler"
    gpu::resources::TrackedBuffer uniforms_;  // "motion_blur.uniforms"
};

}  // namespace qv::viewer::post
