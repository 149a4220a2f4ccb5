// Everything one dispatch of the megakernel (`pt_kernel`, entry `main`)
// binds: its module, five layouts, pipeline, buffers, output texture, AOV
// set and bind groups, made for one call and released with the bundle.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/limits.hpp"
#include "trace/aov/aov_frames.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/megakernel/sphere_records.hpp"

namespace qv::trace::megakernel {

inline constexpr std::uint32_t kBindGroups = 5;
// The colour output and seven AOVs, all written from the compute stage.
inline constexpr std::uint32_t kStorageTextures = 8;

struct DispatchResources {
    gpu::BindGroupLayout layouts[kBindGroups];
    gpu::PipelineLayout pipeline_layout;
    // Empty when the device refused the pipeline (recorded as a degradation).
    gpu::ComputePipeline pipeline;
    gpu::resources::TrackedBuffer ubo;
    gpu::resources::TrackedBuffer scene;
    gpu::resources::TrackedBuffer empty_vertices;
    gpu::resources::TrackedBuffer empty_indices;
    gpu::resources::TrackedBuffer empty_bvh;
    gpu::resources::TrackedBuffer accum;
    gpu::resources::TrackedTexture out_tex;
    trace::aov::AovFrames aovs;
    gpu::BindGroup groups[kBindGroups];
};

// A Device error naming the limit when the device allows fewer bind groups
// or storage textures per stage than the kernel binds.
Result<void> check_device_limits(const gpu::Limits& limits);

// Makes the bundle for a width × height image, in the order the kernel's
// groups need them; an empty sphere list binds one unhittable record. Sizes
// beyond the device's 2D texture limit are refused before anything is made.
Result<DispatchResources> create_dispatch_resources(const gpu::Device& device, const trace::hybrid::FrameUniforms& uniforms,
                                                    std::span<const SphereMat> spheres);

}  // namespace qv::trace::megakernel
