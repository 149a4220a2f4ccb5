// The GPU objects of a motion-blurred terrain snapshot: the accumulation of
// sample renders into a half-float sum (additive), the union of their
// depths into one coverage depth (nearest wins), and the resolve of the sum
// into the snapshot by the sample count. Each is made on first use and
// kept by the terrain scene.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer::terrain {

// The resolve: sum / max(count, 1), opaque, into a target of the format it
// was made for.
struct MotionBlurAccumulator {
    gpu::BindGroupLayout layout;         // "motion_blur.bind_group_layout"
    gpu::PipelineLayout pipeline_layout; // "motion_blur.pipeline_layout"
    gpu::RenderPipeline resolve_pipeline;  // "motion_blur.resolve_pipeline"
    gpu::Sampler sampler;                // "motion_blur.sampler"
    std::optional<resources::TrackedBuffer> uniforms;  // "motion_blur.uniforms", 32 bytes

    static Result<MotionBlurAccumulator> create(const gpu::Device& device, WGPUTextureFormat output_format);
    Result<void> resolve(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                         const gpu::TextureView& accumulated, const gpu::TextureView& output, std::uint32_t width,
                         std::uint32_t height, std::uint32_t samples) const;
};

// The coverage depth: each sample's depth drawn over it with a less-than
// test.
struct MotionBlurDepthAccumulator {
    gpu::BindGroupLayout layout;  // "motion_blur.depth_union.bgl"
    gpu::RenderPipeline pipeline;  // "motion_blur.depth_union.pipeline"

    static Result<MotionBlurDepthAccumulator> create(const gpu::Device& device);
    Result<void> add(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                     const gpu::TextureView& sample_depth, const gpu::TextureView& coverage) const;
};

// The sum: one sample added into the Rgba16Float accumulation texture.
struct MotionBlurAccumulatePass {
    gpu::BindGroupLayout layout;   // "motion_blur.accumulate_layout"
    gpu::RenderPipeline pipeline;  // "motion_blur.accumulate_pipeline"
    gpu::Sampler sampler;          // "motion_blur.accumulate_sampler"

    static Result<MotionBlurAccumulatePass> create(const gpu::Device& device);
    Result<void> add(const gpu::Device& device, const gpu::CommandEncoder& encoder, const gpu::TextureView& sample,
                     const gpu::TextureView& accumulated) const;
};

}  // namespace qv::viewer::terrain
