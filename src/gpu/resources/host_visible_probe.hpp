// One host-visible allocation made and given back at once, so that the
// host-visible budget can be watched at work (a test helper of the Python
// module).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::resources {

// Books and creates a map-read buffer of `bytes` bytes labelled `label`, then
// drops it: the booking is given back, the books' peaks stay raised. Under
// the enforce policy an over-budget request is the registry's Budget error
// and nothing is created.
Result<void> probe_host_visible_allocation(const gpu::Device& device, std::uint64_t bytes, std::string label);

}  // namespace qv::gpu::resources
