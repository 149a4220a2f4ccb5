// The measurement capture's compute pipeline: ridev_metric_probe over the
// terrain's group 0, six empty groups and the probe's own group 7, made per
// capture (nothing is cached between captures).
#pragma once

#include <array>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

// Group 7's bindings: 0 the submitted vertices (read-only), 1 the projection
// samples (read-write), 2 the probe uniforms, 3 the selection header, 4 the
// selected draws' indirect arguments, 5 the submitted indices and 6 the
// vertices' morph targets (read-only).
inline constexpr std::uint32_t kRidevProbeBindings = 7;
inline constexpr std::uint32_t kRidevProbeWorkgroup = 64;

struct RidevProbePipeline {
    gpu::BindGroupLayout probe_layout;
    std::array<gpu::BindGroup, 6> empty_groups;  // groups 1 to 6
    gpu::ComputePipeline pipeline;
};

Result<RidevProbePipeline> create_ridev_probe_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& group0);

}  // namespace qv::terrain::renderer
