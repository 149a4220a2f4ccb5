#pragma once

#include "gpu/webgpu/limits.hpp"

namespace qv::gpu::context {

// The limits a deterministic device is created with, whatever the adapter
// offers: the WebGPU defaults, except seven bind groups. Fixed limits keep
// every deterministic run inside the same envelope on every machine.
gpu::Limits deterministic_limits();

}  // namespace qv::gpu::context
