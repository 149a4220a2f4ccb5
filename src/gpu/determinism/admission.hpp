// The canaries as the deterministic GPU context runs them: each digest must
// equal a committed golden, or the device may not render deterministically.
#pragma once

#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::determinism {

struct CanaryGoldens {
    std::string_view probe_sha256;
    std::string_view raster_sha256;
};

// The committed golden digests, build constants.
CanaryGoldens committed_goldens() noexcept;

// The compute canary, then (only after its digest matched) the raster
// canary, each compared with its golden; a canary that cannot run or a
// digest that differs (of another length included) is a Device error
// naming the adapter and its backend.
Result<void> check_canaries(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                  const qv::gpu::AdapterInfo& adapter, const CanaryGoldens& goldens);

}  // namespace qv::gpu::determinism
