// A small end-to-end check that a device computes: 64 integers go up in a
// storage buffer, a WGSL kernel doubles them, and they are mapped back.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::diagnostics {

// Succeeds when every value came back doubled; a Render error names the
// first wrong value.
Result<void> compute_selfcheck(const gpu::Device& device, const gpu::Queue& queue);

}  // namespace qv::gpu::diagnostics
