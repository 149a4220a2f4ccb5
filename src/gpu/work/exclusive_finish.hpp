// Finishing command encoders from several threads at once. wgpu-native keeps
// one stack of error scopes per device, shared by every thread: two threads
// that each push a scope around their finish would pop each other's and
// could take an invalid command buffer for a clean one (and submitting that
// aborts the process). Recording stays parallel; only the finish with its
// check takes turns.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::work {

Result<gpu::CommandBuffer> finish_exclusively(const gpu::Device& device, const gpu::CommandEncoder& encoder);

}  // namespace qv::gpu::work
