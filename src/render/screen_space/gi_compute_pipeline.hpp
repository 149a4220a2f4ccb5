// The compute pipelines of the global-illumination stage: the composite
// and the debug view, built over one bind group layout whenever the viewer
// runs the stage again.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::screen_space {

// Entry point "cs_gi_debug" for the label "debug", else "cs_gi_composite";
// the layout is "p5.gi.<label>.layout", the pipeline "p5.gi.<label>.pipeline".
// What the device refuses is recorded and returned.
Result<gpu::ComputePipeline> create_gi_compute_pipeline(const gpu::Device& device, const gpu::ShaderModule& module,
                                                        const gpu::BindGroupLayout& layout, std::string_view label);

}  // namespace qv::render::screen_space
