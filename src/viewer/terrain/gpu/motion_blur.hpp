// The GPU objects of a motion-blurred terrain snapshot besides its resolve:
// the accumulation of sample renders into a half-float sum (additive) and
// the union of their depths into one coverage depth (nearest wins). Each
// is made on first use and kept by the terrain scene.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/post/gpu/motion_blur_accumulator.hpp"

namespace qv::viewer::terrain {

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

// What the terrain scene keeps of them, with the resolve of the sum; each
// made by the first blurred snapshot.
struct TerrainMotionBlurPasses {
    std::optional<post::MotionBlurAccumulator> accumulator;
    std::optional<MotionBlurDepthAccumulator> depth_accumulator;
    std::optional<MotionBlurAccumulatePass> accumulate_pass;
};

}  // namespace qv::viewer::terrain
