// Choosing among adapters: the preference order of deterministic mode and the
// admission rule that keeps software and virtualised GPUs out of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/adapter.hpp"

namespace qv::gpu::context {

// Indices of the adapters in preference order: discrete, integrated, other,
// virtual, CPU; then vendor id, device id and name (byte-wise); ties keep
// their enumeration order.
std::vector<std::size_t> preference_order(const std::vector<gpu::AdapterInfo>& adapters);

// Why deterministic mode refuses an adapter ("software rasterizer" or
// "hypervisor-virtualized GPU"), or nothing when it is admitted. The
// software allowance is the caller's to apply.
std::optional<std::string> deterministic_refusal(const gpu::AdapterInfo& info, bool software_fallback);

}  // namespace qv::gpu::context
