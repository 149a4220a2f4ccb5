// Room in the address space for a pipeline compile; private to the GPU
// layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::gpu {

// Drivers compile pipelines inside the process, and a software one
// (lavapipe) does not check the allocations of its compiler: short of
// address space it crashes instead of failing. Under an address-space limit
// a pipeline is compiled only while this much room is left below it.
inline constexpr std::uint64_t kPipelineCompileHeadroom = 64ull << 20;

// Nothing when the process has no address-space limit, or room below it for
// a compile; else the device's out-of-memory error naming the object, e.g.
// "the GPU device ran out of memory: no room left to compile compute
// pipeline 'hzb': 40 MiB of address space remain below the process's limit,
// a compile takes up to 64 MiB".
Result<void> check_compile_headroom(std::string_view object);

}  // namespace qv::gpu
