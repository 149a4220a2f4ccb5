// One compute dispatch over the determinism include: a test kernel text
// (appended to the include) reads argument words from one storage buffer
// and writes result words to another. The tests that check every helper of
// the include against an independent oracle, and the same helpers' bytes
// across back-ends, go through here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::determinism {

// Byte budgets of one dispatch: each buffer stays well inside the storage
// binding size every device offers.
inline constexpr std::uint64_t kHelperDispatchMaxBytes = 64ull << 20;
inline constexpr std::uint32_t kHelperDispatchMaxWorkgroups = 65535;

// The kernel binds `@group(0) @binding(0) var<storage, read> ...` (the
// input, at least 4 bytes, a whole number of words) and `@group(0)
// @binding(1) var<storage, read_write> ...` (the output); `workgroups`
// workgroups along x run `entry_point`. Returns the output's bytes.
Result<std::vector<std::uint8_t>> run_helper_dispatch_on(const qv::gpu::Device& device,
                                                         const qv::gpu::Queue& queue, std::string_view kernel,
                                                         std::string_view entry_point,
                                                         std::span<const std::uint8_t> input,
                                                         std::uint64_t output_bytes, std::uint32_t workgroups);

}  // namespace qv::gpu::determinism
