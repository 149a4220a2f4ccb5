// Checking harness results against the host: every GPU result must equal
// the host's result bit for bit and stay within the operation's error bound
// of a binary64 reference.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/double_float/harness.hpp"
#include "gpu/double_float/operands.hpp"

namespace qv::gpu::double_float {

// Results travel back in chunks of at most this many pairs (4 MiB), each
// checked before the next is dispatched, so memory stays bounded.
inline constexpr std::uint32_t kHarnessChunk = 262144;

// Dispatches pairs 0 .. count - 1 of the phase in chunks of at most `chunk`
// pairs and adds every result to the tally. Only the first dispatch is
// given the timer.
Result<void> check_phase(const HarnessPipeline& pipeline, const qv::gpu::Device& device,
                               const qv::gpu::Queue& queue, std::uint32_t phase, DdOperation operation,
                               std::uint64_t count, ProofTally& tally, DispatchTimer* first_timer = nullptr,
                               std::uint32_t chunk = kHarnessChunk);

}  // namespace qv::gpu::double_float
